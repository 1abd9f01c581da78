#include "platform/office/launcher/ColdStartReadAhead.h"

#include <QFile>
#include <QLibraryInfo>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// What the office reads of a large font file (a collection of CJK faces reads about a sixth of
// it) lies mostly at its start; a small one it reads whole.
constexpr off_t fontHead = 2 * 1024 * 1024;
// The reading ends by then, whatever the disk does.
constexpr unsigned maximumSeconds = 10;

// Asks for the file's first length bytes (all of it for 0), without waiting for them.
void readAhead(const std::string &path, off_t length = 0)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return;
    ::posix_fadvise(fd, 0, length, POSIX_FADV_WILLNEED);
    ::close(fd);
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

// In the order the two starts ask for them.
void readEverything(const Folders &folders)
{
    const std::string &office = folders.office;
    // The office's start spends the most on its merged library, then on the registry.
    readAhead(office + "/libmergedlo.so");
    for (const char *name :
         {"libuno_sal.so.3", "libuno_cppu.so.3", "libuno_cppuhelpergcc3.so.3",
          "libuno_salhelpergcc3.so.3", "libgcc3_uno.so", "libunoidllo.so", "libreglo.so",
          "libstorelo.so", "libxmlreaderlo.so", "libsal_textenclo.so", "libi18nlangtag.so",
          "libbinaryurplo.so", "libiolo.so", "libloglo.so", "libstocserviceslo.so",
          "liblocaledata_en.so", "libjvmfwklo.so", "libjvmaccesslo.so", "libclewlo.so"})
        readAhead(office + '/' + name);
    std::vector<std::string> files;
    filesIn(office, ".rdb", false, files);
    filesIn(office + "/types", ".rdb", false, files);
    filesIn(office + "/services", ".rdb", false, files);
    filesIn(office + "/../share/registry", ".xcd", true, files);
    for (const std::string &file : files)
        readAhead(file);
    // The program's own and Qt's graphical libraries and plugins, which it loads first.
    for (const char *name : {"/corvenna.bin", "/libcorvenna_office.so"})
        readAhead(folders.program + name);
    for (const char *name : {"libQt6Gui.so.6", "libQt6Widgets.so.6", "libQt6DBus.so.6",
                             "libQt6XcbQpa.so.6", "libQt6OpenGL.so.6", "libQt6WaylandClient.so.6"})
        readAhead(folders.libraries + '/' + name);
    files.clear();
    for (const char *kind : {"/platforms", "/platformthemes", "/xcbglintegrations",
                             "/platforminputcontexts", "/imageformats"})
        filesIn(folders.plugins + kind, ".so", false, files);
    for (const std::string &file : files)
        readAhead(file);
    // Every font file, which the office reads at its start: its caches first.
    files.clear();
    filesIn("/var/cache/fontconfig", "", false, files);
    filesIn(folders.cacheHome + "/fontconfig", "", false, files);
    for (const std::string &file : files)
        readAhead(file);
    files.clear();
    for (const std::string &folder :
         {std::string("/usr/share/fonts"), std::string("/usr/local/share/fonts"),
          folders.dataHome + "/fonts", folders.home + "/.fonts"})
        filesIn(folder, "", true, files);
    for (const std::string &file : files)
        readAhead(file, fontHead);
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
