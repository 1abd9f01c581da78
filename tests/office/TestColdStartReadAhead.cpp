#include "platform/BuildSettings.h"
#include "platform/office/launcher/ColdStartReadAhead.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <QScopeGuard>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <elf.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// What a first start after boot reads ahead of a file: of a font, the pages of the tables the
// office reads at its start wherever they lie in the file, and nothing of its outlines; of a
// program, what is loaded of it, not its debugging information, and the libraries the loader
// maps with it.
class TestColdStartReadAhead : public QObject
{
    Q_OBJECT
private slots:
    void fontTablesAreRead_data();
    void fontTablesAreRead();
    void programsAreReadAsLoaded();
    void otherFilesAreReadWhole();
    void librariesAreFoundAsTheLoaderFindsThem_data();
    void librariesAreFoundAsTheLoaderFindsThem();
    void readerStartsOnlyWhileTheOfficeIsOutOfMemory_data();
    void readerStartsOnlyWhileTheOfficeIsOutOfMemory();
    void librariesFoundAreKeptForTheNextStart_data();
    void librariesFoundAreKeptForTheNextStart();
    void listThatIsNotTheUsersAloneIsNotRead_data();
    void listThatIsNotTheUsersAloneIsNotRead();

private:
    QTemporaryDir mFolder;
};

namespace {

using Span = QPair<qint64, qint64>; // offset, length
constexpr qint64 page = 4096;

struct Table
{
    const char *tag;
    quint32 offset, length;
};

// The reading ahead's answers for paths as Qt names them.
std::string local(const QString &path)
{
    return QFile::encodeName(path).toStdString();
}

QStringList named(const std::vector<std::string> &paths)
{
    QStringList names;
    for (const std::string &path : paths)
        names.append(QFile::decodeName(QByteArray::fromStdString(path)));
    return names;
}

std::vector<ColdStartReadAhead::Range> fontTablesOf(const QString &path)
{
    return ColdStartReadAhead::fontTablesOf(local(path));
}

std::vector<ColdStartReadAhead::Range> loadedPartsOf(const QString &path)
{
    return ColdStartReadAhead::loadedPartsOf(local(path));
}

QStringList librariesOf(const QString &program)
{
    return named(ColdStartReadAhead::librariesOf(local(program)));
}

QStringList rememberedLibraries(const QString &cacheHome)
{
    return named(ColdStartReadAhead::rememberedLibraries(local(cacheHome)));
}

// A first start's reading ahead as the program's two stages make it: the reader started, then
// the office's start held until it has found the libraries.
void readAhead(const QString &office, const QString &program)
{
    ColdStartReadAhead::awaitLibrariesFound(ColdStartReadAhead::begin(
        {local(office), local(program), local(QLibraryInfo::path(QLibraryInfo::LibrariesPath)),
         local(QLibraryInfo::path(QLibraryInfo::PluginsPath))}));
}

void put32(QByteArray &bytes, qint64 at, quint32 value)
{
    qToBigEndian(value, bytes.data() + at);
}

// A face's table directory at the offset: its version, the number of tables, then the records.
void putFace(QByteArray &bytes, qint64 at, quint32 version, const QList<Table> &tables)
{
    put32(bytes, at, version);
    qToBigEndian(quint16(tables.size()), bytes.data() + at + 4);
    for (int i = 0; i < tables.size(); ++i) {
        const qint64 record = at + 12 + 16 * i;
        std::memcpy(bytes.data() + record, tables[i].tag, 4);
        put32(bytes, record + 8, tables[i].offset);
        put32(bytes, record + 12, tables[i].length);
    }
}

// Whether the file at path now holds contents (made or replaced).
bool written(const QString &path, const QByteArray &contents)
{
    QFile out(path);
    return out.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           out.write(contents) == contents.size() && out.flush();
}

QByteArray filled(qint64 size)
{
    return QByteArray(size, '\x55');
}

bool covered(const std::vector<ColdStartReadAhead::Range> &ranges, qint64 from, qint64 to)
{
    for (qint64 at = from; at < to;) {
        const auto in = std::find_if(ranges.begin(), ranges.end(), [&](const auto &range) {
            return range.offset <= at && at < range.offset + range.length;
        });
        if (in == ranges.end())
            return false;
        at = in->offset + in->length;
    }
    return true;
}

bool touched(const std::vector<ColdStartReadAhead::Range> &ranges, qint64 from, qint64 to)
{
    return std::any_of(ranges.begin(), ranges.end(), [&](const auto &range) {
        return range.offset < to && from < range.offset + range.length;
    });
}

qint64 total(const std::vector<ColdStartReadAhead::Range> &ranges)
{
    qint64 sum = 0;
    for (const auto &range : ranges)
        sum += range.length;
    return sum;
}

} // namespace

void TestColdStartReadAhead::fontTablesAreRead_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QList<Span>>("read");    // must be read whole
    QTest::addColumn<QList<Span>>("notRead"); // no page wholly inside is read

    {
        QByteArray font = filled(1000000);
        putFace(font, 0, 0x00010000,
                {{"glyf", 4096, 600000},
                 {"cmap", 700000, 20000},
                 {"name", 720000, 3000},
                 {"head", 730000, 54},
                 {"hmtx", 800000, 100000}});
        QTest::newRow("TrueType font")
            << font << QList<Span>{{0, 92}, {700000, 20000}, {720000, 3000}, {730000, 54}}
            << QList<Span>{{4096, 600000}, {800000, 100000}};
    }
    {
        QByteArray font = filled(3000000);
        putFace(font, 0, 0x4f54544f, // "OTTO"
                {{"CFF ", 4096, 2000000},
                 {"OS/2", 2100000, 96},
                 {"cmap", 2200000, 300000},
                 {"post", 2999000, 32},
                 {"maxp", 2999968, 32}});
        QTest::newRow("OpenType font of PostScript outlines")
            << font
            << QList<Span>{{0, 92}, {2100000, 96}, {2200000, 300000}, {2999000, 32}, {2999968, 32}}
            << QList<Span>{{4096, 2000000}};
    }
    {
        // Two faces that share their outlines and character map; the second one's directory
        // lies deep in the file, as in the large CJK collections.
        QByteArray collection = filled(4000000);
        collection.replace(0, 4, "ttcf");
        put32(collection, 4, 0x00010000);
        put32(collection, 8, 2);
        put32(collection, 12, 64);
        put32(collection, 16, 3500000);
        const QList<Table> shared = {{"CFF ", 8192, 3000000}, {"cmap", 3100000, 250000}};
        putFace(collection, 64, 0x4f54544f,
                shared + QList<Table>{{"name", 3400000, 2000}, {"vhea", 3450000, 36}});
        putFace(collection, 3500000, 0x4f54544f,
                shared + QList<Table>{{"name", 3600000, 2000}, {"hhea", 3700000, 36}});
        QTest::newRow("collection of faces")
            << collection
            << QList<Span>{{0, 20},         {64, 76},      {3500000, 76},   {3100000, 250000},
                           {3400000, 2000}, {3450000, 36}, {3600000, 2000}, {3700000, 36}}
            << QList<Span>{{8192, 3000000}};
    }
    {
        QByteArray font = filled(200000);
        putFace(font, 0, 0x00010000,
                {{"cmap", 100000, 500000}, // runs past the end: up to it
                 {"name", 300000, 100},    // starts past it: none
                 {"glyf", 8192, 80000}});
        QTest::newRow("tables past the end of the file")
            << font << QList<Span>{{0, 60}, {100000, 100000}} << QList<Span>{{8192, 80000}};
    }
    {
        QByteArray font = filled(100);
        putFace(font, 0, 0x00010000, {{"cmap", 50, 10}});
        qToBigEndian(quint16(40), font.data() + 4); // 40 tables claimed in 100 bytes
        QTest::newRow("directory cut short") << font << QList<Span>{} << QList<Span>{};
    }
    QTest::newRow("Type 1 font, which the office does not open")
        << QByteArray("%!PS-AdobeFont-1.0: NimbusSans-Regular\n") + filled(300000) << QList<Span>{}
        << QList<Span>{{0, 300040}};
    QTest::newRow("empty file") << QByteArray() << QList<Span>{} << QList<Span>{};
}

void TestColdStartReadAhead::fontTablesAreRead()
{
    QFETCH(QByteArray, file);
    QFETCH(QList<Span>, read);
    QFETCH(QList<Span>, notRead);
    QVERIFY(mFolder.isValid());
    const QString path = mFolder.filePath(QStringLiteral("font"));
    QVERIFY(written(path, file));

    const auto ranges = fontTablesOf(path);
    for (const auto &range : ranges) {
        // Whole pages, in the file, in its order, none twice.
        QCOMPARE(range.offset % page, 0);
        QVERIFY(range.length > 0);
        QVERIFY2(range.offset + range.length <= file.size(),
                 qPrintable(QString::number(range.offset)));
        QVERIFY(range.length % page == 0 || range.offset + range.length == file.size());
        if (&range != &ranges.front())
            QVERIFY((&range - 1)->offset + (&range - 1)->length < range.offset);
    }
    for (const auto &[offset, length] : read)
        QVERIFY2(covered(ranges, offset, offset + length),
                 qPrintable(QStringLiteral("%1 + %2 not read").arg(offset).arg(length)));
    for (const auto &[offset, length] : notRead) {
        const qint64 from = (offset + page - 1) / page * page, to = (offset + length) / page * page;
        QVERIFY2(!touched(ranges, from, to),
                 qPrintable(QStringLiteral("%1 + %2 read").arg(offset).arg(length)));
    }
    if (read.isEmpty())
        QVERIFY(ranges.empty());
}

void TestColdStartReadAhead::programsAreReadAsLoaded()
{
    // This test's own program: every page that the loader mapped of it is read, and when it
    // carries debugging information (built with it), that is not.
    const QString program = QCoreApplication::applicationFilePath();
    const auto ranges = loadedPartsOf(program);
    QVERIFY(!ranges.empty());
    QFile maps(QStringLiteral("/proc/self/maps"));
    QVERIFY(maps.open(QIODevice::ReadOnly));
    const QByteArray exe = QFile::encodeName(program);
    int mapped = 0;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 6 || fields[5] != exe)
            continue;
        const QList<QByteArray> addresses = fields[0].split('-');
        const qint64 offset = fields[2].toLongLong(nullptr, 16);
        const qint64 length =
            qint64(addresses[1].toULongLong(nullptr, 16) - addresses[0].toULongLong(nullptr, 16));
        const qint64 size = QFileInfo(program).size();
        // The last page of a mapping may reach past the file's data (its zeroed variables).
        QVERIFY2(covered(ranges, offset, std::min(offset + length, size) - page + 1),
                 line.constData());
        ++mapped;
    }
    QVERIFY(mapped >= 2);
    // Its sections of debugging information (as its section headers give them) are not read.
    QFile file(program);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    Elf64_Ehdr header;
    QVERIFY(bytes.size() >= qsizetype(sizeof header));
    std::memcpy(&header, bytes.constData(), sizeof header);
    QVERIFY(header.e_shoff + qint64(header.e_shnum) * sizeof(Elf64_Shdr) <= quint64(bytes.size()));
    std::vector<Elf64_Shdr> sections(header.e_shnum);
    std::memcpy(sections.data(), bytes.constData() + header.e_shoff,
                sections.size() * sizeof(Elf64_Shdr));
    QVERIFY(header.e_shstrndx < sections.size());
    const Elf64_Shdr &names = sections[header.e_shstrndx];
    int debugging = 0;
    for (const Elf64_Shdr &section : sections) {
        const QByteArray name(bytes.constData() + names.sh_offset + section.sh_name);
        if (!name.startsWith(".debug_") || section.sh_type == SHT_NOBITS)
            continue;
        const qint64 from = (qint64(section.sh_offset) + page - 1) / page * page;
        const qint64 to = qint64(section.sh_offset + section.sh_size) / page * page;
        QVERIFY2(!touched(ranges, from, to), name.constData());
        ++debugging;
    }
    // The build keeps the tests' debugging information inside them.
    QVERIFY(debugging > 0);
}

void TestColdStartReadAhead::otherFilesAreReadWhole()
{
    // A registry file or a font cache is read whole; a file that only begins as a program does
    // too, having no segments to go by.
    QFile program(QCoreApplication::applicationFilePath());
    QVERIFY(program.open(QIODevice::ReadOnly));
    const QList<QByteArray> files = {QByteArray("<?xml version=\"1.0\"?>\n") + filled(5000000),
                                     program.read(40), QByteArray("x")};
    for (const QByteArray &contents : files) {
        const QString path = mFolder.filePath(QStringLiteral("other"));
        QVERIFY(written(path, contents));
        const auto ranges = loadedPartsOf(path);
        QVERIFY(covered(ranges, 0, contents.size()));
        QCOMPARE(total(ranges), contents.size());
    }
    QVERIFY(loadedPartsOf(mFolder.filePath(QStringLiteral("absent"))).empty());
}

void TestColdStartReadAhead::librariesAreFoundAsTheLoaderFindsThem_data()
{
    QTest::addColumn<QString>("program");
    // Libraries in the system's folders, then in the folder its own names ($ORIGIN), as the
    // office's are, and those that they need in turn.
    QTest::newRow("this test") << QCoreApplication::applicationFilePath();
    QString office = qEnvironmentVariable("CORVENNA_OFFICE_PROGRAM");
    if (office.isEmpty())
        office = QString::fromUtf8(BuildSettings::OfficeProgramDir);
    QTest::newRow("the office") << office + QStringLiteral("/soffice.bin");
}

void TestColdStartReadAhead::librariesAreFoundAsTheLoaderFindsThem()
{
    QFETCH(QString, program);
    QVERIFY2(QFileInfo(program).isExecutable(), qPrintable(program));
    const auto real = [](const QString &path) { return QFileInfo(path).canonicalFilePath(); };
    QSet<QString> found;
    for (const QString &library : librariesOf(program))
        found.insert(real(library));
    // The loader's own list: it maps the program's libraries, prints where it found each and
    // ends before the program runs.
    QProcess loader;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("LD_LIBRARY_PATH"));
    environment.remove(QStringLiteral("LD_PRELOAD"));
    environment.insert(QStringLiteral("LD_TRACE_LOADED_OBJECTS"), QStringLiteral("1"));
    loader.setProcessEnvironment(environment);
    loader.start(program, {});
    QVERIFY(loader.waitForFinished(60000));
    QSet<QString> mapped;
    for (const QByteArray &line : loader.readAllStandardOutput().split('\n')) {
        // "\tNAME => PATH (ADDRESS)", or for the loader itself "\tPATH (ADDRESS)"
        const QList<QByteArray> fields = line.simplified().split(' ');
        const QByteArray path = fields.size() >= 4 && fields[1] == "=>" ? fields[2] : fields[0];
        if (path.startsWith('/'))
            mapped.insert(real(QFile::decodeName(path)));
    }
    QVERIFY(mapped.size() > 5);
    QCOMPARE(found, mapped);
}

namespace {

QStringList realPaths(const QStringList &paths)
{
    QStringList real;
    for (const QString &path : paths)
        real.append(QFileInfo(path).canonicalFilePath());
    return real;
}

// Waits until every process left to this one (as their reaper) has ended; false if one is still
// there after a minute.
bool reaped()
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    for (;;) {
        const pid_t ended = ::waitpid(-1, nullptr, WNOHANG);
        if (ended < 0 && errno == ECHILD)
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        if (ended == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// An office of one small program (the system's ls) in root/office/program, whose merged library
// is a file of which only the share given from its start is written (in memory as written); the
// rest is a hole that nothing has read. Its program folder, or an empty string.
QString smallOffice(const QTemporaryDir &root, double inMemory)
{
    const QString office = root.filePath(QStringLiteral("office/program"));
    constexpr qint64 size = 16 * 1024 * 1024;
    QFile merged(office + QStringLiteral("/libmergedlo.so"));
    const QByteArray written = filled(qint64(size * inMemory) / page * page);
    const bool made =
        QDir().mkpath(office) &&
        QFile::copy(QStringLiteral("/bin/ls"), office + QStringLiteral("/soffice.bin")) &&
        merged.open(QIODevice::WriteOnly) && merged.write(written) == written.size() &&
        merged.resize(size);
    return made ? office : QString();
}

// While it lives, the reader started reads and keeps its list in the cache given, and is this
// process's to wait for: once started it is nobody's child, and comes to this process.
class ReaderOfOurs
{
public:
    explicit ReaderOfOurs(const QString &cache)
        : mKeptCache(qgetenv("XDG_CACHE_HOME")), mReaper(::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0)
    {
        qputenv("XDG_CACHE_HOME", QFile::encodeName(cache));
    }
    ~ReaderOfOurs()
    {
        qputenv("XDG_CACHE_HOME", mKeptCache);
        ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    }
    bool reaper() const { return mReaper; }

private:
    const QByteArray mKeptCache;
    const bool mReaper;
};

} // namespace

void TestColdStartReadAhead::readerStartsOnlyWhileTheOfficeIsOutOfMemory_data()
{
    // How much of the office's merged library is in memory, from its start: the rest is a hole
    // in the file, which nothing has read.
    QTest::addColumn<double>("inMemory");
    QTest::addColumn<bool>("reader");
    QTest::newRow("all of it (any start but the first after boot)") << 1.0 << false;
    QTest::newRow("nineteen parts in twenty") << 0.95 << false;
    QTest::newRow("half") << 0.5 << true;
    QTest::newRow("a tenth") << 0.1 << true;
    QTest::newRow("none") << 0.0 << true;
}

// A start that finds the office's merged library in memory (an office ran a while ago) starts no
// reader; one that finds a good part of it missing does.
void TestColdStartReadAhead::readerStartsOnlyWhileTheOfficeIsOutOfMemory()
{
    QFETCH(double, inMemory);
    QFETCH(bool, reader);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString office = smallOffice(root, inMemory);
    QVERIFY(!office.isEmpty());
    const QString cache = root.filePath(QStringLiteral("cache"));
    QVERIFY(QDir().mkpath(cache));

    const ReaderOfOurs reading(cache);
    QVERIFY(reading.reaper());
    readAhead(office, root.filePath(QStringLiteral("program")));
    // A reader, once started, is this process's child until it ends (running or not yet waited
    // for); without one there is no child at all.
    const pid_t child = ::waitpid(-1, nullptr, WNOHANG);
    const bool started = !(child < 0 && errno == ECHILD);
    QVERIFY2(reaped(), "the reader did not end");
    QCOMPARE(started, reader);
}

void TestColdStartReadAhead::librariesFoundAreKeptForTheNextStart_data()
{
    QTest::addColumn<bool>("othersMayWrite"); // the program's cache folder
    QTest::addColumn<QStringList>("earlier"); // the list kept before
    QTest::newRow("nothing kept before") << false << QStringList{};
    // A library no longer there, and a program the office does not load (whose libraries are
    // read all the same, before the office starts).
    QTest::newRow("a list of libraries the office loads no more")
        << false
        << QStringList{QStringLiteral("/nowhere/libgone.so"),
                       QCoreApplication::applicationFilePath()};
    QTest::newRow("a cache folder others may write") << true << QStringList{};
}

// A first start after boot keeps the libraries that the office loads, as the loader finds them,
// in the program's cache folder while that is the user's alone; what the list named before and
// the office no longer loads is left out.
void TestColdStartReadAhead::librariesFoundAreKeptForTheNextStart()
{
    QFETCH(bool, othersMayWrite);
    QFETCH(QStringList, earlier);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    // Its merged library never in memory: every start reads ahead.
    const QString office = smallOffice(root, 0.0);
    QVERIFY(!office.isEmpty());
    const QString program = root.filePath(QStringLiteral("program"));
    QVERIFY(QDir().mkpath(program));
    const QString cache = root.filePath(QStringLiteral("cache"));
    const QString ours = cache + QStringLiteral("/corvenna");
    QVERIFY(QDir().mkpath(ours));
    QCOMPARE(::chmod(QFile::encodeName(ours).constData(), othersMayWrite ? 01777 : 0700), 0);
    const QString list = ours + QStringLiteral("/office-libraries");
    if (!earlier.isEmpty())
        QVERIFY(written(list, earlier.join(QLatin1Char('\n')).toUtf8() + '\n'));
    const QStringList expected = realPaths(librariesOf(office + "/soffice.bin"));
    QVERIFY(expected.size() >= 2);

    const ReaderOfOurs reading(cache);
    QVERIFY(reading.reaper());
    readAhead(office, program);
    QVERIFY2(reaped(), "the reader did not end");

    if (othersMayWrite) {
        QVERIFY(!QFileInfo::exists(list));
        QVERIFY(rememberedLibraries(cache).isEmpty());
        return;
    }
    QCOMPARE(realPaths(rememberedLibraries(cache)), expected);
    QCOMPARE(QFileInfo(list).permissions() &
                 (QFile::WriteGroup | QFile::WriteOther | QFile::ReadOther),
             QFileDevice::Permissions{});
    QVERIFY(!QFileInfo::exists(list + QStringLiteral(".new")));
}

void TestColdStartReadAhead::listThatIsNotTheUsersAloneIsNotRead_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<bool>("read");
    QTest::newRow("the user's own") << "own" << true;
    QTest::newRow("a list others may write") << "list others may write" << false;
    QTest::newRow("a cache folder others may write") << "folder others may write" << false;
    QTest::newRow("a link to a list") << "link" << false;
    QTest::newRow("another user's list") << "other user" << false;
    QTest::newRow("a pipe, whose open would wait for a writer") << "pipe" << false;
}

// A list another user could have written (or a link that could lead anywhere) names no file for
// the next start to open.
void TestColdStartReadAhead::listThatIsNotTheUsersAloneIsNotRead()
{
    QFETCH(QString, setup);
    QFETCH(bool, read);
    if (setup == QLatin1String("other user") && ::geteuid() != 0)
        QSKIP("giving a file to another user needs root");
    QTemporaryDir cache;
    QVERIFY(cache.isValid());
    const QString ours = cache.filePath(QStringLiteral("corvenna"));
    QVERIFY(QDir().mkpath(ours));
    QCOMPARE(::chmod(QFile::encodeName(ours).constData(), 0700), 0);
    const QString list = ours + QStringLiteral("/office-libraries");
    const QByteArray local = QFile::encodeName(list);
    const QStringList libraries = {QStringLiteral("/usr/lib/libone.so"),
                                   QStringLiteral("/usr/lib/libtwo.so.2")};
    const QByteArray contents = libraries.join(QLatin1Char('\n')).toUtf8() + '\n';
    if (setup == QLatin1String("link")) {
        const QString elsewhere = cache.filePath(QStringLiteral("elsewhere"));
        QVERIFY(written(elsewhere, contents));
        QVERIFY(QFile::link(elsewhere, list));
    } else if (setup == QLatin1String("pipe")) {
        QCOMPARE(::mkfifo(local.constData(), 0600), 0);
    } else {
        QVERIFY(written(list, contents));
        QCOMPARE(::chmod(local.constData(), 0600), 0);
    }
    if (setup == QLatin1String("list others may write"))
        QCOMPARE(::chmod(local.constData(), 0622), 0);
    if (setup == QLatin1String("folder others may write"))
        QCOMPARE(::chmod(QFile::encodeName(ours).constData(), 0777), 0);
    if (setup == QLatin1String("other user"))
        QCOMPARE(::chown(local.constData(), 65534, 65534), 0);
    QCOMPARE(rememberedLibraries(cache.path()), read ? libraries : QStringList{});
}

QTEST_GUILESS_MAIN(TestColdStartReadAhead)
#include "TestColdStartReadAhead.moc"
