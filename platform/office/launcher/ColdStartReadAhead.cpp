#include "platform/office/launcher/ColdStartReadAhead.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <elf.h>
#include <fcntl.h>
#include <functional>
#include <link.h>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <poll.h>
#include <set>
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
// The office starts then at the latest, its libraries found or not (milliseconds).
constexpr int librariesFoundWithin = 150;

// A piece of a file to bring into the page cache; of a font file, the tables above.
struct Piece
{
    std::string path;
    off_t offset = 0;
    off_t length = 0;
    bool fontTables = false;
};

// How many of the piece's pages are in memory (of how many); mincore says so without touching a
// page.
struct Pages
{
    std::size_t in = 0, all = 0;
};

Pages residentPages(int fd, const Piece &piece)
{
    const long page = ::sysconf(_SC_PAGESIZE);
    Pages pages{0, std::size_t((piece.length + page - 1) / page)};
    void *mapped = ::mmap(nullptr, piece.length, PROT_READ, MAP_SHARED, fd, piece.offset);
    if (mapped == MAP_FAILED)
        return pages;
    std::vector<unsigned char> each(pages.all);
    if (::mincore(mapped, piece.length, each.data()) == 0)
        pages.in = std::size_t(
            std::count_if(each.begin(), each.end(), [](unsigned char in) { return in & 1; }));
    ::munmap(mapped, piece.length);
    return pages;
}

bool resident(int fd, const Piece &piece)
{
    const Pages pages = residentPages(fd, piece);
    return pages.in == pages.all;
}

// Whether nine in ten of the file's pages are in memory: those of a library that an office used a
// while ago, of which the system may have let a few go since. Judged by 256 pages spread evenly
// over it: asking for each of the 17,000 pages of the office's merged library took 2-3 ms of
// every start.
bool mostlyResident(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat status;
    void *mapped = MAP_FAILED;
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0)
        mapped = ::mmap(nullptr, std::size_t(status.st_size), PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
    if (mapped == MAP_FAILED)
        return false;
    const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
    const std::size_t pages = (std::size_t(status.st_size) + page - 1) / page;
    constexpr std::size_t looked = 256;
    std::size_t seen = 0, in = 0;
    for (std::size_t at = 0; at < looked && at < pages; ++at, ++seen) {
        unsigned char resident = 0;
        const std::size_t sample = at * pages / std::min(pages, looked);
        if (::mincore(static_cast<char *>(mapped) + sample * page, page, &resident) == 0 &&
            (resident & 1))
            ++in;
    }
    ::munmap(mapped, std::size_t(status.st_size));
    return in * 10 >= seen * 9;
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

constexpr off_t wholePieces = 4 * 1024 * 1024;

// The bytes from offset to end of the file, in pieces that several readers share.
void add(std::vector<Piece> &pieces, const std::string &path, off_t offset, off_t end,
         off_t pieceSize = wholePieces)
{
    for (; offset < end; offset += pieceSize)
        pieces.push_back({path, offset, std::min(pieceSize, end - offset)});
}

// What the loader reads as it maps and relocates a library comes in smaller pieces: a page that a
// reader is reading is waited for until all of that read is done (traced: with pieces of 4 MiB,
// the office's loader waited 26-37 ms at once for the version needs of its merged library).
constexpr off_t atLoadPieces = 512 * 1024;

// What is read of a file. Of a program or a library, what is loaded of it, not its symbols and
// debugging information (most of a program built with them), and the libraries it needs; of any
// other file, all of it.
struct Parts
{
    // What the loader reads as it maps the library: the symbols and relocations at its start,
    // and the data it relocates (all of a file that is no program or library).
    std::vector<Piece> atLoad;
    // The code and the constants, read as they are used.
    std::vector<Piece> later;
    // The libraries it names, as the loader finds them: first in the folders it names itself
    // ($ORIGIN being its own), then in the given ones.
    std::vector<std::string> needed;
    // The page of its data where the part that is zeroed when loaded begins (none when that
    // starts a page), which the loader clears to its end as it maps the library.
    Piece cleared;
};

// A file's bytes as a library's parts are looked at: of a small file all of it at once (one wait
// on the disk on a first start after boot rather than one for each part, and the loader reads it
// all anyway), of a larger one part by part.
class FileBytes
{
public:
    FileBytes(int fd, off_t size) : mFd(fd)
    {
        constexpr off_t wholeUpTo = 1024 * 1024;
        if (size > wholeUpTo)
            return;
        mAll.resize(std::size_t(size));
        mWhole = ::pread(fd, mAll.data(), mAll.size(), 0) == ssize_t(mAll.size());
    }

    ssize_t read(void *to, std::size_t length, off_t at) const
    {
        if (!mWhole)
            return ::pread(mFd, to, length, at);
        if (at < 0 || std::size_t(at) >= mAll.size())
            return 0;
        const std::size_t count = std::min(length, mAll.size() - std::size_t(at));
        std::memcpy(to, mAll.data() + at, count);
        return ssize_t(count);
    }

private:
    int mFd;
    std::vector<char> mAll;
    bool mWhole = false;
};

std::string folderOf(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// The libraries named in a dynamic section read from the file, found in the folders it names
// (DT_RUNPATH, DT_RPATH) and then in the system's.
std::vector<std::string> neededOf(const FileBytes &bytes, const std::string &path,
                                  const std::vector<Elf64_Phdr> &segments,
                                  const std::vector<std::string> &systemFolders)
{
    std::vector<Elf64_Dyn> dynamic;
    for (const Elf64_Phdr &segment : segments)
        if (segment.p_type == PT_DYNAMIC && segment.p_filesz < 64 * 1024) {
            dynamic.resize(segment.p_filesz / sizeof(Elf64_Dyn));
            const ssize_t length = ssize_t(dynamic.size() * sizeof(Elf64_Dyn));
            if (bytes.read(dynamic.data(), length, off_t(segment.p_offset)) != length)
                dynamic.clear();
        }
    std::vector<Elf64_Xword> names, searched;
    Elf64_Addr strings = 0;
    for (const Elf64_Dyn &entry : dynamic) {
        if (entry.d_tag == DT_NULL)
            break;
        if (entry.d_tag == DT_NEEDED)
            names.push_back(entry.d_un.d_val);
        else if (entry.d_tag == DT_RUNPATH || entry.d_tag == DT_RPATH)
            searched.push_back(entry.d_un.d_val);
        else if (entry.d_tag == DT_STRTAB)
            strings = entry.d_un.d_ptr;
    }
    // The string table is named by its address once loaded: where that lies in the file.
    off_t stringsAt = -1;
    for (const Elf64_Phdr &segment : segments)
        if (segment.p_type == PT_LOAD && strings >= segment.p_vaddr &&
            strings < segment.p_vaddr + segment.p_filesz)
            stringsAt = off_t(segment.p_offset + (strings - segment.p_vaddr));
    const auto text = [&](Elf64_Xword at) {
        char name[512] = {};
        const ssize_t got = bytes.read(name, sizeof name - 1, stringsAt + off_t(at));
        return got > 0 ? std::string(name) : std::string();
    };
    std::vector<std::string> folders;
    if (stringsAt >= 0)
        for (const Elf64_Xword at : searched) {
            std::string list = text(at);
            for (std::size_t from = 0; from <= list.size();) {
                std::size_t to = list.find(':', from);
                if (to == std::string::npos)
                    to = list.size();
                std::string folder = list.substr(from, to - from);
                if (folder.rfind("$ORIGIN", 0) == 0)
                    folder = folderOf(path) + folder.substr(7);
                if (!folder.empty())
                    folders.push_back(folder);
                from = to + 1;
            }
        }
    folders.insert(folders.end(), systemFolders.begin(), systemFolders.end());
    std::vector<std::string> found;
    if (stringsAt >= 0)
        for (const Elf64_Xword at : names) {
            const std::string name = text(at);
            if (name.empty())
                continue;
            if (name.find('/') != std::string::npos) {
                found.push_back(name);
                continue;
            }
            for (const std::string &folder : folders)
                if (::access((folder + '/' + name).c_str(), F_OK) == 0) {
                    found.push_back(folder + '/' + name);
                    break;
                }
        }
    return found;
}

// With systemFolders, also the libraries it needs (parts.needed), found in those after its own.
Parts partsOf(const std::string &path, const std::vector<std::string> *systemFolders = nullptr)
{
    Parts parts;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return parts;
    struct stat status;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return parts;
    }
    // Only the pages asked for: the kernel would read on around each look at the file (8 MiB
    // a time on this machine's disk; measured, 90 MB of libraries before the office started).
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
    const FileBytes bytes(fd, status.st_size);
    Elf64_Ehdr elf;
    std::vector<Elf64_Phdr> segments;
    if (bytes.read(&elf, sizeof elf, 0) == ssize_t(sizeof elf) &&
        std::memcmp(elf.e_ident, ELFMAG, SELFMAG) == 0 && elf.e_ident[EI_CLASS] == ELFCLASS64 &&
        elf.e_phentsize == sizeof(Elf64_Phdr) && elf.e_phnum > 0 && elf.e_phnum < 64) {
        segments.resize(elf.e_phnum);
        const ssize_t length = ssize_t(segments.size() * sizeof(Elf64_Phdr));
        if (bytes.read(segments.data(), length, off_t(elf.e_phoff)) != length)
            segments.clear();
    }
    if (!segments.empty() && systemFolders)
        parts.needed = neededOf(bytes, path, segments, *systemFolders);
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
            if (segment.p_memsz > segment.p_filesz && end % page != 0)
                parts.cleared = {path, end / page * page, page};
        }
    if (loaded.empty()) { // no library: all of it
        add(parts.atLoad, path, 0, size);
        return parts;
    }
    add(parts.atLoad, path, loaded.front().begin, loaded.front().end, atLoadPieces);
    for (std::size_t segment = 1; segment < loaded.size(); ++segment)
        add(loaded[segment].written ? parts.atLoad : parts.later, path, loaded[segment].begin,
            loaded[segment].end, loaded[segment].written ? atLoadPieces : wholePieces);
    return parts;
}

// All that is read of the file, in its order.
void add(std::vector<Piece> &pieces, const std::string &path)
{
    Parts parts = partsOf(path);
    pieces.insert(pieces.end(), parts.atLoad.begin(), parts.atLoad.end());
    pieces.insert(pieces.end(), parts.later.begin(), parts.later.end());
}

// What a reader does next: read a piece of a file; find what to read of a file (of a program or
// a library the parts it loads, and with them the libraries it needs; of a font its tables) and
// read that; or find the files in a folder. A file's parts and a folder's files are found by the
// reader that takes the job, not before the reading starts: on a first start after boot every
// look at a file's header or at a folder waits on the disk (measured: some 200 such waits, one
// after the other, held every reader back while the office waited for its library).
struct Job
{
    enum class Kind {
        Piece,
        File,    // a file, all that is read of it
        Library, // a library with those it needs; its code and constants later
        Font,
        Folder,
        Place,    // where the pieces of one kind that the libraries found go in the order
        Remember, // keep the list of the libraries found, once they all are
    };
    // The places, in their order.
    enum Place { Libraries, Symbols, Code, SystemCode, Places };
    Kind kind = Kind::Piece;
    Piece piece;            // Piece; the path alone for File, Library, Font and Folder
    std::string ending;     // Folder: the names of the files it reads, by their ending
    bool recursive = false; // Folder: its folders too
    bool fonts = false;     // Folder: its files are fonts
    Place place = Symbols;  // Place
};

Job job(Job::Kind kind, Piece piece = {})
{
    Job made;
    made.kind = kind;
    made.piece = std::move(piece);
    return made;
}

Job folderJob(const std::string &path, const std::string &ending, bool recursive = false,
              bool fonts = false)
{
    Job made = job(Job::Kind::Folder, {path});
    made.ending = ending;
    made.recursive = recursive;
    made.fonts = fonts;
    return made;
}

// The file a path names, links followed (the path itself when it names none).
std::string realPath(const std::string &path)
{
    char *real = ::realpath(path.c_str(), nullptr);
    const std::string found = real ? real : path;
    std::free(real);
    return found;
}

// The jobs in their order, which the readers share. What a job finds comes before every job
// still waiting (the folder's files, the libraries a library needs), as if it had been listed in
// its place; the pieces of the libraries found go where the Place job of their kind stands, after
// those found before them (or at once, once that place has been reached).
class Work
{
public:
    // librariesFound runs once every library needed has been found (with the header and the
    // cleared page of each read), before anything after that place starts; remember runs for
    // the Remember job.
    Work(std::vector<Job> jobs, std::vector<std::string> systemFolders,
         std::function<void()> librariesFound, std::function<void()> remember)
        : mJobs(jobs.begin(), jobs.end()), mSystemFolders(std::move(systemFolders)),
          mLibrariesFound(std::move(librariesFound)), mRemember(std::move(remember))
    {
        for (auto &place : mPlaces)
            place = mJobs.end();
        for (auto at = mJobs.begin(); at != mJobs.end(); ++at)
            if (at->kind == Job::Kind::Place)
                mPlaces[at->place] = at;
    }

    const std::vector<std::string> &systemFolders() const { return mSystemFolders; }
    bool ofSystem(const std::string &path) const
    {
        return std::any_of(
            mSystemFolders.begin(), mSystemFolders.end(), [&](const std::string &folder) {
                return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                       path[folder.size()] == '/';
            });
    }

    // The next job; waits while the queue is empty but another reader may still add to it.
    // False when everything is done.
    bool take(Job &job)
    {
        std::unique_lock lock(mMutex);
        for (;;) {
            // Places are passed over, but for the first: nothing after it starts while a job
            // before it may still find more (the libraries needed, found one after the other).
            auto next = mJobs.begin();
            while (next != mJobs.end() && next->kind == Job::Kind::Place) {
                if (next->place != Job::Libraries) {
                    ++next;
                } else if (mBusy == 0) {
                    mPlaces[Job::Libraries] = mJobs.end(); // reached: what goes there comes first
                    next = mJobs.erase(next);
                    mLibrariesFound();
                } else {
                    break;
                }
            }
            if (next != mJobs.end() && next->kind != Job::Kind::Place) {
                job = std::move(*next);
                mJobs.erase(next);
                ++mBusy;
                return true;
            }
            if (next == mJobs.end() && mBusy == 0)
                return false;
            mChanged.wait(lock);
        }
    }

    void done()
    {
        {
            const std::lock_guard lock(mMutex);
            --mBusy;
        }
        mChanged.notify_all();
    }

    void addFirst(std::vector<Job> found) { insert(std::move(found), Job::Places); }
    void add(Job::Place place, std::vector<Job> found) { insert(std::move(found), place); }

    void remember() const { mRemember(); }

    // The file's real path when it is read for the first time (a library that several need is
    // read once), else nothing.
    std::optional<std::string> firstTime(const std::string &path)
    {
        std::string key = realPath(path);
        const std::lock_guard lock(mMutex);
        if (!mSeen.insert(key).second)
            return std::nullopt;
        return key;
    }

    // A library read before the office may start (by its real path), and those it needs.
    void found(const std::string &library, const std::vector<std::string> &needed)
    {
        const std::lock_guard lock(mMutex);
        if (mPlaces[Job::Libraries] != mJobs.end())
            mNeeded.emplace(library, needed);
    }
    // The libraries that program needs, of those, in the order the loader maps them (breadth
    // first): those read only because they were listed, and needed no more, are left out. The
    // paths are looked up with the readers going on.
    std::vector<std::string> librariesOf(const std::string &program) const
    {
        std::map<std::string, std::vector<std::string>> needs;
        {
            const std::lock_guard lock(mMutex);
            needs = mNeeded;
        }
        std::vector<std::string> order = {program};
        std::set<std::string> listed = {realPath(program)};
        for (std::size_t at = 0; at < order.size(); ++at)
            if (const auto found = needs.find(realPath(order[at])); found != needs.end())
                for (const std::string &library : found->second)
                    if (listed.insert(realPath(library)).second)
                        order.push_back(library);
        order.erase(order.begin());
        return order;
    }

private:
    void insert(std::vector<Job> found, Job::Place place)
    {
        if (found.empty())
            return;
        {
            const std::lock_guard lock(mMutex);
            const auto at = place != Job::Places && mPlaces[place] != mJobs.end() ? mPlaces[place]
                                                                                  : mJobs.begin();
            mJobs.insert(at, std::make_move_iterator(found.begin()),
                         std::make_move_iterator(found.end()));
        }
        mChanged.notify_all();
    }

    mutable std::mutex mMutex;
    std::condition_variable mChanged;
    std::list<Job> mJobs;
    std::array<std::list<Job>::iterator, Job::Places> mPlaces;
    std::set<std::string> mSeen;
    std::map<std::string, std::vector<std::string>> mNeeded;
    int mBusy = 0;
    const std::vector<std::string> mSystemFolders;
    const std::function<void()> mLibrariesFound;
    const std::function<void()> mRemember;
};

// The regular files in the folder whose names end so (every one for an empty ending), as jobs,
// and with recursive, its folders as jobs of their own.
std::vector<Job> jobsIn(const Job &folder)
{
    std::vector<Job> files, folders;
    DIR *dir = ::opendir(folder.piece.path.c_str());
    if (!dir)
        return files;
    const std::string &ending = folder.ending;
    while (const dirent *entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string path = folder.piece.path + '/' + name;
        struct stat status;
        if (::stat(path.c_str(), &status) != 0)
            continue;
        if (S_ISDIR(status.st_mode)) {
            if (folder.recursive)
                folders.push_back(folderJob(path, ending, true, folder.fonts));
        } else if (S_ISREG(status.st_mode) && name.size() >= ending.size() &&
                   name.compare(name.size() - ending.size(), ending.size(), ending) == 0) {
            files.push_back(folder.fonts ? job(Job::Kind::Font, {path, 0, 0, true})
                                         : job(Job::Kind::File, {path}));
        }
    }
    ::closedir(dir);
    files.insert(files.end(), std::make_move_iterator(folders.begin()),
                 std::make_move_iterator(folders.end()));
    return files;
}

std::vector<Job> pieceJobs(std::vector<Piece> pieces)
{
    std::vector<Job> jobs;
    for (Piece &piece : pieces)
        jobs.push_back(job(Job::Kind::Piece, std::move(piece)));
    return jobs;
}

void run(const Job &job, Work &work)
{
    switch (job.kind) {
    case Job::Kind::Piece:
    case Job::Kind::Font:
        read(job.piece);
        return;
    case Job::Kind::File: {
        if (!work.firstTime(job.piece.path))
            return;
        std::vector<Piece> pieces;
        add(pieces, job.piece.path);
        work.addFirst(pieceJobs(std::move(pieces)));
        return;
    }
    case Job::Kind::Library: {
        const std::optional<std::string> real = work.firstTime(job.piece.path);
        if (!real)
            return;
        // The loader maps the libraries one after the other, and of each it reads its header,
        // what it names, and the page where its zeroed data begins, which it clears: those first,
        // and the libraries it needs at once, as the loader goes on. Then it relocates each: its
        // symbols, relocations and data. The code and constants of the office's own libraries
        // and ours come next (their starts run through them), those of the system's later.
        Parts parts = partsOf(job.piece.path, &work.systemFolders());
        work.found(*real, parts.needed);
        if (parts.cleared.length > 0)
            read(parts.cleared);
        std::vector<Job> needed;
        for (const std::string &library : parts.needed)
            needed.push_back(::job(Job::Kind::Library, {library}));
        work.add(Job::Libraries, std::move(needed));
        work.add(Job::Symbols, pieceJobs(std::move(parts.atLoad)));
        work.add(work.ofSystem(job.piece.path) ? Job::SystemCode : Job::Code,
                 pieceJobs(std::move(parts.later)));
        return;
    }
    case Job::Kind::Folder:
        work.addFirst(jobsIn(job));
        return;
    case Job::Kind::Remember:
        work.remember();
        return;
    case Job::Kind::Place:
        return;
    }
}

// Where the reader was told to look, and the user's folders.
struct Places : ColdStartReadAhead::Folders
{
    std::string home, dataHome, cacheHome;
};

Job libraryJob(const std::string &path)
{
    return job(Job::Kind::Library, {path});
}

// What the office reads first, in the order it asks for it: its program and the libraries it
// loads (its merged library and the system's), and its profile. Then, once those are found, what
// its loader reads of each.
void addOffice(std::vector<Job> &jobs, const Places &folders,
               const std::vector<std::string> &remembered)
{
    const std::string &office = folders.office;
    jobs.push_back(libraryJob(office + "/soffice.bin"));
    // Those it loaded at the last first start, all at once; those they need and are not among
    // them are found as ever.
    for (const std::string &library : remembered)
        jobs.push_back(libraryJob(library));
    // The profile the launcher lends it (the first slot, unless another program holds that): the
    // launcher reads its font set-up, and the office its settings, before either goes on.
    const std::string profiles = folders.cacheHome + "/corvenna/office";
    jobs.push_back(folderJob(profiles, ".lock"));
    jobs.push_back(folderJob(profiles + "/profile-0", "", true));
    jobs.push_back(job(Job::Kind::Place));
    jobs.back().place = Job::Libraries;
    // Kept at once, so that a reader cut short (by its alarm, on a disk that hardly answers)
    // leaves the list all the same.
    jobs.push_back(job(Job::Kind::Remember));
    jobs.push_back(job(Job::Kind::Place));
    jobs.back().place = Job::Symbols;
}

// What the office reads next: the code of its libraries, those it loads at its start and its
// registry.
void addOfficeLater(std::vector<Job> &jobs, const Places &folders)
{
    const std::string &office = folders.office;
    jobs.push_back(job(Job::Kind::Place));
    jobs.back().place = Job::Code;
    for (const char *name : {"libgcc3_uno.so", "libunoidllo.so", "libreglo.so", "libstorelo.so",
                             "libsal_textenclo.so", "libbinaryurplo.so", "libiolo.so",
                             "libloglo.so", "libstocserviceslo.so", "liblocaledata_en.so"})
        jobs.push_back(libraryJob(office + '/' + name));
    for (const std::string &folder : {office, office + "/types", office + "/services"})
        jobs.push_back(folderJob(folder, ".rdb"));
    jobs.push_back(folderJob(office + "/../share/registry", ".xcd", true));
}

// The program and the libraries it loads, and Qt's plugins, which it loads first.
void addProgram(std::vector<Job> &jobs, const Places &folders)
{
    for (const char *name : {"/corvenna.bin", "/libcorvenna_office.so"})
        jobs.push_back(libraryJob(folders.program + name));
    for (const char *name : {"libQt6XcbQpa.so.6", "libQt6OpenGL.so.6", "libQt6WaylandClient.so.6"})
        jobs.push_back(libraryJob(folders.qtLibraries + '/' + name));
    for (const char *kind : {"/platforms", "/platformthemes", "/styles", "/xcbglintegrations",
                             "/platforminputcontexts", "/imageformats", "/iconengines"})
        jobs.push_back(folderJob(folders.qtPlugins + kind, ".so"));
}

// The font settings, then every font file, which the office reads at its start; their caches
// first. Of a font file the tables that are read at the start (none of a font the office does not
// open at its start: only TrueType and OpenType ones).
void addFonts(std::vector<Job> &jobs, const Places &folders)
{
    jobs.push_back(folderJob("/etc/fonts", "", true));
    jobs.push_back(folderJob("/var/cache/fontconfig", ""));
    jobs.push_back(folderJob(folders.cacheHome + "/fontconfig", ""));
    for (const std::string &folder :
         {std::string("/usr/share/fonts"), std::string("/usr/local/share/fonts"),
          folders.dataHome + "/fonts", folders.home + "/.fonts"})
        jobs.push_back(folderJob(folder, "", true, true));
}

// The folders the system's libraries are in: those of the libraries this process has loaded (the
// C library's, Qt's), as the loader found them, each under both its names where /lib is /usr/lib.
std::vector<std::string> systemFolders()
{
    std::vector<std::string> folders;
    ::dl_iterate_phdr(
        [](dl_phdr_info *info, std::size_t, void *data) {
            auto &found = *static_cast<std::vector<std::string> *>(data);
            const std::string name = info->dlpi_name ? info->dlpi_name : "";
            if (name.empty() || name[0] != '/')
                return 0;
            const std::string folder = folderOf(name);
            for (const std::string &each :
                 {folder, folder.rfind("/usr/", 0) == 0 ? folder.substr(4) : "/usr" + folder})
                if (std::find(found.begin(), found.end(), each) == found.end())
                    found.push_back(each);
            return 0;
        },
        &folders);
    return folders;
}

// The libraries that the office loaded at the last first start after boot, kept in the cache,
// one path a line. Finding them takes a wait on the disk for each in turn, one after the other as
// each names the next; listed, they are all asked for at once. Only a hint: one listed that is no
// longer there is passed over, one needed that is not listed is found as ever. The list is used
// and written only in the program's cache folder, and only while that is the user's alone, as
// the profiles are.
constexpr const char *librariesList = "/corvenna/office-libraries";

bool ownedAlone(const struct stat &status)
{
    return status.st_uid == ::geteuid() && (status.st_mode & 022) == 0;
}

bool ownFolder(const std::string &cacheHome)
{
    struct stat status;
    const std::string folder = folderOf(cacheHome + librariesList);
    return ::lstat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode) && ownedAlone(status);
}

std::vector<std::string> rememberedLibraries(const std::string &cacheHome)
{
    std::vector<std::string> libraries;
    if (cacheHome.empty() || !ownFolder(cacheHome))
        return libraries;
    const int fd = ::open((cacheHome + librariesList).c_str(),
                          O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return libraries;
    constexpr off_t largest = 256 * 1024;
    struct stat status;
    std::string text;
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && ownedAlone(status) &&
        status.st_size <= largest) {
        text.resize(std::size_t(status.st_size));
        if (::pread(fd, text.data(), text.size(), 0) != ssize_t(text.size()))
            text.clear();
    }
    ::close(fd);
    for (std::size_t from = 0; from < text.size();) {
        std::size_t to = text.find('\n', from);
        if (to == std::string::npos)
            to = text.size();
        const std::string line = text.substr(from, to - from);
        if (!line.empty() && line[0] == '/' && line.find('\0') == std::string::npos)
            libraries.push_back(line);
        from = to + 1;
    }
    return libraries;
}

// Written beside the list and renamed over it, so that no start reads half of one.
void rememberLibraries(const std::string &cacheHome, const std::vector<std::string> &libraries)
{
    if (cacheHome.empty() || !ownFolder(cacheHome))
        return;
    std::string text;
    for (const std::string &library : libraries)
        if (library.find('\n') == std::string::npos)
            text += library + '\n';
    const std::string list = cacheHome + librariesList;
    const std::string written = list + ".new";
    const int fd = ::open(written.c_str(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0600);
    if (fd < 0)
        return;
    const bool whole = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    if (::close(fd) != 0 || !whole || ::rename(written.c_str(), list.c_str()) != 0)
        ::unlink(written.c_str());
}

// Several readers take the jobs in their order: a disk answers several reads at once faster
// than one after the other.
void readEverything(const Places &folders, int librariesFound)
{
    constexpr int readers = 10;
    // The main window waits for the office and for the program, which is started with it and
    // loads Qt: the program's libraries come right after what the office's loader reads (traced
    // with them last, the program's loader waited some 60 ms on Qt's libraries), then the code
    // of the office's, and the fonts, which the office reads before it answers.
    const std::vector<std::string> remembered = rememberedLibraries(folders.cacheHome);
    std::vector<Job> jobs;
    addOffice(jobs, folders, remembered);
    addProgram(jobs, folders);
    addOfficeLater(jobs, folders);
    addFonts(jobs, folders);
    // The system libraries' code and constants, of which the office uses only some at its start
    // (and of the largest, the character data of the languages, little).
    jobs.push_back(job(Job::Kind::Place));
    jobs.back().place = Job::SystemCode;
    const std::string office = folders.office + "/soffice.bin";
    Work work(
        std::move(jobs), systemFolders(), [&] { ::close(librariesFound); },
        [&] {
            const std::vector<std::string> found = work.librariesOf(office);
            if (found != remembered)
                rememberLibraries(folders.cacheHome, found);
        });
    std::vector<std::thread> threads;
    for (int reader = 0; reader < readers; ++reader)
        threads.emplace_back([&] {
            for (Job job; work.take(job); work.done())
                run(job, work);
        });
    for (std::thread &thread : threads)
        thread.join();
}

std::vector<ColdStartReadAhead::Range> rangesOf(const std::vector<Piece> &pieces)
{
    std::vector<ColdStartReadAhead::Range> ranges;
    for (const Piece &piece : pieces)
        ranges.push_back({std::int64_t(piece.offset), std::int64_t(piece.length)});
    return ranges;
}

} // namespace

std::vector<ColdStartReadAhead::Range> ColdStartReadAhead::fontTablesOf(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return {};
    struct stat status;
    std::vector<Piece> pieces;
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode))
        pieces = fontRanges(fd, status.st_size);
    ::close(fd);
    return rangesOf(pieces);
}

std::vector<std::string> ColdStartReadAhead::librariesOf(const std::string &program)
{
    const std::vector<std::string> folders = systemFolders();
    std::vector<std::string> found;
    std::set<std::string> seen;
    std::vector<std::string> next = {program};
    for (std::size_t at = 0; at < next.size(); ++at)
        for (const std::string &library : partsOf(next[at], &folders).needed)
            if (seen.insert(library).second) {
                found.push_back(library);
                next.push_back(library);
            }
    return found;
}

std::vector<std::string> ColdStartReadAhead::rememberedLibraries(const std::string &cacheHome)
{
    return ::rememberedLibraries(cacheHome);
}

std::vector<ColdStartReadAhead::Range> ColdStartReadAhead::loadedPartsOf(const std::string &path)
{
    std::vector<Piece> pieces;
    add(pieces, path);
    return rangesOf(pieces);
}

int ColdStartReadAhead::begin(const Folders &given)
{
    const char *home = std::getenv("HOME");
    const std::string homeFolder = home ? home : "";
    const char *dataHome = std::getenv("XDG_DATA_HOME");
    const char *cacheHome = std::getenv("XDG_CACHE_HOME");
    const Places folders{given, homeFolder,
                         dataHome && *dataHome == '/' ? dataHome : homeFolder + "/.local/share",
                         cacheHome && *cacheHome == '/' ? cacheHome : homeFolder + "/.cache"};

    // The office's merged library in memory: an office started a while ago, and read its fonts
    // too. Every start but the first after boot ends here, without a reader to wait for (who
    // finds everything in memory, and makes the office wait for nothing but itself).
    if (mostlyResident(folders.office + "/libmergedlo.so"))
        return -1;

    // The reader closes its end of the pipe once it has found every library the office loads,
    // or when it ends.
    int found[2];
    if (::pipe2(found, O_CLOEXEC) != 0)
        return -1;
    // Twice forked, so that the reader is nobody's child once its parent has gone: the program
    // that this process becomes waits for no process it did not start, and the reader ends on
    // its own, within seconds.
    const pid_t child = ::fork();
    if (child == 0) {
        if (::fork() == 0) {
            // It holds nothing of ours: no profile lock, no pipe but its own end of that one, no
            // terminal output.
            ::dup2(found[1], 3);
            ::syscall(SYS_close_range, 4U, ~0U, 0U);
            const int null = ::open("/dev/null", O_RDWR);
            for (int fd = 0; fd <= 2 && null >= 0; ++fd)
                ::dup2(null, fd);
            ::signal(SIGALRM, SIG_DFL);
            ::alarm(maximumSeconds);
            readEverything(folders, 3);
        }
        ::_exit(0);
    }
    ::close(found[1]);
    if (child < 0) {
        ::close(found[0]);
        return -1;
    }
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    return found[0];
}

void ColdStartReadAhead::awaitLibrariesFound(int found)
{
    if (found < 0)
        return;
    // The office's loader maps its libraries one after the other, a wait on the disk for the
    // header and again for the data of each on a first start after boot; the reader finds them
    // many at a time. Bounded: a disk that does not answer holds nothing up for long.
    pollfd ready = {found, POLLIN, 0};
    ::poll(&ready, 1, librariesFoundWithin);
    ::close(found);
}
