#include "platform/office/launcher/ColdStartReadAhead.h"

#include <QFile>
#include <QLibraryInfo>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <elf.h>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Of each TrueType or OpenType face, the tables that the office's list of fonts reads at its
// start: its names, metrics, character map and glyph index (measured: every page it touched of
// a font but one lies in these or in the table directories). They are 17 MB of the 168 MB of
// fonts here, spread over each file: a collection of CJK faces has them in its last eighth.
constexpr std::array<const char *, 9> fontTables = {"head", "hhea", "maxp", "OS/2", "name",
                                                    "cmap", "post", "vhea", "loca"};
// The reading ends by then, whatever the disk does.
constexpr unsigned maximumSeconds = 10;

// A piece of a file to bring into the page cache; of a font file, the tables above.
struct Piece
{
    std::string path;
    off_t offset = 0;
    off_t length = 0;
    bool fontTables = false;
};

// Whether every page of the piece is in memory; mincore says so without touching a page.
bool resident(int fd, const Piece &piece)
{
    void *mapped = ::mmap(nullptr, piece.length, PROT_READ, MAP_SHARED, fd, piece.offset);
    if (mapped == MAP_FAILED)
        return false;
    const long page = ::sysconf(_SC_PAGESIZE);
    std::vector<unsigned char> pages((piece.length + page - 1) / page);
    const bool all =
        ::mincore(mapped, piece.length, pages.data()) == 0 &&
        std::all_of(pages.begin(), pages.end(), [](unsigned char in) { return in & 1; });
    ::munmap(mapped, piece.length);
    return all;
}

bool resident(const std::vector<Piece> &pieces)
{
    for (const Piece &piece : pieces) {
        const int fd = ::open(piece.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (fd < 0)
            return false;
        const bool in = resident(fd, piece);
        ::close(fd);
        if (!in)
            return false;
    }
    return true;
}

// Reads the bytes into the page cache, but for a range already there (another start brought
// it in). Read, not only advised (POSIX_FADV_WILLNEED, readahead): those bring in a few
// megabytes of a large file, and a read is many times faster than the page faults of the
// program that maps it.
void readRange(int fd, const Piece &range)
{
    // A small range is read at once: a read of pages in memory costs less than the check,
    // whose mappings the readers would wait on each other for.
    constexpr off_t checked = 1024 * 1024;
    if (range.length <= 0 || (range.length >= checked && resident(fd, range)))
        return;
    static thread_local std::vector<char> buffer(1024 * 1024);
    off_t done = 0;
    while (done < range.length) {
        const std::size_t wanted = std::min<off_t>(buffer.size(), range.length - done);
        const ssize_t got = ::pread(fd, buffer.data(), wanted, range.offset + done);
        if (got <= 0)
            break;
        done += got;
    }
}

std::uint32_t bigEndian32(const unsigned char *bytes)
{
    return std::uint32_t(bytes[0]) << 24 | std::uint32_t(bytes[1]) << 16 |
           std::uint32_t(bytes[2]) << 8 | bytes[3];
}

// Whole pages of a font file to read: the table directories of its faces and the tables of
// fontTables, in the order of the file. Empty for a file that is no TrueType or OpenType font
// (or collection of faces), which the office does not open.
std::vector<Piece> fontRanges(int fd, off_t size)
{
    std::vector<Piece> ranges;
    unsigned char header[12];
    if (::pread(fd, header, sizeof header, 0) != ssize_t(sizeof header))
        return ranges;
    const std::uint32_t tag = bigEndian32(header);
    std::vector<std::uint32_t> faces;
    if (tag == 0x74746366) { // "ttcf": a collection, and where each face's directory lies
        const std::uint32_t count = std::min<std::uint32_t>(bigEndian32(header + 8), 256);
        std::vector<unsigned char> offsets(4 * count);
        if (::pread(fd, offsets.data(), offsets.size(), 12) != ssize_t(offsets.size()))
            return ranges;
        for (std::uint32_t face = 0; face < count; ++face)
            faces.push_back(bigEndian32(offsets.data() + 4 * face));
        ranges.push_back({{}, 0, off_t(12 + offsets.size())});
    } else if (tag == 0x00010000 || tag == 0x4f54544f || tag == 0x74727565) { // "OTTO", "true"
        faces.push_back(0);
    } else {
        return ranges;
    }
    for (const std::uint32_t face : faces) {
        unsigned char faceHeader[12];
        if (::pread(fd, faceHeader, sizeof faceHeader, face) != ssize_t(sizeof faceHeader))
            continue;
        const unsigned tableCount = unsigned(faceHeader[4]) << 8 | faceHeader[5];
        std::vector<unsigned char> directory(16 * tableCount);
        if (::pread(fd, directory.data(), directory.size(), face + 12) != ssize_t(directory.size()))
            continue;
        ranges.push_back({{}, off_t(face), off_t(12 + directory.size())});
        for (unsigned table = 0; table < tableCount; ++table) {
            const unsigned char *entry = directory.data() + 16 * table;
            if (std::none_of(fontTables.begin(), fontTables.end(),
                             [&](const char *name) { return std::memcmp(entry, name, 4) == 0; }))
                continue;
            const off_t offset = bigEndian32(entry + 8), length = bigEndian32(entry + 12);
            if (offset < size)
                ranges.push_back({{}, offset, std::min(length, size - offset)});
        }
    }
    // In whole pages, those that touch or overlap as one.
    const off_t page = ::sysconf(_SC_PAGESIZE);
    for (Piece &range : ranges) {
        const off_t end = std::min((range.offset + range.length + page - 1) / page * page, size);
        range.offset = range.offset / page * page;
        range.length = end - range.offset;
    }
    std::sort(ranges.begin(), ranges.end(),
              [](const Piece &a, const Piece &b) { return a.offset < b.offset; });
    std::vector<Piece> merged;
    for (const Piece &range : ranges) {
        if (!merged.empty() && range.offset <= merged.back().offset + merged.back().length)
            merged.back().length =
                std::max(merged.back().length, range.offset + range.length - merged.back().offset);
        else
            merged.push_back(range);
    }
    return merged;
}

void read(const Piece &piece)
{
    const int fd = ::open(piece.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return;
    if (piece.fontTables) {
        // Only what is asked for: the kernel would read up to megabytes around each read of its
        // own accord (8 MiB a time on this machine's disk), more than all the tables of a font.
        // (A piece of a library is read on, which lets the kernel read its next part meanwhile:
        // measured, advising all pieces so made a first start slower.)
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
        struct stat status;
        if (::fstat(fd, &status) == 0)
            for (const Piece &range : fontRanges(fd, status.st_size))
                readRange(fd, range);
    } else {
        readRange(fd, piece);
    }
    ::close(fd);
}

// The bytes from offset to end of the file, in pieces that several readers share.
void add(std::vector<Piece> &pieces, const std::string &path, off_t offset, off_t end)
{
    constexpr off_t pieceSize = 4 * 1024 * 1024;
    for (; offset < end; offset += pieceSize)
        pieces.push_back({path, offset, std::min(pieceSize, end - offset)});
}

// The file, in pieces that several readers share; of an executable or a library only what is
// loaded of it, not its symbols and debugging information (most of a program built with them).
void add(std::vector<Piece> &pieces, const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return;
    struct stat status;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return;
    }
    Elf64_Ehdr elf;
    std::vector<Elf64_Phdr> segments;
    if (::pread(fd, &elf, sizeof elf, 0) == ssize_t(sizeof elf) &&
        std::memcmp(elf.e_ident, ELFMAG, SELFMAG) == 0 && elf.e_ident[EI_CLASS] == ELFCLASS64 &&
        elf.e_phentsize == sizeof(Elf64_Phdr) && elf.e_phnum > 0 && elf.e_phnum < 64) {
        segments.resize(elf.e_phnum);
        const ssize_t length = ssize_t(segments.size() * sizeof(Elf64_Phdr));
        if (::pread(fd, segments.data(), length, off_t(elf.e_phoff)) != length)
            segments.clear();
    }
    ::close(fd);
    const off_t size = status.st_size;
    struct Loaded
    {
        off_t begin, end;
        bool written;
    };
    std::vector<Loaded> loaded;
    const off_t page = ::sysconf(_SC_PAGESIZE);
    off_t done = 0; // the segments come in the order of the file, and share pages
    for (const Elf64_Phdr &segment : segments)
        if (segment.p_type == PT_LOAD && off_t(segment.p_offset) < size) {
            const off_t end = std::min(off_t(segment.p_offset + segment.p_filesz), size);
            loaded.push_back({std::max(done, off_t(segment.p_offset) / page * page), end,
                              (segment.p_flags & PF_W) != 0});
            done = std::max(done, end);
        }
    if (loaded.empty()) { // no library: all of it
        add(pieces, path, 0, size);
        return;
    }
    // What the loader reads as it maps the library first: the symbols and relocations at its
    // start, and the data it relocates; the code and the constants as they are used.
    add(pieces, path, loaded.front().begin, loaded.front().end);
    for (std::size_t segment = 1; segment < loaded.size(); ++segment)
        if (loaded[segment].written)
            add(pieces, path, loaded[segment].begin, loaded[segment].end);
    for (std::size_t segment = 1; segment < loaded.size(); ++segment)
        if (!loaded[segment].written)
            add(pieces, path, loaded[segment].begin, loaded[segment].end);
}

// The regular files in folder whose names end so (every one for an empty ending), and with
// recursive, in the folders below too.
void filesIn(const std::string &folder, const std::string &ending, bool recursive,
             std::vector<std::string> &files)
{
    DIR *dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    while (const dirent *entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string path = folder + '/' + name;
        struct stat status;
        if (::stat(path.c_str(), &status) != 0)
            continue;
        if (S_ISDIR(status.st_mode)) {
            if (recursive)
                filesIn(path, ending, true, files);
        } else if (S_ISREG(status.st_mode) && name.size() >= ending.size() &&
                   name.compare(name.size() - ending.size(), ending.size(), ending) == 0) {
            files.push_back(path);
        }
    }
    ::closedir(dir);
}

struct Folders
{
    std::string office;    // the office's program/ folder
    std::string program;   // ours
    std::string libraries; // Qt's
    std::string plugins;
    std::string home, dataHome, cacheHome;
};

// What the office reads first, in the order it asks for it.
void addOffice(std::vector<Piece> &pieces, const std::string &office)
{
    // Its start spends the most on its merged library, then on the registry. The libraries
    // that are loaded with the merged one come first: they are mapped first, and are small.
    for (const char *name :
         {"libuno_sal.so.3", "libuno_cppu.so.3", "libuno_cppuhelpergcc3.so.3",
          "libuno_salhelpergcc3.so.3", "libi18nlangtag.so", "libjvmaccesslo.so", "libjvmfwklo.so",
          "libxmlreaderlo.so", "libclewlo.so", "libpdfiumlo.so"})
        add(pieces, office + '/' + name);
    add(pieces, office + "/libmergedlo.so");
    for (const char *name : {"libgcc3_uno.so", "libunoidllo.so", "libreglo.so", "libstorelo.so",
                             "libsal_textenclo.so", "libbinaryurplo.so", "libiolo.so",
                             "libloglo.so", "libstocserviceslo.so", "liblocaledata_en.so"})
        add(pieces, office + '/' + name);
    std::vector<std::string> files;
    filesIn(office, ".rdb", false, files);
    filesIn(office + "/types", ".rdb", false, files);
    filesIn(office + "/services", ".rdb", false, files);
    filesIn(office + "/../share/registry", ".xcd", true, files);
    for (const std::string &file : files)
        add(pieces, file);
}

// The program's own and Qt's graphical libraries and plugins, which it loads first.
void addProgram(std::vector<Piece> &pieces, const Folders &folders)
{
    for (const char *name : {"/corvenna.bin", "/libcorvenna_office.so"})
        add(pieces, folders.program + name);
    for (const char *name : {"libQt6Gui.so.6", "libQt6Widgets.so.6", "libQt6DBus.so.6",
                             "libQt6XcbQpa.so.6", "libQt6OpenGL.so.6", "libQt6WaylandClient.so.6"})
        add(pieces, folders.libraries + '/' + name);
    std::vector<std::string> files;
    for (const char *kind : {"/platforms", "/platformthemes", "/styles", "/xcbglintegrations",
                             "/platforminputcontexts", "/imageformats", "/iconengines"})
        filesIn(folders.plugins + kind, ".so", false, files);
    for (const std::string &file : files)
        add(pieces, file);
}

// Every font file, which the office reads at its start; their caches first.
void addFonts(std::vector<Piece> &pieces, const Folders &folders)
{
    std::vector<std::string> files;
    filesIn("/var/cache/fontconfig", "", false, files);
    filesIn(folders.cacheHome + "/fontconfig", "", false, files);
    for (const std::string &file : files)
        add(pieces, file);
    files.clear();
    for (const std::string &folder :
         {std::string("/usr/share/fonts"), std::string("/usr/local/share/fonts"),
          folders.dataHome + "/fonts", folders.home + "/.fonts"})
        filesIn(folder, "", true, files);
    // Of a font file the tables that are read at the start (none of a font the office does not
    // open at its start: only TrueType and OpenType ones).
    for (const std::string &file : files)
        pieces.push_back({file, 0, 0, true});
}

// Several readers take the pieces in their order: a disk answers several reads at once faster
// than one after the other.
void readEverything(const Folders &folders)
{
    constexpr int readers = 10;
    // The office's merged library in memory: an office started a while ago, and read its fonts
    // too. Every start but the first after boot ends here.
    std::vector<Piece> pieces;
    add(pieces, folders.office + "/libmergedlo.so");
    if (resident(pieces))
        return;
    pieces.clear();
    // The main window waits for the office, which reads its fonts before it answers; the
    // program loads Qt meanwhile, and is done before the office even when Qt comes last
    // (measured: fonts first made a first start after boot 0.05-0.1 of a warm one faster).
    addOffice(pieces, folders.office);
    addFonts(pieces, folders);
    addProgram(pieces, folders);
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> threads;
    for (int reader = 0; reader < readers; ++reader)
        threads.emplace_back([&] {
            for (std::size_t piece = next++; piece < pieces.size(); piece = next++)
                read(pieces[piece]);
        });
    for (std::thread &thread : threads)
        thread.join();
}

std::string local(const QString &path)
{
    return QFile::encodeName(path).toStdString();
}

std::vector<ColdStartReadAhead::Range> rangesOf(const std::vector<Piece> &pieces)
{
    std::vector<ColdStartReadAhead::Range> ranges;
    for (const Piece &piece : pieces)
        ranges.push_back({qint64(piece.offset), qint64(piece.length)});
    return ranges;
}

} // namespace

std::vector<ColdStartReadAhead::Range> ColdStartReadAhead::fontTablesOf(const QString &path)
{
    const int fd = ::open(local(path).c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return {};
    struct stat status;
    std::vector<Piece> pieces;
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode))
        pieces = fontRanges(fd, status.st_size);
    ::close(fd);
    return rangesOf(pieces);
}

std::vector<ColdStartReadAhead::Range> ColdStartReadAhead::loadedPartsOf(const QString &path)
{
    std::vector<Piece> pieces;
    add(pieces, local(path));
    return rangesOf(pieces);
}

void ColdStartReadAhead::start(const QString &officeProgramDir, const QString &programFolder)
{
    Folders folders;
    folders.office = local(officeProgramDir);
    folders.program = local(programFolder);
    folders.libraries = local(QLibraryInfo::path(QLibraryInfo::LibrariesPath));
    folders.plugins = local(QLibraryInfo::path(QLibraryInfo::PluginsPath));
    const char *home = std::getenv("HOME");
    folders.home = home ? home : "";
    const char *dataHome = std::getenv("XDG_DATA_HOME");
    folders.dataHome = dataHome && *dataHome == '/' ? dataHome : folders.home + "/.local/share";
    const char *cacheHome = std::getenv("XDG_CACHE_HOME");
    folders.cacheHome = cacheHome && *cacheHome == '/' ? cacheHome : folders.home + "/.cache";

    // Twice forked, so that the reader is nobody's child once its parent has gone: the program
    // that this process becomes waits for no process it did not start, and the reader ends on
    // its own, within seconds.
    const pid_t child = ::fork();
    if (child < 0)
        return;
    if (child == 0) {
        if (::fork() == 0) {
            // It holds nothing of ours: no profile lock, no pipe, no terminal output.
            ::syscall(SYS_close_range, 3U, ~0U, 0U);
            const int null = ::open("/dev/null", O_RDWR);
            for (int fd = 0; fd <= 2 && null >= 0; ++fd)
                ::dup2(null, fd);
            ::signal(SIGALRM, SIG_DFL);
            ::alarm(maximumSeconds);
            readEverything(folders);
        }
        ::_exit(0);
    }
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
}
