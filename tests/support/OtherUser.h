#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The suite runs as root, whom file permissions never stop. What a user meets in a folder they
// may not write is seen by running this test program again as the user "nobody": the child
// starts with the given arguments, its main() does the one thing asked and prints the outcome.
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

// Makes a folder of the test that the other user may enter and read but not write, and a file
// in it that the other user owns, with the given mode. False when the system refuses.
bool openForReading(const QString &folder);
bool giveFile(const QString &path, unsigned mode);

} // namespace OtherUser
