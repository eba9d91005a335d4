#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QString>

#include <vector>

class QIODevice;

namespace Quillmark {

// Streams a JSON document in exactly the indented form that QJsonDocument writes
// (four spaces per level, one member per line, "key": value), without building a
// document tree first, down to indentedLevels levels of nesting. A container
// nested deeper is written on one line, as QJsonDocument's compact form writes
// it: indentation that grew with the depth would make a deeply nested value
// take space in the square of its size. Callers emit object members in the key
// order they want in the file. Output is buffered and handed to the device in
// large chunks, or kept in memory. Writers on several threads may read the
// same strings at once.
class JsonIndentedWriter {
public:
    // Levels of containers laid out one member to a line; deeper ones are
    // written on one line. Every document the program writes of its own stays
    // within them.
    static constexpr int indentedLevels = 16;

    explicit JsonIndentedWriter(QIODevice *device);
    // Writes into `text`, which is emptied first (its room is used); finish()
    // leaves in it what was written. For pieces of a document written apart.
    explicit JsonIndentedWriter(QByteArray &text);

    // Continues a document written in pieces: as if `depth` containers were
    // open, each already holding an item, so that what follows is written as
    // further items of the innermost one, each after ",\n". Pieces of one
    // array written apart (on several threads) then join by concatenation,
    // the first piece's leading comma dropped.
    void continueInside(int depth);
    // How many containers are open.
    int depth() const { return int(m_hasMembers.size()); }

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();

    // The key of the next member of the current object: a plain ASCII key, or
    // any text, escaped as a string.
    void key(const char *latin1Key);
    void rawKey(const QString &text);

    void value(const QString &text);
    // A string given as UTF-8; long ASCII texts such as Base64 go straight in.
    void value(QByteArrayView utf8);
    void value(double number);
    void value(int number);
    void nullValue();
    // Any JSON value, objects with their keys in the order QJsonObject keeps
    // them (sorted), as QJsonDocument writes it.
    void value(const QJsonValue &json);

    // Writes what is buffered; false once any write to the device has failed.
    bool finish();

    // The text QJsonDocument writes for a double.
    static void appendDouble(QByteArray &out, double number);
    // The quoted, escaped form QJsonDocument writes for a string.
    static void appendString(QByteArray &out, const QString &text);

private:
    // Room for `bytes` more bytes at the end of the buffer: where to write them.
    char *reserve(qsizetype bytes)
    {
        if (m_room - m_used >= bytes) [[likely]]
            return m_data + m_used;
        return makeRoom(bytes);
    }
    char *makeRoom(qsizetype bytes);
    // The bytes up to `end` (within the room reserved last) are written.
    void commit(const char *end) { m_used = end - m_data; }
    void append(const char *bytes, qsizetype size);
    void beginValue();
    void beginMember();
    void open(char bracket);
    void close(char bracket);
    bool innermostIsCompact() const { return m_hasMembers.size() > size_t(indentedLevels); }
    void flushIfLarge();
    static char *writeDouble(char *out, double number);
    static char *writeString(char *out, const QString &text);
    static char *writeLargeDouble(char *out, double number);

    QIODevice *m_device;
    QByteArray m_own;
    QByteArray *m_buffer; // [0, m_used) written, the rest room
    char *m_data = nullptr; // the buffer's bytes
    qsizetype m_room = 0;   // and their number
    qsizetype m_used = 0;
    std::vector<char> m_hasMembers; // one per open container: whether it holds an item
    bool m_afterKey = false;
    bool m_ok = true;
};

} // namespace Quillmark
