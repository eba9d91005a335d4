#pragma once

// Pictures that another program saves again and again while they are read, as
// an editor saving over its file does: each save is one pwrite of a whole new
// version over the old one, in place and of the same size. Every version is a
// complete BMP of one grey value of its own (eight versions in turn), so a
// stored copy is either one version byte for byte or a mixture of two.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

class RewrittenPictures {
public:
    // `count` pictures of width x height (a multiple of 4 wide) in `folder`,
    // named pic_00.bmp, pic_01.bmp, ...
    RewrittenPictures(const QString &folder, int count, int width, int height)
        : m_width(width), m_height(height)
    {
        for (int i = 0; i < count; ++i) {
            const QString path = QDir(folder).filePath(QStringLiteral("pic_%1.bmp").arg(i, 2, 10, QLatin1Char('0')));
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(version(0)) != fileSize())
                qFatal("cannot write %s", qPrintable(path));
            m_paths.append(path);
        }
    }
    ~RewrittenPictures() { stop(); }

    const QStringList &paths() const { return m_paths; }

    // Rewrites a picture chosen at random (among the first `among`, or all),
    // then waits a random time of up to twice `meanGap`, until stop(); on
    // `threads` threads at once. The versions are made beforehand, so that a
    // rewrite is the one pwrite and nothing else.
    void start(std::chrono::microseconds meanGap, int among = -1, int threads = 1)
    {
        m_stop = false;
        if (m_versions.empty()) {
            for (int v = 1; v <= kVersions; ++v)
                m_versions.push_back(version(v));
        }
        const QStringList paths = m_paths.mid(0, among < 0 ? m_paths.size() : among);
        for (int t = 0; t < threads; ++t) {
            m_writers.emplace_back([this, meanGap, paths, t] {
                std::vector<int> files;
                for (const QString &path : paths)
                    files.push_back(::open(QFile::encodeName(path).constData(), O_WRONLY | O_CLOEXEC));
                std::mt19937 random(47 + t);
                std::uniform_int_distribution<int> pick(0, int(files.size()) - 1);
                std::uniform_int_distribution<long> gap(0, 2 * meanGap.count());
                for (size_t v = size_t(t); !m_stop.load(); ++v) {
                    const QByteArray &bytes = m_versions.at(v % m_versions.size());
                    if (::pwrite(files.at(size_t(pick(random))), bytes.constData(), size_t(bytes.size()), 0) ==
                        bytes.size())
                        m_rewrites.fetch_add(1);
                    if (meanGap.count() > 0)
                        std::this_thread::sleep_for(std::chrono::microseconds(gap(random)));
                }
                for (const int fd : files)
                    ::close(fd);
            });
        }
    }

    void stop()
    {
        m_stop = true;
        for (std::thread &writer : m_writers)
            writer.join();
        m_writers.clear();
    }

    int rewrites() const { return m_rewrites.load(); }

    // Whether `bytes` are one whole version of a picture.
    bool isWholeVersion(const QByteArray &bytes) const
    {
        if (bytes.size() != fileSize() || !bytes.startsWith(header()))
            return false;
        const char grey = bytes.at(kHeaderBytes);
        const char *pixels = bytes.constData() + kHeaderBytes;
        const qsizetype length = bytes.size() - kHeaderBytes;
        for (qsizetype i = 0; i < length; ++i) {
            if (pixels[i] != grey)
                return false;
        }
        return true;
    }

    // Version v of a picture (v from 1): a BMP of grey v.
    QByteArray version(int v) const
    {
        QByteArray bytes = header();
        bytes.append(QByteArray(fileSize() - kHeaderBytes, char(v)));
        return bytes;
    }

    // Whether a failure's message blames one of the pictures (by its full
    // path) for changing while it was read, as it should.
    bool isBlamedIn(const QString &message) const
    {
        if (!message.contains(QLatin1String("kept changing")))
            return false;
        return std::any_of(m_paths.cbegin(), m_paths.cend(), [&](const QString &p) { return message.contains(p); });
    }

    // Which of the pictures a path names by its file name; -1 for none.
    int indexOf(const QString &path) const
    {
        const QString name = QFileInfo(path).fileName();
        for (int i = 0; i < m_paths.size(); ++i) {
            if (QFileInfo(m_paths.at(i)).fileName() == name)
                return i;
        }
        return -1;
    }

private:
    static constexpr int kHeaderBytes = 54;
    static constexpr int kVersions = 8;

    qsizetype fileSize() const { return kHeaderBytes + qsizetype(m_width) * m_height * 3; }

    QByteArray header() const
    {
        QByteArray h(kHeaderBytes, '\0');
        const auto put32 = [&h](int at, quint32 value) {
            for (int b = 0; b < 4; ++b)
                h[at + b] = char((value >> (8 * b)) & 0xff);
        };
        h[0] = 'B';
        h[1] = 'M';
        put32(2, quint32(fileSize()));
        put32(10, kHeaderBytes);
        put32(14, 40);
        put32(18, quint32(m_width));
        put32(22, quint32(m_height));
        h[26] = 1;  // planes
        h[28] = 24; // bits per pixel
        put32(34, quint32(fileSize() - kHeaderBytes));
        return h;
    }


    int m_width;
    int m_height;
    QStringList m_paths;
    std::vector<QByteArray> m_versions;
    std::vector<std::thread> m_writers;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_rewrites{0};
};
