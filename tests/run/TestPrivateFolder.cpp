#include "labels/WorkingFiles.h"
#include "platform/Failure.h"
#include "preview/Form2.h"
#include "shell/Form1.h"
#include "tests/support/OtherUser.h"
#include "tests/support/ScriptedPrompter.h"
#include "tests/support/TestContext.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <utility>
#include <vector>

#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The folders of /tmp that hold the build and source trees, when they are there (a clone under
// /tmp, say): the children must still reach their programs, libraries and office profiles.
QStringList checkoutInTmp()
{
    QStringList tops;
    for (const char *tree : {CORVENNA_BUILD_DIR, CORVENNA_SOURCE_DIR}) {
        const QString path = QFileInfo(QString::fromUtf8(tree)).canonicalFilePath();
        const QString tmp = QFileInfo(QStringLiteral("/tmp")).canonicalFilePath();
        if (path.startsWith(tmp + QLatin1Char('/'))) {
            const QString top =
                tmp + QLatin1Char('/') + path.mid(tmp.size() + 1).section('/', 0, 0);
            if (!tops.contains(top))
                tops << top;
        }
    }
    return tops;
}

// What the program sees as /tmp is a folder of the test's own: each case sets up /tmp as it
// needs without touching the machine's, and what the program leaves there is seen afterwards.
// The children run in a mount namespace of their own where that folder is bound over /tmp, with
// the checkout, where it lies in /tmp, bound at its own place in it.
// The places are made in the build tree, never in the machine's /tmp: one that a killed run
// leaves (its folders of another user may be beyond the user to remove) is not left there, and
// the next run removes it.
const QString Places = QStringLiteral(CORVENNA_BUILD_DIR "/tests/private-folder-places");

struct Place
{
    QTemporaryDir dir{Places + QStringLiteral("/place-XXXXXX")};
    QString tmp; // the child's /tmp, as the test sees it
    QStringList checkout = checkoutInTmp();

    bool make()
    {
        tmp = dir.filePath(QStringLiteral("tmp"));
        if (!dir.isValid() || !QDir().mkdir(tmp) ||
            ::chmod(QFile::encodeName(tmp).constData(), 01777) != 0 ||
            !QDir().mkdir(tmp + QStringLiteral("/config")))
            return false;
        for (const QString &top : checkout)
            if (!QDir().mkdir(tmp + top.mid(top.lastIndexOf(QLatin1Char('/')))))
                return false;
        return true;
    }
    // A path the child names, as the test sees it.
    QString seen(const QString &childPath) const
    {
        return childPath == QLatin1String("/tmp") || childPath.startsWith(QLatin1String("/tmp/"))
                   ? tmp + childPath.mid(4)
                   : QString();
    }
    // Every path under /tmp, as the child would name it.
    QStringList contents() const
    {
        QStringList paths;
        QDirIterator entries(tmp,
                             QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                             QDirIterator::Subdirectories);
        while (entries.hasNext())
            paths << QStringLiteral("/tmp") + entries.next().mid(tmp.size());
        paths.sort();
        return paths;
    }
    // The contents after a run with XDG_RUNTIME_DIR set to runtime, less what Qt and the office
    // keep there, which is theirs: the runtime folder Qt makes itself (a missing one it is given,
    // else /tmp/runtime-<user>) and the office's settings cache in the runtime folder.
    QStringList leftOver(const QStringList &before, const QString &runtime) const
    {
        QStringList theirs{QStringLiteral("/tmp/runtime-") +
                           QString::fromLocal8Bit(::getpwuid(::geteuid())->pw_name)};
        QString madeByQt;
        if (!runtime.isEmpty()) {
            // The runtime folder as the child named it, from /tmp, through links.
            const QString given = QDir::cleanPath(
                runtime.startsWith(QLatin1Char('/')) ? runtime : QStringLiteral("/tmp/") + runtime);
            const QString real = QFileInfo(seen(given)).canonicalFilePath();
            const QString top = QFileInfo(tmp).canonicalFilePath();
            if (!real.isEmpty())
                theirs << QStringLiteral("/tmp") + real.mid(top.size()) + QStringLiteral("/dconf");
            if (!before.contains(given))
                madeByQt = given;
        }
        QStringList after = contents();
        after.removeIf([&](const QString &path) {
            return path == madeByQt ||
                   std::any_of(theirs.begin(), theirs.end(), [&](const QString &place) {
                       return path == place || path.startsWith(place + QLatin1Char('/'));
                   });
        });
        return after;
    }
};

bool makeFolder(const QString &path, unsigned mode, bool otherUser = false)
{
    const QByteArray native = QFile::encodeName(path);
    return QDir().mkpath(path) && (!otherUser || OtherUser::giveFile(path, mode)) &&
           ::chmod(native.constData(), mode) == 0;
}

struct Status
{
    bool exists = false;
    unsigned owner = 0;
    unsigned mode = 0;
    bool isLink = false;
};

Status statusOf(const QString &path)
{
    struct stat status;
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return {};
    return {true, status.st_uid, status.st_mode & 07777, S_ISLNK(status.st_mode)};
}

// Starts program in the place's namespace with environment, /tmp its working folder; a folder
// the child names in readOnly is made read-only there.
bool startInPlace(QProcess &child, const Place &place, const QString &program,
                  const QStringList &arguments, const QProcessEnvironment &environment,
                  const QString &readOnly = QString())
{
    child.setProcessEnvironment(environment);
    const QByteArray tmp = QFile::encodeName(place.tmp);
    const QByteArray locked = QFile::encodeName(readOnly);
    // The checkout's folders, and where they go in the child's /tmp.
    std::vector<std::pair<QByteArray, QByteArray>> checkout;
    for (const QString &top : place.checkout)
        checkout.emplace_back(QFile::encodeName(top),
                              tmp + QFile::encodeName(top.mid(top.lastIndexOf(QLatin1Char('/')))));
    child.setChildProcessModifier([tmp, locked, checkout] {
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            ::_exit(125);
        for (const auto &[from, to] : checkout)
            if (::mount(from.constData(), to.constData(), nullptr, MS_BIND | MS_REC, nullptr) != 0)
                ::_exit(125);
        if (::mount(tmp.constData(), "/tmp", nullptr, MS_BIND | MS_REC, nullptr) != 0)
            ::_exit(125);
        if (!locked.isEmpty() &&
            (::mount(locked.constData(), locked.constData(), nullptr, MS_BIND, nullptr) != 0 ||
             ::mount(nullptr, locked.constData(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY,
                     nullptr) != 0))
            ::_exit(125);
        if (::chdir("/tmp") != 0)
            ::_exit(125);
    });
    child.start(program, arguments);
    return child.waitForStarted();
}

QProcessEnvironment childEnvironment(const QString &runtime)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("TEMP"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QStringLiteral("/tmp/config"));
    // Office profiles of the children's own: a child's offices keep their sockets in its own
    // /tmp, so a profile it took from the cache the other tests share would hide from them the
    // socket a killed office left there in the machine's /tmp.
    environment.insert(
        QStringLiteral("XDG_CACHE_HOME"),
        qEnvironmentVariable("XDG_CACHE_HOME", QStringLiteral(CORVENNA_BUILD_DIR "/tests/cache")) +
            QStringLiteral("/private-folder"));
    if (runtime.isNull())
        environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    else
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    return environment;
}

const QString OwnFolderInTmp = QStringLiteral("/tmp/corvenna-%1").arg(::geteuid());
const QRegularExpression
    FolderOfRun(QStringLiteral("^/tmp/corvenna-%1-[A-Za-z0-9]{6}$").arg(::geteuid()));

} // namespace

// The folder of the user's own that a press keeps its working files in when TEMP names none,
// whatever XDG_RUNTIME_DIR and /tmp hold: always the user's, mode 0700, and the press works.
// The cases that another user holds are made with a real other user.
class TestPrivateFolder : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void pressUsesAFolderOfTheUsersOwn_data();
    void pressUsesAFolderOfTheUsersOwn();
    void folderOfTheRunGoesWithTheProgram();
};

void TestPrivateFolder::initTestCase()
{
    // What an earlier run left; as a user, the cases' own runs as root remove what is not the
    // user's (see AS_ROOT_CASE).
    QVERIFY(QDir().mkpath(Places));
    for (const QString &left : QDir(Places).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        QDir(Places + QLatin1Char('/') + left).removeRecursively();
}

void TestPrivateFolder::pressUsesAFolderOfTheUsersOwn_data()
{
    QTest::addColumn<QString>("runtime"); // XDG_RUNTIME_DIR as the child gets it; null: unset
    QTest::addColumn<QString>("setUp");   // what the test makes before the child starts
    // Where the files go: "runtime" (its corvenna folder), "tmp" (/tmp/corvenna-<uid>) or "run"
    // (a folder made for the run alone).
    QTest::addColumn<QString>("expected");
    const auto row = [](const char *name, const QString &runtime, const char *setUp,
                        const char *expected) {
        QTest::newRow(name) << runtime << QString::fromLatin1(setUp)
                            << QString::fromLatin1(expected);
    };
    const QString unset;

    // The runtime folder: used only when it is the user's own, 0700, and can be written.
    row("runtime folder of the user's, 0700", "/tmp/run/own", "own runtime", "runtime");
    row("runtime folder with a trailing slash", "/tmp/run/own/", "own runtime", "runtime");
    row("runtime folder is /tmp itself", "/tmp", "", "tmp");
    row("runtime folder of another user (su without -)", "/tmp/run/other", "other runtime", "tmp");
    row("runtime folder open to others (0755)", "/tmp/run/open", "open runtime", "tmp");
    row("runtime folder cannot be written", "/tmp/run/readonly", "read-only runtime", "tmp");
    // Qt makes a missing runtime folder itself, the user's own and 0700, before any press.
    row("runtime folder missing, made by Qt", "/tmp/run/missing", "", "runtime made by Qt");
    row("runtime folder missing, cannot be made", "/tmp/run/readonly/missing", "read-only runtime",
        "tmp");
    row("runtime folder relative", "run/own", "own runtime", "tmp");
    row("runtime folder a link to one of the user's", "/tmp/run/link", "linked runtime", "tmp");
    row("runtime folder unset", unset, "", "tmp");

    // The folder in /tmp: the user's is used (and closed to others when they could only look
    // in); one that someone else holds gives way to a folder made for this run.
    row("/tmp folder already there", unset, "own tmp 0700", "tmp");
    row("/tmp folder of the user's open to reading (0755)", unset, "own tmp 0755", "tmp");
    row("/tmp folder of the user's open to writing (0777)", unset, "own tmp 0777", "run");
    row("/tmp folder of another user", unset, "other tmp 0700", "run");
    row("/tmp folder of another user, open to all (0777)", unset, "other tmp 0777", "run");
    row("/tmp folder a link to another user's folder", unset, "linked tmp", "run");
    row("/tmp folder a file of another user", unset, "file tmp", "run");
    row("runtime folder and /tmp folder of another user", "/tmp/run/other",
        "other runtime, other tmp 0700", "run");
}

void TestPrivateFolder::pressUsesAFolderOfTheUsersOwn()
{
    QFETCH(QString, runtime);
    QFETCH(QString, setUp);
    QFETCH(QString, expected);
    AS_ROOT_CASE(); // for the children's own /tmp, and for folders of another user

    Place place;
    QVERIFY(place.make());
    const QString run = place.tmp + QStringLiteral("/run");
    QString readOnly;
    QVERIFY(QDir().mkdir(run));
    if (setUp.contains(QLatin1String("own runtime")))
        QVERIFY(makeFolder(run + QStringLiteral("/own"), 0700));
    if (setUp.contains(QLatin1String("other runtime")))
        QVERIFY(makeFolder(run + QStringLiteral("/other"), 0700, true));
    if (setUp.contains(QLatin1String("open runtime")))
        QVERIFY(makeFolder(run + QStringLiteral("/open"), 0755));
    if (setUp.contains(QLatin1String("read-only runtime"))) {
        QVERIFY(makeFolder(run + QStringLiteral("/readonly"), 0700));
        readOnly = QStringLiteral("/tmp/run/readonly");
    }
    if (setUp.contains(QLatin1String("linked runtime"))) {
        QVERIFY(makeFolder(run + QStringLiteral("/target"), 0700));
        QVERIFY(QFile::link(QStringLiteral("target"), run + QStringLiteral("/link")));
    }
    const QString tmpFolder = place.seen(OwnFolderInTmp);
    if (setUp.contains(QLatin1String("own tmp")))
        QVERIFY(makeFolder(tmpFolder, setUp.right(4).toUInt(nullptr, 8)));
    if (setUp.contains(QLatin1String("other tmp")))
        QVERIFY(makeFolder(tmpFolder, setUp.right(4).toUInt(nullptr, 8), true));
    if (setUp.contains(QLatin1String("linked tmp"))) {
        QVERIFY(makeFolder(place.tmp + QStringLiteral("/elsewhere"), 0700, true));
        QVERIFY(QFile::link(QStringLiteral("elsewhere"), tmpFolder));
    }
    if (setUp.contains(QLatin1String("file tmp"))) {
        QFile file(tmpFolder);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QVERIFY(OtherUser::giveFile(tmpFolder, 0600));
    }
    const Status tmpBefore = statusOf(tmpFolder);
    const QStringList before = place.contents();

    QProcess child;
    QVERIFY(startInPlace(child, place, QCoreApplication::applicationFilePath(),
                         {QStringLiteral("--press")}, childEnvironment(runtime), readOnly));
    QVERIFY(child.waitForFinished(180000));
    const QString output = QString::fromUtf8(child.readAllStandardOutput());
    // 125: the child could not make its own /tmp (the test runs as root, which may mount).
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
             qPrintable(QStringLiteral("%1 %2\n")
                            .arg(child.exitStatus() == QProcess::NormalExit
                                     ? QStringLiteral("exit code")
                                     : QStringLiteral("crashed, signal"))
                            .arg(child.exitCode()) +
                        output + QString::fromUtf8(child.readAllStandardError())));

    // The child says where the press put its files and how that folder was while it ran.
    const QRegularExpressionMatch said =
        QRegularExpression(QStringLiteral("^folder (.*) owner (\\d+) mode ([0-7]+) document "
                                          "(yes|no) reports (\\d+) preview (yes|no)$"),
                           QRegularExpression::MultilineOption)
            .match(output);
    QVERIFY2(said.hasMatch(), qPrintable(output));
    // The press's files go to this run's own folder (run-<pid>-<n>) inside the private one.
    const QRegularExpressionMatch ofRun =
        QRegularExpression(QStringLiteral("^(.*)/run-\\d+-\\d+$")).match(said.captured(1));
    QVERIFY2(ofRun.hasMatch(), qPrintable(said.captured(1)));
    const QString folder = ofRun.captured(1);
    if (expected == QLatin1String("runtime"))
        QCOMPARE(folder, QStringLiteral("/tmp/run/own/corvenna"));
    else if (expected == QLatin1String("runtime made by Qt"))
        QCOMPARE(folder, QStringLiteral("/tmp/run/missing/corvenna"));
    else if (expected == QLatin1String("tmp"))
        QCOMPARE(folder, OwnFolderInTmp);
    else
        QVERIFY2(FolderOfRun.match(folder).hasMatch(), qPrintable(folder));
    QCOMPARE(said.captured(2).toUInt(), ::geteuid());
    QCOMPARE(said.captured(3), QStringLiteral("700"));
    QCOMPARE(said.captured(4), QStringLiteral("yes"));
    QCOMPARE(said.captured(5), QStringLiteral("0"));
    QCOMPARE(said.captured(6), QStringLiteral("yes"));

    // What someone else holds is left as it was; the folder made for the run went with it;
    // nothing else is left in /tmp.
    const Status tmpAfter = statusOf(tmpFolder);
    if (expected == QLatin1String("run")) {
        QCOMPARE(tmpAfter.exists, tmpBefore.exists);
        QCOMPARE(tmpAfter.owner, tmpBefore.owner);
        QCOMPARE(tmpAfter.mode, tmpBefore.mode);
        QCOMPARE(tmpAfter.isLink, tmpBefore.isLink);
        QVERIFY(!QFileInfo::exists(place.seen(folder)));
    }
    if (setUp.contains(QLatin1String("own tmp")))
        QCOMPARE(tmpAfter.mode, expected == QLatin1String("tmp") ? 0700u : tmpBefore.mode);
    // The user's own folder stays for the next run, empty.
    QStringList after = place.leftOver(before, runtime);
    if (expected != QLatin1String("run") && !before.contains(folder))
        after.removeOne(folder);
    QCOMPARE(after.join(QLatin1Char('\n')), before.join(QLatin1Char('\n')));
}

void TestPrivateFolder::folderOfTheRunGoesWithTheProgram()
{
    // The program itself, ended as a desktop logout ends it, while its offices kept ready run
    // on profiles in the folder made for the run (the cache cannot be written).
    AS_ROOT_CASE(); // for the program's own /tmp, and a folder of another user there
    Place place;
    QVERIFY(place.make());
    QVERIFY(makeFolder(place.seen(OwnFolderInTmp), 0700, true));
    QFile cache(place.tmp + QStringLiteral("/cache"));
    QVERIFY(cache.open(QIODevice::WriteOnly));
    cache.close();
    QVERIFY(makeFolder(place.tmp + QStringLiteral("/bin"), 0755));
    QFile browser(place.tmp + QStringLiteral("/bin/xdg-open"));
    QVERIFY(browser.open(QIODevice::WriteOnly));
    browser.write("#!/bin/sh\nexit 0\n");
    browser.close();
    QVERIFY(::chmod(QFile::encodeName(browser.fileName()).constData(), 0755) == 0);
    const QStringList before = place.contents();

    QProcessEnvironment environment = childEnvironment(QString());
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), QStringLiteral("/tmp/cache"));
    environment.insert(QStringLiteral("PATH"),
                       QStringLiteral("/tmp/bin:") + environment.value(QStringLiteral("PATH")));
    QProcess program;
    QVERIFY(startInPlace(program, place, QStringLiteral(CORVENNA_BUILD_DIR "/corvenna"), {},
                         environment));
    // The offices' profiles appear in the folder made for the run.
    QString folder;
    const auto profilesInFolderOfRun = [&] {
        for (const QString &path : place.contents())
            if (FolderOfRun.match(path).hasMatch() &&
                !QDir(place.seen(path) + QStringLiteral("/office"))
                     .entryList({QStringLiteral("profile-*")}, QDir::Dirs)
                     .isEmpty()) {
                folder = path;
                return true;
            }
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(profilesInFolderOfRun(), 120000);
    QCOMPARE(statusOf(place.seen(folder)).mode, 0700u);
    QCOMPARE(statusOf(place.seen(folder)).owner, ::geteuid());

    ::kill(pid_t(program.processId()), SIGTERM);
    QVERIFY(program.waitForFinished(60000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QVERIFY2(program.exitCode() == 0, program.readAllStandardError().constData());
    QVERIFY(!QFileInfo::exists(place.seen(folder)));
    QCOMPARE(place.leftOver(before, QString()).join(QLatin1Char('\n')),
             before.join(QLatin1Char('\n')));
}

// The child of pressUsesAFolderOfTheUsersOwn: one press with TEMP unset, then the preview closed
// and main returned from, as the tests' programs end.
static int press(int argc, char **argv)
{
    QApplication app(argc, argv);
    ScriptedPrompter prompter;
    ProgramContext context = testContext(&prompter);
    Form1 window(context);
    window.show();
    QTest::mouseClick(window.findChild<QPushButton *>(QStringLiteral("PushButton6")),
                      Qt::LeftButton);
    QString folder;
    try {
        folder = WorkingFiles::temporaryFolder();
    } catch (const Failure &failure) {
        folder = failure.description();
    }
    Form2 *preview = window.previewWindow();
    const bool document = preview && QFileInfo(preview->mWordFile).path() == folder &&
                          QFileInfo::exists(preview->mWordFile);
    const Status status = statusOf(folder);
    std::printf("folder %s owner %u mode %o document %s reports %d preview %s\n",
                qPrintable(folder), status.owner, status.mode, document ? "yes" : "no",
                int(prompter.boxes.size()), preview && preview->isVisible() ? "yes" : "no");
    for (const QString &text : prompter.texts())
        std::printf("report: %s\n", qPrintable(text));
    std::fflush(stdout);
    if (preview)
        preview->close(); // leaving the preview deletes the document
    return 0;
}

int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--press") == 0)
        return press(1, argv);
    QApplication app(argc, argv);
    TestPrivateFolder test;
    return QTest::qExec(&test, argc, argv);
}

#include "TestPrivateFolder.moc"
