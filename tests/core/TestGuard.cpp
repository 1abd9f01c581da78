/*
 * Checks the error report's text, then the guard that produces such reports, then the test
 * prompter that parses them back. A scripted prompter stands in for the message boxes: it records
 * each box and, where the text is a report, the window, procedure and step it names. The guard
 * tests rely on that parsing, so the last test checks it on its own with texts passed straight to
 * the prompter.
 */
#include "core/ErrorReport.h"
#include "core/Guard.h"
#include "platform/Failure.h"
#include "tests/support/ScriptedPrompter.h"

#include "platform/BuildSettings.h"

#include <QTest>

// The report's exact bytes and the rule by which a guarded procedure carries on.
class TestGuard : public QObject
{
    Q_OBJECT
private slots:
    void reportText_data();
    void reportText();
    void continuation_data();
    void continuation();
    void failedTestTakesTheTrueBranch();
    void calledRoutineFailsAtCallingStep();
    void reportsAreReadBack_data();
    void reportsAreReadBack();
};

void TestGuard::reportText_data()
{
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("procedure");
    QTest::addColumn<int>("step");
    QTest::addColumn<QString>("expected");
    // Taken from the build settings, so the expected texts follow whatever address the build has.
    const QString tail = QStringLiteral("Please email screenshot of this message to ") +
                         QString::fromUtf8(BuildSettings::SupportAddress);
    QTest::newRow("load")
        << "File not found"
        << "Form1"
        << "Form_Load" << 124
        << "File not found\r\nin Tavrel2021/08/31.Form1.Form_Load at line 124\r\r" + tail;
    // An empty description still keeps its line break, so the report starts with CR LF. The
    // lower-case procedure name must come out as passed.
    QTest::newRow("empty description")
        << ""
        << "Form2"
        << "picture1_MouseMove" << 100
        << "\r\nin Tavrel2021/08/31.Form2.picture1_MouseMove at line 100\r\r" + tail;
    QTest::newRow("capital P kept")
        << "x"
        << "Form2"
        << "Picture1_MouseUp" << 104
        << "x\r\nin Tavrel2021/08/31.Form2.Picture1_MouseUp at line 104\r\r" + tail;
    QTest::newRow("non-ASCII description")
        << QString::fromUtf8("Ошибка: ファイル") << "Form1"
        << "SaveDocAsJPG" << 122
        << QString::fromUtf8("Ошибка: ファイル") +
               "\r\nin Tavrel2021/08/31.Form1.SaveDocAsJPG at line 122\r\r" + tail;
}

void TestGuard::reportText()
{
    QFETCH(QString, description);
    QFETCH(QString, window);
    QFETCH(QString, procedure);
    QFETCH(int, step);
    QFETCH(QString, expected);
    QCOMPARE(ErrorReport::text(description, window, procedure, step), expected);
    // Exactly one CR LF and two bare CRs, and nothing after the address.
    const QString text = ErrorReport::text(description, window, procedure, step);
    QCOMPARE(text.count(QStringLiteral("\r\n")), 1);
    QCOMPARE(text.count(QLatin1Char('\n')), 1);
    // The CR of the CR LF pair counts too: 1 + 2 = 3. These counts hold only while no row's
    // description contains a line break of its own.
    QCOMPARE(text.count(QLatin1Char('\r')), 3);
    QVERIFY(text.endsWith(QString::fromUtf8(BuildSettings::SupportAddress)));
}

// failing: the steps (of 100, 102, 104, 106) that throw. Each failure gives one box, in order,
// and every step runs whatever failed before it.
void TestGuard::continuation_data()
{
    QTest::addColumn<QList<int>>("failing");
    QTest::newRow("none") << QList<int>{};
    QTest::newRow("first") << QList<int>{100};
    QTest::newRow("last") << QList<int>{106};
    // Step 104 succeeds between the two failures, so boxes must match the failed steps and not
    // their position in the run.
    QTest::newRow("two") << QList<int>{102, 106};
    QTest::newRow("all") << QList<int>{100, 102, 104, 106};
}

void TestGuard::continuation()
{
    QFETCH(QList<int>, failing);
    ScriptedPrompter prompter;
    Guard guard(prompter, QStringLiteral("Form1"), QStringLiteral("PushButton2_Click"));
    QList<int> ran;
    for (int step : {100, 102, 104, 106}) {
        // The step is noted before it may throw, so the list shows failing steps as well as those
        // that succeed.
        guard.step(step, [&] {
            ran << step;
            if (failing.contains(step))
                throw Failure(QStringLiteral("failed %1").arg(step));
        });
    }
    // The extra parentheses keep the commas of the braced list from being read as macro arguments.
    QCOMPARE(ran, (QList<int>{100, 102, 104, 106}));
    QCOMPARE(prompter.boxes.size(), failing.size());
    // Box i is paired with entry i, so the rows must list their steps in ascending order. For
    // {102, 106}, box 0 says "failed 102" and box 1 "failed 106". The size check above returns on
    // a mismatch, which keeps the index in range.
    for (qsizetype i = 0; i < failing.size(); ++i) {
        const auto &box = prompter.boxes[i];
        QCOMPARE(box.style, Prompter::StyleWarning);
        QCOMPARE(box.title, QStringLiteral("Application Error"));
        QCOMPARE(box.text, ErrorReport::text(QStringLiteral("failed %1").arg(failing[i]),
                                             QStringLiteral("Form1"),
                                             QStringLiteral("PushButton2_Click"), failing[i]));
    }
}

void TestGuard::failedTestTakesTheTrueBranch()
{
    ScriptedPrompter prompter;
    Guard guard(prompter, QStringLiteral("Form1"), QStringLiteral("Form_Load"));
    bool branchRan = false;
    // A test that throws counts as true, so the branch under it still runs. The lambda needs its
    // written return type, because a body that only throws would be deduced as void.
    if (guard.test(122, []() -> bool { throw Failure(QStringLiteral("bad path")); }))
        guard.step(124, [&] { branchRan = true; });
    QVERIFY(branchRan);
    QCOMPARE(prompter.boxes.size(), 1);
    // The one box names step 122, where the test failed, and not step 124 in the branch.
    QCOMPARE(prompter.boxes[0].report, (ScriptedPrompter::Report{"Form1", "Form_Load", 122}));
    // A test that simply does not hold skips its branch and reports nothing.
    bool skipped = true;
    if (guard.test(126, [] { return false; }))
        skipped = false;
    QVERIFY(skipped);
    QCOMPARE(prompter.boxes.size(), 1);
}

void TestGuard::calledRoutineFailsAtCallingStep()
{
    ScriptedPrompter prompter;
    Guard guard(prompter, QStringLiteral("Form2"), QStringLiteral("Picture1_MouseUp"));
    QList<QString> done;
    // Stands for a routine without a guard of its own. Its exception leaves it at once, so the
    // rest of it is lost, and the guard reports the step that called it.
    auto routine = [&] {
        done << "first half";
        throw std::runtime_error("Overflow");
        done << "second half"; // never reached
    };
    guard.step(104, routine);
    // Execution goes on with the caller's next step, not with the remainder of the failed routine.
    guard.step(106, [&] { done << "next step"; });
    QCOMPARE(done, (QList<QString>{"first half", "next step"}));
    QCOMPARE(prompter.boxes.size(), 1);
    QCOMPARE(prompter.boxes[0].report,
             (ScriptedPrompter::Report{"Form2", "Picture1_MouseUp", 104}));
    // This was a standard exception and not a Failure; its what() text becomes the description.
    QCOMPARE(prompter.boxes[0].description, QStringLiteral("Overflow"));
    // Something thrown that is no exception class still gives a report, with an empty first line.
    guard.step(108, [] { throw 42; });
    // Index 1, because step 104 made the first box and step 106 succeeded without one.
    QCOMPARE(prompter.boxes[1].report,
             (ScriptedPrompter::Report{"Form2", "Picture1_MouseUp", 108}));
    QCOMPARE(prompter.boxes[1].description, QString());
}

// The test prompter reads a report back into its place only when the text has the report's exact
// form, so the tests that compare places still check the form.
void TestGuard::reportsAreReadBack_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("procedure");
    QTest::addColumn<int>("step");
    QTest::addColumn<QString>("description");
    // The description has a CR LF of its own, so a reader that split at the first one would return
    // only "Disk full".
    const QString report =
        ErrorReport::text(QStringLiteral("Disk full\r\nreally"), "Form1", "Form_Load", 124);
    QTest::newRow("report") << report << "Form1"
                            << "Form_Load" << 124 << "Disk full\r\nreally";
    QTest::newRow("empty description")
        << ErrorReport::text(QString(), "Form2", "RedrawImage", 100) << "Form2"
        << "RedrawImage" << 100 << "";
    // A text that differs from the report form in one part must give no place at all: empty names
    // and step 0, not a partial result.
    QTest::newRow("other address")
        << QString(report).replace(QString::fromUtf8(BuildSettings::SupportAddress),
                                   QStringLiteral("someone@example.com"))
        << ""
        << "" << 0 << "";
    // Only the kind of line break differs here, which a comparison by eye would miss.
    QTest::newRow("line breaks shown") << QString(report).replace('\r', '\n') << ""
                                       << "" << 0 << "";
    QTest::newRow("no report") << "Done."
                               << ""
                               << "" << 0 << "";
}

void TestGuard::reportsAreReadBack()
{
    QFETCH(QString, text);
    QFETCH(QString, window);
    QFETCH(QString, procedure);
    QFETCH(int, step);
    QFETCH(QString, description);
    ScriptedPrompter prompter;
    prompter.messageBox(text, Prompter::StyleWarning);
    // The raw text is recorded whether or not it could be read as a report.
    QCOMPARE(prompter.texts(), QStringList{text});
    const ScriptedPrompter::Box &box = prompter.boxes[0];
    QCOMPARE(box.report, (ScriptedPrompter::Report{window, procedure, step}));
    QCOMPARE(box.description, description);
    // An empty window name marks the rows that are no report, and these must not be counted as
    // one.
    QCOMPARE(prompter.reports().size(), window.isEmpty() ? 0 : 1);
}

// Runs with a core application only, so no display is needed.
QTEST_GUILESS_MAIN(TestGuard)
#include "TestGuard.moc"
