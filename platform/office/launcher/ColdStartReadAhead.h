#pragma once

#include <QString>
#include <QStringList>

#include <vector>

// The first start after the machine booted finds nothing in the page cache: the office then
// waits on its disk for its program and the hundred and more libraries it loads (its merged one
// and the system's), one after the other, for its registry and every font file, page fault after
// page fault, and the program for Qt's graphical libraries. Read ahead by a short-lived process
// of its own, several pieces at once, they come in while the office and the program work through
// what they already have. The office is started once the reader has found the libraries it loads
// (and read what the loader looks at first of each), a fraction of the time its loader would
// spend on them alone, and 150 ms at most; those found are kept in the cache for the next first
// start, which asks for them all at once. A start that finds the office's library in memory
// (every later start) costs a few system calls. It only reads: what the office sees
// (every font among them) stays as it is.
class ColdStartReadAhead
{
public:
    // officeProgramDir: the office's program/ folder; programFolder: the launcher's own.
    static void start(const QString &officeProgramDir, const QString &programFolder);

    // What is read of one file, in bytes, in the order it is read (for the tests):
    struct Range
    {
        qint64 offset = 0;
        qint64 length = 0;
    };
    // of a font file, the pages of its faces' table directories and of the tables the office
    // reads at its start (none of a file that is no TrueType or OpenType font);
    static std::vector<Range> fontTablesOf(const QString &path);
    // of an executable or a library, what is loaded of it (all of any other file);
    static std::vector<Range> loadedPartsOf(const QString &path);
    // and the libraries that the loader maps with a program, found where the loader looks for
    // them: those it names, those they name, and so on.
    static QStringList librariesOf(const QString &program);
    // The libraries the office loaded at the last first start, as kept in the given cache
    // folder: the next one asks for them all at once, where finding them takes a wait on the
    // disk for each in turn. None from a list that is not the user's alone.
    static QStringList rememberedLibraries(const QString &cacheHome);
};
