/*
 * Fills placeholders in a Word document through its find object. Each call sets every option
 * itself before the single replace-all, so settings left by an earlier search do not decide what
 * matches.
 */
#include "tests/support/FillInCalls.h"

#include "platform/office/WordApplication.h"

void FillInCalls::replace(WordDocument &document, const QString &placeholder, const QString &value)
{
    WordFind find = document.find();
    find.clearFormatting();
    find.clearReplacementFormatting();
    find.setText(placeholder);
    find.setReplacementText(value);
    find.setForward(true);
    find.setWrap(wdFindContinue);
    find.setFormat(false);
    find.setMatchCase(false);
    find.setMatchWholeWord(false);
    find.setMatchWildcards(false);
    find.setMatchSoundsLike(false);
    find.setMatchAllWordForms(false);
    find.execute(wdReplaceAll);
}

void FillInCalls::replace(WordDocument &document, const QStringList &placeholders,
                          const QStringList &values)
{
    // QStringList::value() gives an empty string past the end, so with two placeholders and one
    // value the second is replaced by nothing.
    for (qsizetype index = 0; index < placeholders.size(); ++index)
        replace(document, placeholders[index], values.value(index));
}
