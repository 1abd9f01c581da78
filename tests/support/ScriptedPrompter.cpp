#include "tests/support/ScriptedPrompter.h"

#include "core/ErrorReport.h"

#include <QRegularExpression>
#include <QTest>

char *toString(const ScriptedPrompter::Report &report)
{
    if (report.isEmpty())
        return qstrdup("(no error report)");
    return QTest::toString(
        QStringLiteral("%1.%2 at line %3").arg(report.window, report.procedure).arg(report.step));
}

QStringList ScriptedPrompter::texts() const
{
    QStringList all;
    for (const Box &box : boxes)
        all << box.text;
    return all;
}

QList<ScriptedPrompter::Report> ScriptedPrompter::reports() const
{
    QList<Report> all;
    for (const Box &box : boxes)
        if (!box.report.isEmpty())
            all << box.report;
    return all;
}

QList<int> ScriptedPrompter::reportedSteps(const QString &window, const QString &procedure) const
{
    QList<int> steps;
    for (const Report &report : reports())
        if (report.window == window && report.procedure == procedure)
            steps << report.step;
    return steps;
}

void ScriptedPrompter::clear()
{
    boxes.clear();
    saveDialogs.clear();
    answers.clear();
    saveAnswers.clear();
}

ScriptedPrompter::Report ScriptedPrompter::readReport(const QString &text, QString *description)
{
    // The report's fixed form: description, CR LF, "in Tavrel2021/08/31.<window>.<procedure> at
    // line <step>", two bare CRs, the request to send it. Read, then checked by writing it again.
    static const QRegularExpression form(
        QStringLiteral(R"(^(.*)\r\nin Tavrel2021/08/31\.(\w+)\.(\w+) at line (\d+)\r\r)"),
        QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return {};
    const Report report{match.captured(2), match.captured(3), match.captured(4).toInt()};
    if (ErrorReport::text(match.captured(1), report.window, report.procedure, report.step) != text)
        return {};
    if (description)
        *description = match.captured(1);
    return report;
}

int ScriptedPrompter::showMessage(const QString &text, int style, const QString &title)
{
    QString description;
    const Report report = readReport(text, &description);
    boxes.append({text, style, title, report, description});
    if (onBox)
        onBox();
    if (!answers.isEmpty())
        return answers.takeFirst();
    return (style & 0x0F) == StyleYesNo ? AnswerYes : AnswerOk;
}

QString ScriptedPrompter::showSaveDialog(const QString &title, const QString &filter,
                                         const QString &fileName)
{
    saveDialogs.append({title, filter, fileName});
    return saveAnswers.isEmpty() ? QString() : saveAnswers.takeFirst();
}
