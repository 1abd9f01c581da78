#include "platform/office/launcher/ColdStartReadAhead.h"

#include <QFile>
#include <QLibraryInfo>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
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

// Of each font file its head, where the tables that every start reads lie (a collection of CJK
// faces has about a sixth of it read, here and there): reading more of the large ones ahead
// delayed what the start waits for (measured: 2 MiB heads and six readers gave a first start
// after boot 1.58 times a warm one, 512 KiB and ten readers 1.43, in the same turns).
constexpr off_t fontHead = 512 * 1024;
// The reading ends by then, whatever the disk does.
constexpr unsigned maximumSeconds = 10;

// A piece of a file to bring into the page cache.
struct Piece
{
    std::string path;
    off_t offset = 0;
    off_t length = 0;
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

// Reads a piece into the page cache. Read, not only advised (POSIX_FADV_WILLNEED, readahead):
// those bring in a few megabytes of a large file, and a read is many times faster than the page
// faults of the program that maps it.
void read(const Piece &piece)
{
    const int fd = ::open(piece.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return;
    if (resident(fd, piece)) { // a piece another start brought in
        ::close(fd);
        return;
    }
    static thread_local std::vector<char> buffer(1024 * 1024);
    off_t done = 0;
    while (done < piece.length) {
        const ssize_t got = ::pread(fd, buffer.data(), buffer.size(), piece.offset + done);
        if (got <= 0)
            break;
        done += got;
    }
    ::close(fd);
}

// The file's first length bytes (all of it for 0), in pieces that several readers share.
void add(std::vector<Piece> &pieces, const std::string &path, off_t length = 0)
{
    constexpr off_t pieceSize = 4 * 1024 * 1024;
    struct stat status;
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return;
    const off_t end = length == 0 ? status.st_size : std::min<off_t>(length, status.st_size);
    for (off_t offset = 0; offset < end; offset += pieceSize)
        pieces.push_back({path, offset, std::min(pieceSize, end - offset)});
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
    // Its start spends the most on its merged library, then on the registry.
    add(pieces, office + "/libmergedlo.so");
    for (const char *name :
         {"libuno_sal.so.3", "libuno_cppu.so.3", "libuno_cppuhelpergcc3.so.3",
          "libuno_salhelpergcc3.so.3", "libgcc3_uno.so", "libunoidllo.so", "libreglo.so",
          "libstorelo.so", "libxmlreaderlo.so", "libsal_textenclo.so", "libi18nlangtag.so",
          "libbinaryurplo.so", "libiolo.so", "libloglo.so", "libstocserviceslo.so",
          "liblocaledata_en.so", "libjvmfwklo.so", "libjvmaccesslo.so", "libclewlo.so"})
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
    for (const std::string &file : files)
        add(pieces, file, fontHead);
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
    addOffice(pieces, folders.office);
    addProgram(pieces, folders);
    addFonts(pieces, folders);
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

} // namespace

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
