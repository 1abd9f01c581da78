#pragma once

#include <QString>

#include <vector>

// The first start after the machine booted finds nothing in the page cache: the office then
// waits on its disk for its merged library, its registry and every font file, page fault after
// page fault, and the program for Qt's graphical libraries. Read ahead by a short-lived process
// of its own beside both starts, several pieces at once, they come in while the office and the
// program work through what they already have. A start that finds the office's library in
// memory (every later start) costs a fork and a few system calls. It only reads: what the
// office sees (every font among them) stays as it is.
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
    // of an executable or a library, what is loaded of it (all of any other file).
    static std::vector<Range> loadedPartsOf(const QString &path);
};
