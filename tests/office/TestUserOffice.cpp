#include "platform/office/ListeningSockets.h"
#include "platform/office/WordApplication.h"
#include "tests/office/OfficeProcesses.h"
#include "tests/office/OfficeTestSetup.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <QFile>

#include <unistd.h>

// A LibreOffice that the user has open, with the user's own profile and the pipe the office
// itself names: our sessions come and go beside it and leave it running.
class TestUserOffice : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { OfficeTestSetup::useTestProfiles(); }
    void sessionsLeaveTheUsersOfficeAlone();
};

void TestUserOffice::sessionsLeaveTheUsersOfficeAlone()
{
    QTemporaryDir home;
    const OfficeInstallation installation = OfficeTestSetup::installation();
    const QString pipe =
        QStringLiteral("users_own_office_%1").arg(QCoreApplication::applicationPid());
    const QString socket = QStringLiteral("/tmp/OSL_PIPE_%1_%2").arg(::getuid()).arg(pipe);
    QProcess user;
    // The user's own office keeps its scratch files in its home here, not in the shared /tmp.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), home.path());
    user.setProcessEnvironment(environment);
    user.setProgram(installation.programDir + QStringLiteral("/soffice.bin"));
    user.setArguments({QStringLiteral("--headless"), QStringLiteral("--norestore"),
                       QStringLiteral("-env:UserInstallation=file://") + home.path(),
                       QStringLiteral("--accept=pipe,name=") + pipe + QStringLiteral(";urp;")});
    // A fresh profile makes the office exit once to be started again, as its own script does.
    for (int start = 0; start < 3 && !QFile::exists(socket); ++start) {
        user.start();
        QVERIFY(user.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(socket) || user.state() != QProcess::Running, 60000);
    }
    QVERIFY2(QFile::exists(socket), "the user's office did not start");
    const pid_t users = pid_t(user.processId());

    for (int i = 0; i < 2; ++i) {
        auto word = WordApplication::create(installation);
        QVERIFY(OfficeProcesses::onlyChildOffice() != users);
        word->quit();
    }
    // The program's way out ends every office of its own at once, and no other.
    auto left = WordApplication::create(installation);
    WordApplication::endAllSessions();
    left.reset();

    QVERIFY2(OfficeProcesses::running(users), "the user's office was ended");
    QVERIFY(QFile::exists(socket));
    // Ended as a user might end it, with its sockets (our pipe and its own) removed after.
    const std::vector<std::string> sockets = ListeningSockets::of(users);
    user.kill();
    user.waitForFinished(10000);
    for (const std::string &held : sockets)
        QFile::remove(QString::fromStdString(held));
}

QTEST_GUILESS_MAIN(TestUserOffice)
#include "TestUserOffice.moc"
