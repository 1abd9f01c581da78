#include "platform/office/OfficeProfile.h"

#include "platform/Failure.h"
#include "platform/PrivateFolder.h"
#include "platform/office/FileUrl.h"
#include "platform/office/OfficePipe.h"
#include "platform/office/OfficeTmp.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryFile>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <ftw.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <vector>

namespace {

struct Slot
{
    QString directory;
    int lockFd; // kept open (and locked) until the process ends
    bool lent;
};

struct Slots
{
    std::mutex mutex;
    std::vector<Slot> held;
};

Slots &slotPool()
{
    static Slots *const all = new Slots; // never destroyed: the locks last as long as the process
    return *all;
}

constexpr int maximumSlots = 256;

// A slot of this process's that is lent no more.
void giveBack(const QString &directory)
{
    Slots &all = slotPool();
    std::lock_guard lock(all.mutex);
    for (Slot &slot : all.held)
        if (slot.directory == directory)
            slot.lent = false;
}

// One value in the office's own file of changed settings.
QString setting(const char *path, const char *name, const QString &value)
{
    return QStringLiteral("<item oor:path=\"%1\"><prop oor:name=\"%2\" oor:op=\"fuse\">"
                          "<value>%3</value></prop></item>\n")
        .arg(QLatin1String(path), QLatin1String(name), value.toHtmlEscaped());
}

QString readSetting(const QString &file, const QString &key)
{
    QFile input(file);
    if (!input.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    const QRegularExpression line(QStringLiteral("^%1=(.*)$").arg(QRegularExpression::escape(key)));
    while (!input.atEnd()) {
        const QRegularExpressionMatch match =
            line.match(QString::fromUtf8(input.readLine()).trimmed());
        if (match.hasMatch())
            return match.captured(1).trimmed();
    }
    return {};
}

// Written beside its name and renamed over it, so that nobody reads half of it. Not synced to
// the disk, which may take long on a busy one: a profile is only a cache, whose settings the
// office rewrites itself, and one lost is set up again.
void writeFile(const QString &fileName, const QByteArray &contents)
{
    QTemporaryFile output(fileName + QStringLiteral(".XXXXXX"));
    const auto failed = [&](const QString &reason) {
        return Failure(
            QStringLiteral("The word processor's settings could not be written to %1: %2")
                .arg(fileName, reason));
    };
    if (!output.open() || output.write(contents) != contents.size() || !output.flush())
        throw failed(output.errorString());
    if (::rename(QFile::encodeName(output.fileName()).constData(),
                 QFile::encodeName(fileName).constData()) != 0)
        throw failed(Failure::systemMessage(errno));
    output.setAutoRemove(false);
}

// Whether status is that of a folder of this user's own that no one else may write to.
bool ownFolder(const struct stat &status)
{
    return S_ISDIR(status.st_mode) && status.st_uid == ::geteuid() && (status.st_mode & 022) == 0;
}

// Makes folder (mode 0700) when missing, and checks it as the private folder is checked: a
// folder of this user's own, that no one else may write to, and no link (but where followLink
// allows it: the cache folder the user named). Someone else's folder, or one others may write
// to, would let them plant links that the profile's scratch folder or files follow.
void requireOwnFolder(const QString &folder, bool followLink)
{
    const QByteArray path = QFile::encodeName(folder);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
        const int error = errno;
        throw Failure(QStringLiteral("The folder %1 for the word processor's settings could not "
                                     "be made: %2")
                          .arg(folder, Failure::systemMessage(error)));
    }
    struct stat status;
    if ((followLink ? ::stat(path.constData(), &status) : ::lstat(path.constData(), &status)) !=
        0) {
        const int error = errno;
        throw Failure(QStringLiteral("The folder %1 for the word processor's settings cannot be "
                                     "used: %2")
                          .arg(folder, Failure::systemMessage(error)));
    }
    if (!ownFolder(status))
        throw Failure(QStringLiteral("The folder %1 for the word processor's settings is refused: "
                                     "%2.")
                          .arg(folder, S_ISLNK(status.st_mode) ? QStringLiteral("it is a link")
                                       : !S_ISDIR(status.st_mode)
                                           ? QStringLiteral("it is not a folder")
                                       : status.st_uid != ::geteuid()
                                           ? QStringLiteral("it belongs to another user")
                                           : QStringLiteral("other users may write to it")));
}

int removeEntryBelow(const char *path, const struct stat *, int, FTW *place)
{
    if (place->level > 0)
        ::remove(path); // a link is removed, never followed
    return 0;
}

} // namespace

std::shared_ptr<OfficeProfile> OfficeProfile::lend(const QString &programDir)
{
    const PrivateFolder::Writing writing; // on threads of their own, maybe in the private folder
    writing.require();
    try {
        return lendFrom(slotsFolder(), programDir);
    } catch (const Failure &) {
        // The profiles are only a cache: when the cache folder cannot take them (read-only,
        // full), a private folder of the user's does. An office that cannot start on that one
        // either still fails, with the reason.
        const QString fallback = PrivateFolder::ofUser() + QStringLiteral("/office");
        if (fallback == slotsFolder())
            throw;
        return lendFrom(fallback, programDir);
    }
}

std::shared_ptr<OfficeProfile> OfficeProfile::lendCached(const QString &programDir)
{
    const PrivateFolder::Writing writing; // on threads of their own, maybe in the private folder
    writing.require();
    return lendFrom(slotsFolder(), programDir);
}

std::shared_ptr<OfficeProfile> OfficeProfile::lendFrom(const QString &folder,
                                                       const QString &programDir)
{
    // The slots' lock covers only this process's list of them, never a file of a slot: a slot's
    // files are written by the one thread that holds it (by its flock, or as lent from the
    // list), and a file that does not open (a disk that no longer answers) then holds up only
    // that thread's office, not every other start.
    Slots &all = slotPool();
    const auto slotDirectory = [&](int number) {
        return folder + QStringLiteral("/profile-%1").arg(number);
    };
    std::optional<QString> free;
    std::vector<QString> ours;
    {
        std::lock_guard lock(all.mutex);
        for (Slot &slot : all.held) {
            if (!slot.directory.startsWith(folder + QLatin1Char('/')))
                continue;
            ours.push_back(slot.directory);
            if (!free && !slot.lent) {
                slot.lent = true;
                free = slot.directory;
            }
        }
    }
    if (free) {
        try {
            readySlot(*free);
        } catch (...) {
            giveBack(*free);
            throw;
        }
        return std::shared_ptr<OfficeProfile>(new OfficeProfile(*free));
    }
    if (folder == slotsFolder()) {
        // The cache the user named (a link there is the user's own choice), and our folders in it.
        const QString cache = QFileInfo(QFileInfo(folder).path()).path();
        if (!QDir().mkpath(cache))
            throw Failure(QStringLiteral("The folder %1 for the word processor's settings could "
                                         "not be made.")
                              .arg(cache));
        requireOwnFolder(cache, true);
        requireOwnFolder(QFileInfo(folder).path(), false);
    }
    requireOwnFolder(folder, false);
    for (int number = 0; number < maximumSlots; ++number) {
        // A slot that another thread of this process takes meanwhile is refused by its lock all
        // the same: each open of a lock file locks on its own.
        const QString directory = slotDirectory(number);
        if (std::find(ours.begin(), ours.end(), directory) != ours.end())
            continue;
        const QByteArray lockFile = QFile::encodeName(directory + ".lock");
        const int fd = open(lockFile.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0 && errno == ELOOP)
            continue; // a link, not a lock file: passed over
        if (fd < 0)
            Failure::raiseErrno(errno);
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            close(fd);
            if (error == EWOULDBLOCK)
                continue; // another Corvenna has it, or another thread of this one
            Failure::raiseErrno(error);
        }
        // A slot that is there but no folder of this user's own (a link, say) is passed over.
        struct stat status;
        if (::lstat(QFile::encodeName(directory).constData(), &status) == 0 && !ownFolder(status)) {
            close(fd);
            continue;
        }
        // Set up before it is held: a slot that cannot be (a full disk, a path too long for its
        // files) is let go again, and no profile is made whose end would look for it.
        try {
            seed(directory, programDir);
            readySlot(directory);
        } catch (...) {
            close(fd);
            throw;
        }
        {
            std::lock_guard lock(all.mutex);
            all.held.push_back({directory, fd, true});
        }
        return std::shared_ptr<OfficeProfile>(new OfficeProfile(directory));
    }
    throw Failure(QStringLiteral("Too many copies of the word processor are running."));
}

QString OfficeProfile::officeUrlOf(const QString &directory)
{
    QByteArray path = QFile::encodeName(QDir::cleanPath(QFileInfo(directory).absoluteFilePath()));
    if (char *real = ::realpath(path.constData(), nullptr)) {
        path = real;
        std::free(real);
    }
    QByteArray url = "file://";
    static const QByteArray kept = "-._~!$&'()*+,=:@/";
    for (const char byte : path) {
        const auto unsignedByte = static_cast<unsigned char>(byte);
        if ((unsignedByte < 0x80 && std::isalnum(unsignedByte)) || kept.contains(byte))
            url += byte;
        else
            url += '%' + QByteArray::number(unsignedByte, 16).rightJustified(2, '0').toUpper();
    }
    return QString::fromLatin1(url);
}

std::vector<std::string> OfficeProfile::singleInstancePipesOf(const QString &directory)
{
    QByteArray utf16;
    for (const QChar character : officeUrlOf(directory)) {
        utf16 += char(character.unicode() & 0xFF);
        utf16 += char(character.unicode() >> 8);
    }
    std::string bare = "SingleOfficeIPC_";
    std::string padded = bare;
    for (const char byte : QCryptographicHash::hash(utf16, QCryptographicHash::Md5)) {
        bare += QByteArray::number(quint8(byte), 16).toStdString();
        padded += QByteArray::number(quint8(byte), 16).rightJustified(2, '0').toStdString();
    }
    if (bare == padded)
        return {bare};
    return {bare, padded};
}

void OfficeProfile::readySlot(const QString &directory)
{
    removeDeadSockets(directory);
    writeFontSetup(directory);
    emptyScratch(directory);
}

void OfficeProfile::removeDeadSockets(const QString &directory)
{
    // An office killed on this slot (with its program, say) left its single-instance socket
    // behind; whoever takes the slot removes it at once, rather than leave it to the next office
    // that starts on the slot, which may never come.
    for (const std::string &pipe : singleInstancePipesOf(directory))
        OfficePipe::removeStaleSocket(pipe);
    // Those of an office that had a /tmp of its own are in it, unless one is left running there.
    const OfficeTmp ownTmp = OfficeTmp::ofRunning(directory);
    if (!ownTmp.listenedOn())
        ownTmp.removeSockets();
}

void OfficeProfile::removeLeftOvers()
{
    // The slots of the cache, and those of the private folder that takes the profiles when the
    // cache cannot, once this process keeps profiles there (a sweep makes no folder: a private
    // folder made here would be left behind where the program is to make its own later).
    QStringList folders{slotsFolder()};
    {
        Slots &all = slotPool();
        std::lock_guard lock(all.mutex);
        for (const Slot &slot : all.held) {
            const QString folder = QFileInfo(slot.directory).path();
            if (!folders.contains(folder))
                folders << folder;
        }
    }
    for (const QString &folder : folders) {
        for (const QString &name :
             QDir(folder).entryList({QStringLiteral("profile-*.lock")}, QDir::Files)) {
            const QString directory = folder + QLatin1Char('/') + name.chopped(5);
            const int fd = open(QFile::encodeName(folder + QLatin1Char('/') + name).constData(),
                                O_RDWR | O_CLOEXEC | O_NOFOLLOW);
            if (fd < 0)
                continue;
            // Only a slot that nobody holds (this process included: its locks are its own).
            if (flock(fd, LOCK_EX | LOCK_NB) == 0)
                removeDeadSockets(directory);
            close(fd);
        }
    }
}

std::shared_ptr<OfficeProfile> OfficeProfile::lendFresh(const QString &programDir)
{
    const PrivateFolder::Writing writing; // on threads of their own, maybe in the private folder
    writing.require();
    QByteArray folder =
        QFile::encodeName(PrivateFolder::ofUser() + QStringLiteral("/office-XXXXXX"));
    if (!::mkdtemp(folder.data()))
        Failure::raiseErrno(errno);
    auto profile = std::shared_ptr<OfficeProfile>(new OfficeProfile(QFile::decodeName(folder)));
    profile->mFresh = true;
    seed(profile->directory(), programDir);
    writeFontSetup(profile->directory());
    return profile;
}

std::shared_ptr<OfficeProfile> OfficeProfile::adoptHeld(const QString &directory, int lockFd)
{
    // Only a numbered slot of the cache, the only one a launcher lends (lendCached).
    if (QFileInfo(directory).path() != slotsFolder() ||
        !QRegularExpression(QStringLiteral("^profile-[0-9]+$"))
             .match(QFileInfo(directory).fileName())
             .hasMatch())
        return nullptr;
    struct stat held
    {
    }, lockFile{};
    if (fstat(lockFd, &held) != 0 ||
        ::stat(QFile::encodeName(directory + QStringLiteral(".lock")).constData(), &lockFile) !=
            0 ||
        held.st_dev != lockFile.st_dev || held.st_ino != lockFile.st_ino)
        return nullptr;
    // Still locked by us (a lock taken again by its holder is granted at once).
    if (flock(lockFd, LOCK_EX | LOCK_NB) != 0)
        return nullptr;
    Slots &all = slotPool();
    std::lock_guard lock(all.mutex);
    for (Slot &slot : all.held) {
        if (slot.directory != directory)
            continue;
        // Held by this process already (it did not execute another since): lent if it is free,
        // the copy of its lock let go.
        if (slot.lent)
            return nullptr;
        if (lockFd != slot.lockFd)
            close(lockFd);
        slot.lent = true;
        return std::shared_ptr<OfficeProfile>(new OfficeProfile(directory));
    }
    fcntl(lockFd, F_SETFD, FD_CLOEXEC);
    all.held.push_back({directory, lockFd, true});
    return std::shared_ptr<OfficeProfile>(new OfficeProfile(directory));
}

int OfficeProfile::inheritableLock() const
{
    Slots &all = slotPool();
    std::lock_guard lock(all.mutex);
    for (const Slot &slot : all.held)
        if (slot.directory == mDirectory)
            return fcntl(slot.lockFd, F_DUPFD, 3); // without close-on-exec
    return -1;
}

void OfficeProfile::retire()
{
    mRetired = true;
}

OfficeProfile::~OfficeProfile()
{
    if (mFresh) {
        QDir(mDirectory).removeRecursively();
        return;
    }
    if (!mRetired)
        giveBack(mDirectory);
}

std::string OfficeProfile::url() const
{
    return FileUrl::fromPath(directory());
}

QString OfficeProfile::fontSetup() const
{
    return mDirectory + QStringLiteral("/office-fonts.conf");
}

QString OfficeProfile::slotsFolder()
{
    QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
    if (cache.isEmpty() || !QDir::isAbsolutePath(cache))
        cache = QDir::homePath() + QStringLiteral("/.cache");
    return cache + QStringLiteral("/corvenna/office");
}

void OfficeProfile::emptyScratch(const QString &directory)
{
    // An office that was killed leaves its scratch folder (lu*.tmp) in the profile's tmp; the
    // slot is ours alone now, and its last office has ended. The folder is set aside whole, which
    // takes no time, and removed while the next office starts (removeScratchSetAside): removing
    // a folder written long ago can wait on the disk, which discards what is freed on some. The
    // office makes its tmp again. No link is followed: a tmp that is one is set aside itself.
    const QByteArray scratch = QFile::encodeName(directory + QStringLiteral("/tmp"));
    const QByteArray aside = QFile::encodeName(directory + QLatin1String(scratchAside));
    struct stat status;
    if (::lstat(scratch.constData(), &status) != 0)
        return;
    if (::rename(scratch.constData(), aside.constData()) == 0)
        return;
    // One set aside before is still there (its program was stopped before the start removed
    // it), or nothing can be renamed here: this one goes now, that one while the office starts.
    removeWhole(scratch);
}

void OfficeProfile::removeScratchSetAside() const
{
    removeWhole(QFile::encodeName(mDirectory + QLatin1String(scratchAside)));
}

void OfficeProfile::removeWhole(const QByteArray &path)
{
    struct stat status;
    if (::lstat(path.constData(), &status) != 0)
        return;
    if (!S_ISDIR(status.st_mode)) {
        ::unlink(path.constData());
        return;
    }
    ::nftw(path.constData(), removeEntryBelow, 16, FTW_DEPTH | FTW_PHYS);
    ::rmdir(path.constData());
}

void OfficeProfile::writeFontSetup(const QString &directory)
{
    // A relative name is looked up where fontconfig keeps the system's setup.
    const QString base = qEnvironmentVariableIsEmpty("FONTCONFIG_FILE")
                             ? QStringLiteral("fonts.conf")
                             : qEnvironmentVariable("FONTCONFIG_FILE");
    QString rejected;
    for (const char *region : {"JP", "KR", "SC", "TC", "HK"})
        rejected +=
            QStringLiteral("    <pattern><patelt name=\"family\"><string>Noto Sans Mono CJK "
                           "%1</string></patelt></pattern>\n")
                .arg(QLatin1String(region));
    const QByteArray contents =
        (QStringLiteral("<?xml version=\"1.0\"?>\n"
                        "<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
                        "<fontconfig>\n"
                        "  <include ignore_missing=\"yes\">%1</include>\n"
                        "  <selectfont><rejectfont>\n%2  </rejectfont></selectfont>\n"
                        "</fontconfig>\n")
             .arg(base.toHtmlEscaped(), rejected))
            .toUtf8();
    const QString fileName = directory + QStringLiteral("/office-fonts.conf");
    QFile existing(fileName);
    if (existing.open(QIODevice::ReadOnly) && existing.readAll() == contents)
        return;
    existing.close();
    if (!QDir().mkpath(directory))
        throw Failure(QStringLiteral("The folder %1 could not be made.").arg(directory));
    writeFile(fileName, contents);
}

void OfficeProfile::seed(const QString &directory, const QString &programDir)
{
    const QString user = directory + QStringLiteral("/user");
    if (QFileInfo::exists(user + QStringLiteral("/registrymodifications.xcu")))
        return; // set up by an earlier run; the office keeps it up to date itself
    if (!QDir().mkpath(user + QStringLiteral("/extensions")))
        throw Failure(QStringLiteral("The folder %1 could not be made.").arg(user));

    // The build the profile belongs to: without it the office's first start clears its
    // extension cache and exits to be started again.
    const QString build = readSetting(programDir + QStringLiteral("/versionrc"), "buildid");
    if (!build.isEmpty())
        writeFile(user + QStringLiteral("/extensions/buildid"), build.toUtf8());

    QString settings;
    // The version last run: otherwise each start takes the first-start path of a new version.
    const QString product = readSetting(programDir + QStringLiteral("/bootstraprc"), "ProductKey");
    const QString version = product.section(QLatin1Char(' '), -1);
    if (!version.isEmpty())
        settings += setting("/org.openoffice.Setup/Product", "ooSetupLastVersion", version);
    if (!build.isEmpty())
        settings += setting("/org.openoffice.Setup/Office", "LastCompatibilityCheckID", build);
    settings += setting("/org.openoffice.Setup/Office", "ooSetupInstCompleted", "true");
    settings += setting("/org.openoffice.Office.Common/Misc", "FirstRun", "false");
    settings += setting("/org.openoffice.Office.Common/Misc", "ShowTipOfTheDay", "false");
    // No lock files beside the documents we open.
    settings += setting("/org.openoffice.Office.Common/Misc", "UseLocking", "false");
    settings += setting("/org.openoffice.Office.Common/Misc", "UseOpenCL", "false");
    settings += setting("/org.openoffice.Office.Common/Misc", "CollectUsageInformation", "false");
    // Nothing in the background: no spelling, no recovery copies, no list of recent files.
    settings += setting("/org.openoffice.Office.Linguistic/SpellChecking", "IsSpellAuto", "false");
    settings += setting("/org.openoffice.Office.Recovery/AutoSave", "Enabled", "false");
    settings += setting("/org.openoffice.Office.Recovery/RecoveryInfo", "Enabled", "false");
    settings += setting("/org.openoffice.Office.Common/History", "PickListSize", "0");
    settings += setting("/org.openoffice.Office.Common/Save/Document", "CreateBackup", "false");
    writeFile(user + QStringLiteral("/registrymodifications.xcu"),
              (QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                              "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" "
                              "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
                              "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n") +
               settings + QStringLiteral("</oor:items>\n"))
                  .toUtf8());
}
