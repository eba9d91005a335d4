#pragma once

#include <QString>
#include <QStringList>

#include <memory>

namespace Quillmark {

// The files an export writes into its output folder, noted in a journal there
// (".quillmark-export-unfinished") before each is made, so that what a killed
// or failed export left behind can be told from the user's own files. A
// shuffled split puts a picture in another folder each time: without the
// journal, an interrupted export's pictures (a partial one among them), label
// files and temporaries would stay beside the next export's and be read with
// them.
//
// Constructing a journal first removes the files an unfinished earlier export
// of the folder noted (and their temporaries); then, while the journal lives,
// every file the shared writers (SafeWrite.h) are about to make below the
// folder is noted. finish() removes the journal once the export is complete:
// its files are the dataset now. Only regular files at the noted places are
// removed: never a folder, a link, or anything outside the output folder,
// whatever a journal names.
//
// A journal is read as hostile. Only a regular file of one link at the name is
// a journal; anything else there (a FIFO, socket, device, folder or link) is
// no usable journal, neither read nor written, and is never opened in a way
// that could wait: the export then runs without one. A line names a file only
// when it is exactly the line this program writes for that name (its UTF-8
// percent-encoded, '/' kept, ended by a line feed): a line that is too long,
// holds a NUL (raw or encoded), is padded, encoded otherwise or cut off at
// the end names nothing.
class ExportJournal {
public:
    explicit ExportJournal(const QString &outputFolder);
    ~ExportJournal();
    ExportJournal(const ExportJournal &) = delete;
    ExportJournal &operator=(const ExportJournal &) = delete;

    // The export is complete: the journal goes.
    void finish();

    // Notes `path` in every live journal whose folder holds it; called by
    // the writers before they create a file.
    static void noteWrite(const QString &path);
    // Notes, in one append per journal, those of `paths` that nothing lies at
    // yet (files a copy is about to make): the writers then find them noted.
    // Many small appends from the copying threads cost more than the copies.
    static void noteAhead(const QStringList &paths);
    // Whether a live journal would note `path` and has not noted it ahead.
    static bool isWatching(const QString &path);

    static QString fileName();
    // The longest line a journal is read with, its line feed left out; no
    // name this program writes comes near it.
    static constexpr qsizetype kMaxLineBytes = 64 * 1024;

    // The journal's file and what was noted in it, held by the writers that
    // note into it as long as they do (ExportJournal.cpp).
    struct Sink;

private:
    void removeUnfinished() const;
    void leave();

    std::shared_ptr<Sink> m_sink;
};

} // namespace Quillmark
