/*
 * Checks which paths WorkingFiles hands out under different environments: TEMP used exactly as
 * given, or, without it, a per-process folder inside a private one under XDG_RUNTIME_DIR or /tmp.
 * Qt Test calls init before and cleanup after each test row, so every row starts with an emptied
 * runtime folder and leaves the environment and current folder as it found them. The rows then set
 * variables or prepare a folder, call WorkingFiles and compare both the returned path and what is
 * on disk. Refusals arrive as Failure exceptions, which some tests turn into a failed row and
 * others expect.
 */
#include "labels/WorkingFiles.h"
#include "platform/Failure.h"
#include "platform/ProcessFolder.h"
#include "tests/support/OtherUser.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct SavedVariable
{
    // Kept apart from the value because qgetenv gives an empty array both for an unset variable
    // and for one set to nothing, and restore must bring back the right one of the two.
    QByteArray name;
    bool set = false;
    QByteArray value;

    void restore() const
    {
        if (set)
            qputenv(name.constData(), value);
        else
            qunsetenv(name.constData());
    }
};

SavedVariable save(const char *name)
{
    return {name, qEnvironmentVariableIsSet(name), qgetenv(name)};
}

// Uses lstat, so a symbolic link is reported itself and not its target; on Linux a link's own mode
// reads 0777. The mask 07777 keeps the set-id and sticky bits, so a comparison with 0700 fails if
// one of those is set too. A path that cannot be examined gives -1, which equals no mode.
int permissions(const QString &path)
{
    struct stat status;
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return -1;
    return static_cast<int>(status.st_mode & 07777);
}

// This program's own folder in a private folder: two programs running at once never share their
// working files there.
QString ownFolderIn(const QString &privateFolder)
{
    // Named for the process and its pid namespace, which another container's program with the
    // same pid does not share.
    struct stat space;
    // stat follows this link to the namespace itself, whose inode number identifies it. With pid
    // 4321 and inode 4026531836 the result ends in /run-4321-4026531836. On failure the text
    // returned is no real path, so the comparisons that use it fail.
    if (::stat("/proc/self/ns/pid", &space) != 0)
        return QStringLiteral("(no pid namespace)");
    return privateFolder + QStringLiteral("/run-%1-%2").arg(::getpid()).arg(quint64(space.st_ino));
}

// All four calls, each of which must refuse a folder it cannot trust.
const QList<QPair<const char *, std::function<QString()>>> kCalls = {
    {"temporaryFolder", [] { return WorkingFiles::temporaryFolder(); }},
    {"templatePath", [] { return WorkingFiles::templatePath(); }},
    {"documentPath", [] { return WorkingFiles::documentPath(QStringLiteral("wrenly12345678")); }},
    {"picturePath", [] { return WorkingFiles::picturePath(); }},
};

} // namespace

// Where the template, the filled document and the preview picture go: TEMP as it is, or a
// folder of the user's own that nobody else can reach.
class TestWorkingFiles : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void pathsAreTempAndName_data();
    void pathsAreTempAndName();
    void tempIsReadAfresh();
    void privateFolderIsCreated_data();
    void privateFolderIsCreated();
    void existingPrivateFolderIsKept();
    void untrustedFolderIsRefused_data();
    void untrustedFolderIsRefused();
    void withoutRuntimeFolderUsesOneOfTmp_data();
    void withoutRuntimeFolderUsesOneOfTmp();

private:
    QList<SavedVariable> mSaved;
    QString mCurrentFolder;
    // Lives as long as the test object, so its path is the same for every row and init has to
    // empty it each time.
    QTemporaryDir mRuntime;
};

void TestWorkingFiles::init()
{
    // Must come before anything below changes the variables; otherwise cleanup would restore the
    // test's own values.
    mSaved = {save("TEMP"), save("XDG_RUNTIME_DIR")};
    mCurrentFolder = QDir::currentPath();
    QVERIFY(mRuntime.isValid());
    // Removes what an earlier row left, such as a corvenna folder with wrong permissions, then
    // makes the same path again. The mode is set separately because mkpath is subject to the
    // umask.
    QVERIFY(QDir(mRuntime.path()).removeRecursively());
    QVERIFY(QDir().mkpath(mRuntime.path()));
    // A runtime folder as a session makes it: the user's own, closed to others.
    QVERIFY(::chmod(QFile::encodeName(mRuntime.path()).constData(), 0700) == 0);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(mRuntime.path()));
}

void TestWorkingFiles::cleanup()
{
    for (const SavedVariable &variable : mSaved)
        variable.restore();
    // One row moves into the runtime folder, which the next init deletes; staying there would
    // leave later rows without a valid current folder.
    QDir::setCurrent(mCurrentFolder);
}

void TestWorkingFiles::pathsAreTempAndName_data()
{
    QTest::addColumn<QString>("temp");
    QTest::newRow("absolute") << "/var/tmp/labels";
    // The name is joined with a slash of its own, so this row expects
    // /var/tmp/labels//template.dot.
    QTest::newRow("trailing slash kept") << "/var/tmp/labels/";
    QTest::newRow("relative") << "work";
    QTest::newRow("blanks and accents") << QString::fromUtf8("/home/zoë/My Temp");
    QTest::newRow("missing folder") << "/no/such/folder";
}

void TestWorkingFiles::pathsAreTempAndName()
{
    // A refusal fails this test instead of ending the whole run.
    try {
        QFETCH(QString, temp);
        qputenv("TEMP", QFile::encodeName(temp));
        QCOMPARE(WorkingFiles::temporaryFolder(), temp);
        QCOMPARE(WorkingFiles::templatePath(), temp + "/template.dot");
        QCOMPARE(WorkingFiles::documentPath(QStringLiteral("wrenly12345678")),
                 temp + "/wrenly12345678.doc");
        QCOMPARE(WorkingFiles::picturePath(), temp + "/temp.bmp");
        // TEMP is the user's choice: it is neither created nor checked.
        if (temp.startsWith(QLatin1String("/no/")))
            QVERIFY(!QFileInfo::exists(temp));
        // With TEMP set, the private folder must not even be created as a side effect.
        QVERIFY(!QFileInfo::exists(mRuntime.filePath(QStringLiteral("corvenna"))));
    } catch (const Failure &failure) {
        QFAIL(failure.what());
    }
}

void TestWorkingFiles::tempIsReadAfresh()
{
    // A refusal fails this test instead of ending the whole run.
    try {
        qputenv("TEMP", "/first");
        QCOMPARE(WorkingFiles::templatePath(), QStringLiteral("/first/template.dot"));
        // A value remembered from the first call would still give /first here.
        qputenv("TEMP", "/second");
        QCOMPARE(WorkingFiles::templatePath(), QStringLiteral("/second/template.dot"));
        qunsetenv("TEMP");
        QCOMPARE(WorkingFiles::templatePath(),
                 ownFolderIn(mRuntime.filePath(QStringLiteral("corvenna"))) + "/template.dot");
        // Goes back to TEMP after the private folder has been used, so that choice must not stick
        // either.
        qputenv("TEMP", "/third");
        QCOMPARE(WorkingFiles::picturePath(), QStringLiteral("/third/temp.bmp"));
    } catch (const Failure &failure) {
        QFAIL(failure.what());
    }
}

void TestWorkingFiles::privateFolderIsCreated_data()
{
    QTest::addColumn<bool>("tempSet");
    QTest::newRow("TEMP unset") << false;
    // An empty TEMP counts as unset; taken literally it would give paths such as /template.dot in
    // the root folder.
    QTest::newRow("TEMP empty") << true;
}

void TestWorkingFiles::privateFolderIsCreated()
{
    // A refusal fails this test instead of ending the whole run.
    try {
        QFETCH(bool, tempSet);
        if (tempSet)
            qputenv("TEMP", "");
        else
            qunsetenv("TEMP");
        const QString folder = mRuntime.filePath(QStringLiteral("corvenna"));
        QVERIFY(!QFileInfo::exists(folder));

        const QString own = ownFolderIn(folder);
        QCOMPARE(WorkingFiles::temporaryFolder(), own);
        // Both levels are checked: the outer folder shared by the user's programs and the one for
        // this process inside it.
        for (const QString &made : {folder, own}) {
            QVERIFY(QFileInfo(made).isDir());
            QCOMPARE(permissions(made), 0700);
            QCOMPARE(QFileInfo(made).ownerId(), ::geteuid());
        }

        // Later calls find it and use it.
        QCOMPARE(WorkingFiles::templatePath(), own + "/template.dot");
        QCOMPARE(WorkingFiles::documentPath(QStringLiteral("wrenly98765432")),
                 own + "/wrenly98765432.doc");
        QCOMPARE(WorkingFiles::picturePath(), own + "/temp.bmp");
        // Checked again because the later calls found the folders already there and must not have
        // loosened them.
        QCOMPARE(permissions(folder), 0700);
        QCOMPARE(permissions(own), 0700);
    } catch (const Failure &failure) {
        QFAIL(failure.what());
    }
}

void TestWorkingFiles::existingPrivateFolderIsKept()
{
    // A refusal fails this test instead of ending the whole run.
    try {
        qunsetenv("TEMP");
        const QString folder = mRuntime.filePath(QStringLiteral("corvenna"));
        QVERIFY(QDir().mkdir(folder));
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0700) == 0);
        // A file already in the folder shows whether it was reused: deleting and recreating the
        // folder would lose it.
        QFile other(folder + "/kept.txt");
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.write("something of the user's");
        other.close();

        QCOMPARE(WorkingFiles::templatePath(), ownFolderIn(folder) + "/template.dot");
        QCOMPARE(permissions(folder), 0700);
        QVERIFY(other.open(QIODevice::ReadOnly));
        QCOMPARE(other.readAll(), QByteArray("something of the user's"));
    } catch (const Failure &failure) {
        QFAIL(failure.what());
    }
}

void TestWorkingFiles::untrustedFolderIsRefused_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("mode");
    // Each folder row up to 0720 grants at least one bit of 0077 to group or others, for example
    // 0701 & 0077 = 0001. The remaining rows grant none, so only the owner, the link or the file
    // type can cause the refusal.
    QTest::newRow("open to all (0777)") << "folder" << 0777;
    QTest::newRow("group may read (0750)") << "folder" << 0750;
    QTest::newRow("others may enter (0701)") << "folder" << 0701;
    QTest::newRow("others may read (0704)") << "folder" << 0704;
    QTest::newRow("group may write (0720)") << "folder" << 0720;
    QTest::newRow("owned by another user") << "foreign" << 0700;
    QTest::newRow("symbolic link to a private folder") << "link" << 0700;
    QTest::newRow("a file, not a folder") << "file" << 0600;
}

void TestWorkingFiles::untrustedFolderIsRefused()
{
    QFETCH(QString, kind);
    QFETCH(int, mode);
    if (kind == QLatin1String("foreign"))
        AS_ROOT_CASE(); // to give a folder to another user
    qunsetenv("TEMP");
    const QString folder = mRuntime.filePath(QStringLiteral("corvenna"));
    const QByteArray native = QFile::encodeName(folder);
    if (kind == QLatin1String("file")) {
        QFile file(folder);
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else if (kind == QLatin1String("link")) {
        const QString target = mRuntime.filePath(QStringLiteral("elsewhere"));
        QVERIFY(QDir().mkdir(target));
        QVERIFY(::chmod(QFile::encodeName(target).constData(), 0700) == 0);
        // The first argument is what the link points to, the second the link's own name. The
        // target is private and the user's own, so following the link would wrongly find nothing
        // amiss.
        QVERIFY(QFile::link(target, folder));
    } else {
        QVERIFY(QDir().mkdir(folder));
        if (kind == QLatin1String("foreign")) {
            const passwd *nobody = ::getpwnam("nobody");
            QVERIFY(nobody != nullptr);
            // If the tests ran as nobody, the folder would not belong to another user and the row
            // would prove nothing.
            QVERIFY(nobody->pw_uid != ::geteuid());
            QVERIFY(::chown(native.constData(), nobody->pw_uid, nobody->pw_gid) == 0);
        }
    }
    // chmod follows links and would change the target instead; the link row's mode is therefore
    // not applied.
    if (kind != QLatin1String("link"))
        QVERIFY(::chmod(native.constData(), static_cast<mode_t>(mode)) == 0);

    for (const auto &[name, call] : kCalls) {
        // The try is inside the loop so that one refusal leads on to the next call. All four meet
        // the same folder, so a call that repaired it would make a later one succeed and fail the
        // test.
        try {
            const QString path = call();
            QFAIL(qPrintable(QStringLiteral("%1 accepted %2").arg(QLatin1String(name), path)));
        } catch (const Failure &failure) {
            // The message must name the folder, so that the user can tell which one was refused.
            QVERIFY2(failure.description().contains(folder), failure.what());
        }
    }
    // Refusing changes nothing: the folder is not repaired, replaced or removed.
    QCOMPARE(permissions(folder) & 0777, kind == QLatin1String("link") ? 0777 : mode);
}

void TestWorkingFiles::withoutRuntimeFolderUsesOneOfTmp_data()
{
    QTest::addColumn<QString>("runtime");
    // A null string stands for unset, while the empty string in the next row is not null; the test
    // tells them apart with isNull.
    QTest::newRow("XDG_RUNTIME_DIR unset") << QString();
    QTest::newRow("XDG_RUNTIME_DIR empty") << "";
    QTest::newRow("XDG_RUNTIME_DIR missing") << "/no/such/runtime";
    QTest::newRow("XDG_RUNTIME_DIR a file") << "file";
    QTest::newRow("XDG_RUNTIME_DIR relative") << "relative";
}

void TestWorkingFiles::withoutRuntimeFolderUsesOneOfTmp()
{
    QFETCH(QString, runtime);
    qunsetenv("TEMP");
    if (runtime.isNull()) {
        qunsetenv("XDG_RUNTIME_DIR");
    } else if (runtime == QLatin1String("file")) {
        QFile file(mRuntime.filePath(QStringLiteral("not-a-folder")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(file.fileName()));
    } else if (runtime == QLatin1String("relative")) {
        // A relative folder that exists where the test runs: still not used.
        QVERIFY(QDir::setCurrent(mRuntime.path()));
        // Created in the new current folder, so the relative name does lead to an existing folder
        // and only its being relative can rule it out.
        QVERIFY(QDir().mkdir(QStringLiteral("relative")));
        qputenv("XDG_RUNTIME_DIR", "relative");
    } else {
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    }

    // This is the real /tmp, not a test folder: user id 1000 gives /tmp/corvenna-1000. Whether it
    // existed is noted before the call, so that a folder already there is not removed afterwards.
    const QString folder = QStringLiteral("/tmp/corvenna-%1").arg(::geteuid());
    const bool existed = QFileInfo::exists(folder);
    // Holds the returned path or, after a refusal, its description, so the final check can print
    // either.
    QString used;
    try {
        used = WorkingFiles::temporaryFolder();
    } catch (const Failure &failure) {
        used = failure.description();
    }
    // Stored rather than verified at once, because a failing QVERIFY returns immediately and would
    // skip the tidying of /tmp below.
    const bool ok = used == ownFolderIn(folder) && QFileInfo(folder).isDir() &&
                    permissions(folder) == 0700 && permissions(used) == 0700;
    // Leave /tmp as it was, whatever the outcome.
    ProcessFolder::removeOwn();
    // rmdir removes only an empty folder, so one that another running program has begun to use
    // stays.
    if (!existed)
        QDir().rmdir(folder);
    QVERIFY2(ok, qPrintable(used));
    // In the relative row this resolves inside the runtime folder, where a corvenna folder would
    // show that the relative value had been used.
    QVERIFY(!QFileInfo::exists(QStringLiteral("relative/corvenna")));
}

QTEST_GUILESS_MAIN(TestWorkingFiles)
#include "TestWorkingFiles.moc"
