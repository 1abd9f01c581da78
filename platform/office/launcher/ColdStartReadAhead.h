#pragma once

#include <cstdint>
#include <string>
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
// (every font among them) stays as it is. It needs no Qt, so that the program's first stage can
// start it before anything of Qt is loaded.
class ColdStartReadAhead
{
public:
    // Where the reader looks: the office's program/ folder, the launcher's own, and Qt's
    // libraries and plugins (the rest from the environment: the user's caches, data and fonts).
    struct Folders
    {
        std::string office, program, qtLibraries, qtPlugins;
    };
    // Starts the reader, unless the office's merged library is in memory. Returns the end of a
    // pipe (closed on exec) that reads end of file once the reader has found the libraries the
    // office loads, or when it ends; -1 when no reader was started.
    static int begin(const Folders &folders);
    // Waits on that end until then, 150 ms at most, and closes it (nothing for -1).
    static void awaitLibrariesFound(int found);
    // The environment variable in which the first stage hands that end on to the launcher, as a
    // number.
    static constexpr const char *variable = "CORVENNA_READ_AHEAD";

    // What is read of one file, in bytes, in the order it is read (for the tests):
    struct Range
    {
        std::int64_t offset = 0;
        std::int64_t length = 0;
    };
    // of a font file, the pages of its faces' table directories and of the tables the office
    // reads at its start (none of a file that is no TrueType or OpenType font);
    static std::vector<Range> fontTablesOf(const std::string &path);
    // of an executable or a library, what is loaded of it (all of any other file);
    static std::vector<Range> loadedPartsOf(const std::string &path);
    // and the libraries that the loader maps with a program, found where the loader looks for
    // them: those it names, those they name, and so on.
    static std::vector<std::string> librariesOf(const std::string &program);
    // The libraries the office loaded at the last first start, as kept in the given cache
    // folder: the next one asks for them all at once, where finding them takes a wait on the
    // disk for each in turn. None from a list that is not the user's alone.
    static std::vector<std::string> rememberedLibraries(const std::string &cacheHome);
};
