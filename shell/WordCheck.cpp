/*
 * Starts one instance of Word and quits it again; if none comes, the user gets a list of things to
 * check and the context is asked to end the program. A creation that throws and one that gives
 * null take the same path, since the pointer is null after both.
 */
#include "shell/WordCheck.h"

#include "core/ProgramContext.h"
#include "platform/Prompter.h"
#include "platform/office/WordApplication.h"

namespace WordCheck {

QString notAvailableMessage()
{
    const QString gap = QStringLiteral("\r\n\r\n");
    return QStringLiteral("Error 842001. A normal instance of Word could not be created.") + gap +
           QStringLiteral("1. Please make sure Word is installed on this computer.") + gap +
           QStringLiteral("2. Please open Word normally and make sure a blank document opens "
                          "immediately without any interrupting window (such as an Word file "
                          "recovery window).") +
           gap +
           QStringLiteral("3. Please make sure that when you double-click on a DOC or DOCX file "
                          "that Word opens normally without any interrupting messages.") +
           gap +
           QStringLiteral("4. All versions of Word are supported by this software except for the "
                          "rare Word Starter and Student editions.");
}

bool CheckWordInstalled(ProgramContext &context)
{
    std::unique_ptr<WordApplication> word;
    try {
        word = WordApplication::create(context.office);
    } catch (...) {
        // Any reason at all means the same to the user: the message says what to check.
    }
    if (!word) {
        context.prompter->messageBox(notAvailableMessage(), Prompter::StyleOk);
        // Ending comes after the box, because in the running program this call does not return.
        context.endProgram();
        return false;
    }
    // The answer is already settled by having an instance, so a quit that fails still returns
    // true.
    try {
        word->quit();
    } catch (...) {
        // The instance is ended by its destructor all the same.
    }
    return true;
}

} // namespace WordCheck
