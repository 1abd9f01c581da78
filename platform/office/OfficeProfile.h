#pragma once

#include <QString>

#include <memory>
#include <string>
#include <utility>

// A private office profile (the office's "user installation"), so that no session touches the
// user's own. Profiles are numbered slots under $XDG_CACHE_HOME/corvenna/office/ (or, when that
// cannot be written, under the user's private folder, see PrivateFolder); this process
// holds each slot it takes with a lock for as long as it runs and lends it to one session at a
// time, and a later run reuses it, already set up, which makes the office start fast.
class OfficeProfile
{
public:
    // Lends a slot that no other session or process is using, setting it up when new.
    static std::shared_ptr<OfficeProfile> lend(const QString &programDir);
    ~OfficeProfile(); // gives the slot back to this process
    // Keeps the slot from being lent again by this process (it stays locked).
    void retire();
    // The name of the office's own single-instance pipe on this profile: SingleOfficeIPC_ and
    // the MD5 of the profile's URL (as UTF-16), each byte in hexadecimal without leading zero.
    // An office that is killed leaves its socket behind.
    std::string singleInstancePipe() const { return singleInstancePipeOf(mDirectory); }

    OfficeProfile(const OfficeProfile &) = delete;
    OfficeProfile &operator=(const OfficeProfile &) = delete;

    const QString &directory() const { return mDirectory; }
    std::string url() const;
    // The font setup the office is to use (for FONTCONFIG_FILE): the system's, less the
    // monospaced CJK faces. The office reads every face of a font collection once for each
    // face it lists, and those five faces per collection cost a tenth of its start; text that
    // asks for them is shown in the proportional CJK faces instead.
    QString fontSetup() const;
    static QString slotsFolder();
    // Removes the single-instance sockets that offices killed with their programs left on the
    // slots that no program holds now.
    static void removeLeftOvers();

private:
    explicit OfficeProfile(QString directory) : mDirectory(std::move(directory)) {}
    static std::shared_ptr<OfficeProfile> lendFrom(const QString &folder,
                                                   const QString &programDir);
    static void seed(const QString &directory, const QString &programDir);
    static void writeFontSetup(const QString &directory);
    static std::string singleInstancePipeOf(const QString &directory);

    QString mDirectory;
    bool mRetired = false;
};
