#include "tests/support/ScriptedPrompter.h"

QStringList ScriptedPrompter::texts() const
{
    QStringList all;
    for (const Box &box : boxes)
        all << box.text;
    return all;
}

void ScriptedPrompter::clear()
{
    boxes.clear();
    saveDialogs.clear();
    answers.clear();
    saveAnswers.clear();
}

int ScriptedPrompter::showMessage(const QString &text, int style, const QString &title)
{
    boxes.append({text, style, title});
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
