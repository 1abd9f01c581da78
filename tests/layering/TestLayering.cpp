// The layering of the source tree, as the build should keep it: lowest first platform (with the
// word processor in platform/office/), core, then labels and preview side by side, then shell,
// then main.cpp. An include never points up a layer, labels/ and preview/ never reach each other,
// labels/ reaches no window class (it talks to the main window through FillInHost), only the
// office layer's interface is used outside it, and every include of the project names its folder
// from the top of the tree. Inside the office layer the rooms stand in order too, lowest first:
// its parts, an office's life, the session, the spares, the interface. The model libraries'
// tests link no widget library.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

namespace {

const QString SourceDir = QStringLiteral(CORVENNA_SOURCE_DIR);

// The rank of the layer a path of the tree belongs to; -1 for the tests and benchmarks, which
// may use every layer.
int layerOf(const QString &path)
{
    if (path.startsWith(QLatin1String("platform/")))
        return 0;
    if (path.startsWith(QLatin1String("core/")))
        return 1;
    if (path.startsWith(QLatin1String("labels/")) || path.startsWith(QLatin1String("preview/")))
        return 2;
    if (path.startsWith(QLatin1String("shell/")))
        return 3;
    if (path == QLatin1String("main.cpp"))
        return 4;
    return -1;
}

QString folderOf(const QString &path)
{
    return path.section(QLatin1Char('/'), 0, 0);
}

// The word processor's interface: what the rest of the program may include of platform/office/.
const QSet<QString> OfficeInterface = {QStringLiteral("platform/office/WordApplication.h"),
                                       QStringLiteral("platform/office/OfficeInstallation.h")};

// The rooms of platform/office/ above its parts (every other file there), lowest first, each by
// the names of its files without their endings: a file never includes one of a room above its
// own.
const QList<QStringList> OfficeRooms = {
    {QStringLiteral("RunningOffice"), QStringLiteral("OfficeReaper")}, // an office's life
    {QStringLiteral("WordSession")},                                   // the session
    {QStringLiteral("OfficeSpares")},                                  // the spares
    {QStringLiteral("WordApplication")},                               // the interface
};

// The rank of a file's room inside the office layer (0 for its parts); -1 outside the layer.
int officeRoomOf(const QString &path)
{
    const QString folder = QStringLiteral("platform/office/");
    if (!path.startsWith(folder))
        return -1;
    // The launcher, the program's first entry, stands above every room.
    if (path.startsWith(folder + QStringLiteral("launcher/")))
        return int(OfficeRooms.size()) + 1;
    const QString name = path.mid(folder.size()).section(QLatin1Char('.'), 0, 0);
    for (int room = 0; room < OfficeRooms.size(); ++room)
        if (OfficeRooms[room].contains(name))
            return room + 1;
    return 0;
}

// Headers made by the build rather than kept in the tree.
const QSet<QString> GeneratedHeaders = {QStringLiteral("platform/BuildSettings.h")};

struct Tree
{
    QSet<QString> files;         // every source and header, relative to the top
    QSet<QString> widgetHeaders; // the Qt Widgets module's class headers
};

// Everything wrong with the includes of one file, one line per fault.
QStringList violations(const QString &path, const QString &text, const Tree &tree)
{
    static const QRegularExpression include(
        QStringLiteral(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])"),
        QRegularExpression::MultilineOption);
    QStringList faults;
    const int layer = layerOf(path);
    auto it = include.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        const bool quoted = match.captured(1) == QLatin1String("\"");
        const QString target = match.captured(2);
        if (!quoted) {
            const QString widgetClass = target.section(QLatin1Char('/'), -1);
            if (path.startsWith(QLatin1String("labels/")) &&
                (target.startsWith(QLatin1String("QtWidgets")) ||
                 tree.widgetHeaders.contains(widgetClass)))
                faults << QStringLiteral("%1 reaches the widget class %2").arg(path, target);
            continue;
        }
        if (target.endsWith(QLatin1String(".moc")))
            continue;
        if (!tree.files.contains(target) && !GeneratedHeaders.contains(target)) {
            faults << QStringLiteral("%1 includes \"%2\", which does not name a file from the "
                                     "top of the tree")
                          .arg(path, target);
            continue;
        }
        const int targetLayer = layerOf(target);
        if (layer >= 0 && targetLayer > layer)
            faults << QStringLiteral("%1 includes \"%2\", a layer above its own").arg(path, target);
        if (layer == 2 && targetLayer == 2 && folderOf(path) != folderOf(target))
            faults << QStringLiteral("%1 includes \"%2\": labels and preview stand side by side")
                          .arg(path, target);
        if (path.startsWith(QLatin1String("labels/")) &&
            (target.startsWith(QLatin1String("shell/")) ||
             target.startsWith(QLatin1String("preview/"))))
            faults << QStringLiteral("%1 reaches the window class in \"%2\"").arg(path, target);
        const int officeRoom = officeRoomOf(path);
        if (officeRoom >= 0 && officeRoomOf(target) > officeRoom)
            faults << QStringLiteral("%1 includes \"%2\", a room of the office layer above its own")
                          .arg(path, target);
        // The office layer's own tests and benchmarks may reach its inner parts.
        const bool insideOffice = path.startsWith(QLatin1String("platform/office/")) ||
                                  path.startsWith(QLatin1String("tests/office/")) ||
                                  path.startsWith(QLatin1String("bench/office/"));
        if (target.startsWith(QLatin1String("platform/office/")) && !insideOffice &&
            !OfficeInterface.contains(target))
            faults << QStringLiteral("%1 includes \"%2\", an inner part of the office layer")
                          .arg(path, target);
    }
    return faults;
}

Tree readTree()
{
    Tree tree;
    QDirIterator files(SourceDir, {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files,
                       QDirIterator::Subdirectories);
    const QDir top(SourceDir);
    while (files.hasNext()) {
        const QString path = top.relativeFilePath(files.next());
        if (path.startsWith(QLatin1String("build")) || path.startsWith(QLatin1Char('.')))
            continue;
        tree.files.insert(path);
    }
    QDirIterator widgets(QStringLiteral(CORVENNA_QT_WIDGETS_INCLUDE_DIR), QDir::Files);
    while (widgets.hasNext()) {
        const QString name = QFileInfo(widgets.next()).fileName();
        if (name.startsWith(QLatin1Char('Q')) && !name.contains(QLatin1Char('.')))
            tree.widgetHeaders.insert(name);
    }
    return tree;
}

} // namespace

class TestLayering : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void checkerFindsEachFault_data();
    void checkerFindsEachFault();
    void includesKeepTheLayers_data();
    void includesKeepTheLayers();
    void modelTestsLinkNoWidgets_data();
    void modelTestsLinkNoWidgets();

private:
    Tree mTree;
};

void TestLayering::initTestCase()
{
    mTree = readTree();
    QVERIFY2(mTree.files.contains(QStringLiteral("labels/FillInRun.cpp")), qPrintable(SourceDir));
    QVERIFY(mTree.widgetHeaders.contains(QStringLiteral("QWidget")));
    QVERIFY(!mTree.widgetHeaders.contains(QStringLiteral("QImage")));
    // Every room of the office layer names files that are there.
    for (const QStringList &room : OfficeRooms)
        for (const QString &name : room)
            QVERIFY2(mTree.files.contains(QStringLiteral("platform/office/") + name +
                                          QStringLiteral(".h")),
                     qPrintable(name));
}

// The checker itself, on small made-up files: each fault is found, and the sound forms pass.
void TestLayering::checkerFindsEachFault_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("fault"); // a part of the one fault expected, or empty for none

    QTest::newRow("same layer") << "core/Guard.cpp"
                                << "#include \"core/Guard.h\""
                                << "";
    QTest::newRow("down a layer") << "shell/Form1.cpp"
                                  << "#include \"labels/FillInRun.h\""
                                  << "";
    QTest::newRow("office interface") << "labels/FillInRun.cpp"
                                      << "#include \"platform/office/WordApplication.h\""
                                      << "";
    QTest::newRow("generated") << "core/ErrorReport.cpp"
                               << "#include \"platform/BuildSettings.h\""
                               << "";
    QTest::newRow("tests use every layer") << "tests/run/TestLabelRun.cpp"
                                           << "#include \"shell/Form1.h\""
                                           << "";
    QTest::newRow("office tests reach inside") << "tests/office/TestWordSession.cpp"
                                               << "#include \"platform/office/ListeningSockets.h\""
                                               << "";
    QTest::newRow("spares hold sessions") << "platform/office/OfficeSpares.cpp"
                                          << "#include \"platform/office/WordSession.h\""
                                          << "";
    QTest::newRow("an office's life uses its parts")
        << "platform/office/RunningOffice.cpp"
        << "#include \"platform/office/OfficeProfile.h\""
        << "";
    QTest::newRow("the reaper is an office's life") << "platform/office/RunningOffice.cpp"
                                                    << "#include \"platform/office/OfficeReaper.h\""
                                                    << "";
    QTest::newRow("moc") << "shell/Form1.cpp"
                         << "#include \"Form1.moc\""
                         << "";
    QTest::newRow("labels may use Qt Gui") << "labels/DocumentSnapshot.cpp"
                                           << "#include <QClipboard>"
                                           << "";

    QTest::newRow("flat include") << "core/Guard.cpp"
                                  << "#include \"Guard.h\""
                                  << "does not name a file";
    QTest::newRow("up a layer") << "core/Guard.cpp"
                                << "#include \"shell/Form1.h\""
                                << "a layer above";
    QTest::newRow("platform up to core") << "platform/Prompter.cpp"
                                         << "  #  include \"core/Guard.h\""
                                         << "a layer above";
    QTest::newRow("labels to preview") << "labels/FillInRun.cpp"
                                       << "#include \"preview/PreviewViewport.h\""
                                       << "side by side";
    QTest::newRow("preview to labels") << "preview/Form2.cpp"
                                       << "#include \"labels/WorkingFiles.h\""
                                       << "side by side";
    QTest::newRow("labels to a widget") << "labels/FillInRun.cpp"
                                        << "#include <QWidget>"
                                        << "widget class";
    QTest::newRow("labels to a widget module") << "labels/FillInRun.cpp"
                                               << "#include <QtWidgets/QLineEdit>"
                                               << "widget class";
    QTest::newRow("inside the office") << "labels/DocumentSnapshot.cpp"
                                       << "#include \"platform/office/WordSession.h\""
                                       << "inner part";
    QTest::newRow("session up to the spares") << "platform/office/WordSession.cpp"
                                              << "#include \"platform/office/OfficeSpares.h\""
                                              << "room of the office layer above";
    QTest::newRow("an office up to its session") << "platform/office/RunningOffice.cpp"
                                                 << "#include \"platform/office/WordSession.h\""
                                                 << "room of the office layer above";
    QTest::newRow("the reaper up to the session") << "platform/office/OfficeReaper.cpp"
                                                  << "#include \"platform/office/WordSession.h\""
                                                  << "room of the office layer above";
    QTest::newRow("a part up to an office") << "platform/office/OfficeProfile.cpp"
                                            << "#include \"platform/office/RunningOffice.h\""
                                            << "room of the office layer above";
    QTest::newRow("the spares up to the interface")
        << "platform/office/OfficeSpares.h"
        << "#include \"platform/office/WordApplication.h\""
        << "room of the office layer above";
}

void TestLayering::checkerFindsEachFault()
{
    QFETCH(QString, path);
    QFETCH(QString, text);
    QFETCH(QString, fault);
    const QStringList found = violations(path, text, mTree);
    if (fault.isEmpty()) {
        QVERIFY2(found.isEmpty(), qPrintable(found.join(QLatin1Char('\n'))));
    } else {
        QVERIFY2(found.size() >= 1, "no fault found");
        QVERIFY2(found.join(QLatin1Char('\n')).contains(fault),
                 qPrintable(found.join(QLatin1Char('\n'))));
    }
}

void TestLayering::includesKeepTheLayers_data()
{
    QTest::addColumn<QString>("path");
    QStringList paths = mTree.files.values();
    paths.sort();
    for (const QString &path : paths)
        QTest::newRow(qPrintable(path)) << path;
}

void TestLayering::includesKeepTheLayers()
{
    QFETCH(QString, path);
    QFile file(SourceDir + QLatin1Char('/') + path);
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.errorString()));
    const QStringList found = violations(path, QString::fromUtf8(file.readAll()), mTree);
    QVERIFY2(found.isEmpty(), qPrintable(found.join(QLatin1Char('\n'))));
}

// The tests of what needs no widget, as built: none of them loads the widget library.
void TestLayering::modelTestsLinkNoWidgets_data()
{
    QTest::addColumn<QString>("program");
    for (const char *name : {"test_preview_viewport", "test_working_files", "test_guard",
                             "test_numbers", "test_file_routines"})
        QTest::newRow(name) << QStringLiteral(CORVENNA_BUILD_DIR "/tests/") + QLatin1String(name);
}

void TestLayering::modelTestsLinkNoWidgets()
{
    QFETCH(QString, program);
    QVERIFY2(QFileInfo::exists(program), qPrintable(program));
    QProcess readelf;
    readelf.start(QStringLiteral("readelf"), {QStringLiteral("--dynamic"), program});
    QVERIFY(readelf.waitForFinished(30000));
    QCOMPARE(readelf.exitCode(), 0);
    const QString dynamic = QString::fromLocal8Bit(readelf.readAllStandardOutput());
    QVERIFY2(dynamic.contains(QLatin1String("libQt6Core")), qPrintable(dynamic));
    QVERIFY2(!dynamic.contains(QLatin1String("libQt6Widgets")), qPrintable(program));
}

QTEST_GUILESS_MAIN(TestLayering)
#include "TestLayering.moc"
