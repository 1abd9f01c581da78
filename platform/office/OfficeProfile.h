#pragma once

#include <QString>

#include <memory>
#include <string>
#include <utility>
#include <vector>

// A private office profile (the office's "user installation"), so that no session touches the
// user's own. Profiles are numbered slots under $XDG_CACHE_HOME/corvenna/office/ (or, when that
// cannot be written or is not the user's alone, under the user's private folder, see
// PrivateFolder); this process holds each slot it takes with a lock for as long as it runs and
// lends it to one session at a time, and a later run reuses it, already set up, which makes the
// office start fast.
class OfficeProfile
{
public:
    // Lends a slot that no other session or process is using, setting it up when new.
    static std::shared_ptr<OfficeProfile> lend(const QString &programDir);
    // As lend, but only a slot of the cache folder: throws rather than reach for the private
    // folder (which a process that is about to execute another must not make).
    static std::shared_ptr<OfficeProfile> lendCached(const QString &programDir);
    // A profile of its own for one office, in a folder made fresh in the user's private folder
    // (so that nobody can know its name beforehand), removed when the profile is let go.
    static std::shared_ptr<OfficeProfile> lendFresh(const QString &programDir);
    // Takes over a slot of the cache that this process locked before it executed its present
    // program (the launcher's office runs on it), by the lock's descriptor; nullptr, and nothing
    // taken, when the descriptor is not an open lock file of that slot.
    static std::shared_ptr<OfficeProfile> adoptHeld(const QString &directory, int lockFd);
    // A copy of the slot's lock descriptor that survives executing another program, for that
    // program to adopt the slot with (see adoptHeld); -1 for a profile that is no slot.
    int inheritableLock() const;
    ~OfficeProfile(); // gives the slot back to this process
    // Keeps the slot from being lent again by this process (it stays locked).
    void retire();
    // The names the office may give its own single-instance pipe on this profile:
    // SingleOfficeIPC_ and the MD5 of the profile's URL as the office writes it (as UTF-16),
    // each byte in hexadecimal without a leading zero (and, should a version pad it, with one).
    // An office that is killed leaves its socket behind.
    std::vector<std::string> singleInstancePipes() const
    {
        return singleInstancePipesOf(mDirectory);
    }
    static std::vector<std::string> singleInstancePipesOf(const QString &directory);
    // The URL the office makes of a profile folder, which its single-instance pipe is named
    // after: links resolved, and every byte but letters, digits and -._~!$&'()*+,=:@/ escaped.
    static QString officeUrlOf(const QString &directory);

    OfficeProfile(const OfficeProfile &) = delete;
    OfficeProfile &operator=(const OfficeProfile &) = delete;

    const QString &directory() const { return mDirectory; }
    std::string url() const;
    // The font setup the office is to use (for FONTCONFIG_FILE): the system's, less the
    // monospaced CJK faces. The office reads every face of a font collection once for each
    // face it lists, and those five faces per collection cost a tenth of its start; text that
    // asks for them is shown in the proportional CJK faces instead.
    QString fontSetup() const;
    // Removes the scratch folder that the last office on this slot left, which its lending set
    // aside: called while the next office starts, by whoever waits for it.
    void removeScratchSetAside() const;
    static QString slotsFolder();
    // Removes the single-instance sockets that offices killed with their programs left on the
    // slots that no program holds now: those of the cache, and those of the private folder once
    // this process keeps profiles there.
    static void removeLeftOvers();

private:
    explicit OfficeProfile(QString directory) : mDirectory(std::move(directory)) {}
    static std::shared_ptr<OfficeProfile> lendFrom(const QString &folder,
                                                   const QString &programDir);
    static void seed(const QString &directory, const QString &programDir);
    static void writeFontSetup(const QString &directory);
    static void emptyScratch(const QString &directory);
    static void removeWhole(const QByteArray &path);
    static constexpr const char *scratchAside = "/tmp.set-aside";
    static void removeDeadSockets(const QString &directory);
    // Readies a seeded slot for an office's start: no dead socket on it, the font set-up written,
    // the last scratch folder set aside.
    static void readySlot(const QString &directory);

    QString mDirectory;
    bool mRetired = false;
    bool mFresh = false;
};
