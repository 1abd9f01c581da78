#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

class QProcess;
class QTemporaryDir;

// File permissions never stop root. What a user meets in a folder they may not write is seen by
// running this test program again as the user "nobody": the child starts with the given
// arguments, its main() does the one thing asked and prints the outcome.
//
// Making files of another user, becoming them and mounting need root. A case that does so
// begins with AS_ROOT_CASE(): as root (CI, a fresh machine) it runs at once; run by a user, the
// same case (function and data row) runs again in a child of this program that is root of a
// user namespace of its own, with the user's subordinate ids (/etc/subuid, newuidmap) mapped,
// so that "nobody" is a real other user there and a mount is the child's alone. Where the
// machine allows no such namespace (inside a chroot, or without subordinate ids), the child runs
// as root through sudo, when sudo lets the user without asking (sudo -n), with a home, cache and
// runtime folder of its own; where neither, the case is skipped with the reason.
namespace OtherUser {

constexpr unsigned Id = 65534; // nobody / nogroup

struct Outcome
{
    bool finished = false; // started, dropped to the other user and exited with 0
    int exitCode = -1;
    QByteArray output; // standard output
    QByteArray errors; // standard error
};

Outcome runThisProgram(const QStringList &arguments);
// Starts this test program as the other user, as runThisProgram does, without waiting for it:
// the copy it runs from is in place, which must outlive the child. False when it cannot start.
bool startThisProgram(QProcess &child, QTemporaryDir &place, const QStringList &arguments);

// Makes a folder of the test that the other user may enter and read but not write, and a file
// in it that the other user owns, with the given mode. False when the system refuses.
bool openForReading(const QString &folder);
bool giveFile(const QString &path, unsigned mode);

// How the current case went when it needed root.
struct RootCase
{
    enum Where { Here, Passed, Failed, Skipped } where = Here;
    QString report; // the child's output when it failed; why, when skipped
};
RootCase runCaseAsRoot();
// In a case run as root through sudo for a user: the case's own folder, for what a test would
// keep in the build tree (office profiles); else empty.
QString rootCaseFolder();

} // namespace OtherUser

// Runs the rest of the current case here when this process is root; else reports the case as
// it went in the child (see above) and returns.
#define AS_ROOT_CASE()                                                                             \
    do {                                                                                           \
        const OtherUser::RootCase rootCase = OtherUser::runCaseAsRoot();                           \
        if (rootCase.where == OtherUser::RootCase::Skipped)                                        \
            QSKIP(qPrintable(rootCase.report));                                                    \
        if (rootCase.where != OtherUser::RootCase::Here) {                                         \
            QVERIFY2(rootCase.where == OtherUser::RootCase::Passed, qPrintable(rootCase.report));  \
            return;                                                                                \
        }                                                                                          \
    } while (false)
