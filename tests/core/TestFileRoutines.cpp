/*
 * Exercises the existence check, the write-if-absent and the two deletes on real files, so results
 * are judged by what the disk holds afterwards. Each test builds its own files in a temporary
 * folder made new for it. The program is also its own helper: one test starts it again as another
 * user with a special option, which main handles before any test machinery is set up.
 */
#include "core/FileRoutines.h"
#include "platform/Failure.h"
#include "tests/support/OtherUser.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

using namespace FileRoutines;

// The program's own file handling, on real files in a temporary folder.
class TestFileRoutines : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        // QtTest calls this before every test and every data row, so the fixed names used below
        // never meet leftovers; replacing the pointer also removes the previous folder.
        mDir = std::make_unique<QTemporaryDir>();
        QVERIFY(mDir->isValid());
    }
    void fileExists_data();
    void fileExists();
    void writeCreatesExactBytes_data();
    void writeCreatesExactBytes();
    void writeLeavesExistingPathAlone();
    void writeNeverFollowsAPlantedLink();
    void writeFailureIsRaisedWithSystemText();
    void routinesLetPendingEventsRun();
    void deleteQuietly();
    void forceDeleteRemovesReadOnlyFile();
    void whatCannotBeDeletedStays();
    void failedDeleteLeavesTheFileAsItWas_data();
    void failedDeleteLeavesTheFileAsItWas();

private:
    QString path(const QString &name) const { return mDir->filePath(name); }
    std::unique_ptr<QTemporaryDir> mDir;
};

void TestFileRoutines::fileExists_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("exists");
    QTest::newRow("file") << "present.txt" << true;
    QTest::newRow("folder") << "folder" << true;
    QTest::newRow("missing") << "absent.txt" << false;
    QTest::newRow("empty path") << "" << false;
    // The part before the NUL differs from the whole name, so a check that passed the name on as a
    // C string would look for a cut-off path.
    QTest::newRow("NUL in the name") << QString("pre") + QChar(0) + "sent.txt" << false;
    QTest::newRow("dangling link") << "dangling" << false;
}

void TestFileRoutines::fileExists()
{
    QFETCH(QString, name);
    QFETCH(bool, exists);
    QFile present(path("present.txt"));
    QVERIFY(present.open(QIODevice::WriteOnly));
    present.close();
    QVERIFY(QDir(mDir->path()).mkpath("folder"));
    // The link itself is present but its target never is, so the answer must be about the target.
    QFile::link(path("nowhere"), path("dangling"));
    // An empty name must not go through path(), which would give the temporary folder itself, and
    // that exists.
    QCOMPARE(FileExists(name.isEmpty() ? QString() : path(name)), exists);
}

void TestFileRoutines::writeCreatesExactBytes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty") << QByteArray();
    // The length is given because the literal holds NULs: without it the array would end after
    // four bytes. The CR LF inside would show up any newline translation.
    QTest::newRow("binary with NULs") << QByteArray("\xd0\xcf\x11\xe0\0\0\r\n\x1a\xff", 10);
    // The odd 17 bytes make the size no multiple of a power-of-two block, so a lost last partial
    // block is noticed.
    QByteArray large(3 * 1024 * 1024 + 17, '\0');
    // The pattern repeats every 251 bytes, which does not line up with such blocks either, so
    // blocks swapped or written twice change the content. For example, byte 9 is 279 % 251 = 28.
    for (qsizetype i = 0; i < large.size(); ++i)
        large[i] = char(i * 31 % 251);
    QTest::newRow("3 MB") << large;
}

void TestFileRoutines::writeCreatesExactBytes()
{
    QFETCH(QByteArray, bytes);
    const QString target = path("template.dot");
    WriteBytesIfAbsent(bytes, target);
    QFile written(target);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.size(), bytes.size());
    QCOMPARE(written.readAll(), bytes);
}

void TestFileRoutines::writeLeavesExistingPathAlone()
{
    const QString target = path("template.dot");
    QFile existing(target);
    QVERIFY(existing.open(QIODevice::WriteOnly));
    existing.write("stale but kept");
    existing.close();
    // An existing file is not an error: the call returns normally and the new bytes are dropped.
    WriteBytesIfAbsent(QByteArray("fresh and different"), target);
    QVERIFY(existing.open(QIODevice::ReadOnly));
    QCOMPARE(existing.readAll(), QByteArray("stale but kept"));
}

void TestFileRoutines::writeNeverFollowsAPlantedLink()
{
    // A link planted at the target, pointing where the file does not exist yet.
    const QString victim = path("victim");
    const QString target = path("template.dot");
    QVERIFY(QFile::link(victim, target));
    // Unlike an existing file, the dangling link must raise. FileExists answers false for such a
    // link, yet the name is taken, so the write can neither be skipped quietly nor go through to
    // the victim.
    QVERIFY_THROWS_EXCEPTION(Failure, WriteBytesIfAbsent(QByteArray("payload"), target));
    QVERIFY(!QFile::exists(victim));
}

void TestFileRoutines::writeFailureIsRaisedWithSystemText()
{
    const QString target = path("no/such/folder/template.dot");
    try {
        WriteBytesIfAbsent(QByteArray("x"), target);
        QFAIL("writing into a missing folder must fail");
    } catch (const Failure &failure) {
        // The missing folder makes the system report ENOENT, and its message must arrive unchanged
        // as the description.
        QCOMPARE(failure.description(), Failure::systemMessage(ENOENT));
    }
}

void TestFileRoutines::routinesLetPendingEventsRun()
{
    int ran = 0;
    // A zero timer fires only when events are processed. The test never does that itself, so the
    // counter can rise only inside the routine called next.
    QTimer::singleShot(0, [&] { ++ran; });
    WriteBytesIfAbsent(QByteArray("a"), path("a"));
    QCOMPARE(ran, 1);
    QTimer::singleShot(0, [&] { ++ran; });
    DeleteFileQuietly(path("a"));
    QCOMPARE(ran, 2);
    QVERIFY(!QFile::exists(path("a")));
}

void TestFileRoutines::deleteQuietly()
{
    // Missing files, empty paths and folders: nothing thrown, nothing changed.
    DeleteFileQuietly(path("absent"));
    DeleteFileQuietly(QString());
    QVERIFY(QDir(mDir->path()).mkpath("kept"));
    // This folder is empty, so a delete that also accepted folders would succeed and be caught by
    // the next check.
    DeleteFileQuietly(path("kept"));
    QVERIFY(QFileInfo(path("kept")).isDir());
}

void TestFileRoutines::forceDeleteRemovesReadOnlyFile()
{
    const QString target = path("read-only.doc");
    QFile file(target);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // On POSIX the folder's permissions decide whether a file can be removed, not the file's own
    // mode.
    QVERIFY(::chmod(QFile::encodeName(target).constData(), 0400) == 0);
    ForceDeleteFile(target);
    QVERIFY(!QFile::exists(target));

    // The name is free again, so opening for writing makes a new file for the second delete.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    ::chmod(QFile::encodeName(target).constData(), 0400);
    DeleteFileQuietly(target);
    QVERIFY(!QFile::exists(target));
}

void TestFileRoutines::whatCannotBeDeletedStays()
{
    // A non-empty folder under a file's name can be removed by neither delete.
    QVERIFY(QDir(mDir->path()).mkpath("busy/inner"));
    QVERIFY_THROWS_EXCEPTION(Failure, ForceDeleteFile(path("busy")));
    DeleteFileQuietly(path("busy"));
    // Looking at the inner folder shows that the contents survived, not just the outer name.
    QVERIFY(QFileInfo(path("busy/inner")).isDir());
}

// As a user who may not write the folder (another user than the test's, whom the folder
// stops, as no folder stops root): the delete fails, and the file keeps its mode and bytes. Where
// the folder lets the user delete, a read-only file goes like any other.
void TestFileRoutines::failedDeleteLeavesTheFileAsItWas_data()
{
    // QtTest matches the type of each value with its column, hence the u suffix on the octal
    // modes.
    QTest::addColumn<unsigned>("mode");
    QTest::addColumn<bool>("folderWritable");
    QTest::newRow("read-only, folder refuses") << 0444u << false;
    QTest::newRow("owner read-only, folder refuses") << 0400u << false;
    QTest::newRow("writable, folder refuses") << 0644u << false;
    QTest::newRow("read-only, folder allows") << 0444u << true;
}

void TestFileRoutines::failedDeleteLeavesTheFileAsItWas()
{
    QFETCH(unsigned, mode);
    QFETCH(bool, folderWritable);
    AS_ROOT_CASE();
    QVERIFY(QDir(mDir->path()).mkdir("folder"));
    const QString folder = path("folder");
    QVERIFY(OtherUser::openForReading(mDir->path()));
    QVERIFY(OtherUser::openForReading(folder));
    // Mode 0755 lets only the owner write, so the folder must belong to the other user before that
    // user can delete in it.
    if (folderWritable)
        QVERIFY(OtherUser::giveFile(folder, 0755));
    const QString target = folder + "/labels.doc";
    const QByteArray bytes("\xd0\xcf\x11\xe0 kept as it is");
    QFile file(target);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
    file.close();
    // Given away only after the bytes are written, so the child meets a finished file with its
    // final owner and mode.
    QVERIFY(OtherUser::giveFile(target, mode));

    const OtherUser::Outcome outcome =
        OtherUser::runThisProgram({QStringLiteral("--delete-quietly"), target});
    QVERIFY2(outcome.finished, outcome.errors.constData());
    // The child prints this after the delete has come back, so it proves that no exception escaped
    // there.
    QCOMPARE(outcome.output, QByteArray("returned\n"));
    struct stat status;
    if (folderWritable) {
        // With a folder that allows it the file must be gone, and nothing is left to compare.
        QVERIFY(::lstat(QFile::encodeName(target).constData(), &status) != 0);
        return;
    }
    QVERIFY(::lstat(QFile::encodeName(target).constData(), &status) == 0);
    // The mask drops the file type bits, so a regular file's 0100444 compares as 0444. A delete
    // that loosened the mode for its attempt and did not restore it would fail here.
    QCOMPARE(unsigned(status.st_mode & 07777), mode);
    QCOMPARE(status.st_uid, OtherUser::Id);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), bytes);
}

int main(int argc, char **argv)
{
    // The child of failedDeleteLeavesTheFileAsItWas, run as another user.
    if (argc == 3 && qstrcmp(argv[1], "--delete-quietly") == 0) {
        // Handled before QtTest sees the arguments, as it would take the option for one of its own
        // and reject it.
        DeleteFileQuietly(QString::fromLocal8Bit(argv[2]));
        std::printf("returned\n");
        return 0;
    }
    QCoreApplication application(argc, argv);
    TestFileRoutines test;
    return QTest::qExec(&test, argc, argv);
}
#include "TestFileRoutines.moc"
