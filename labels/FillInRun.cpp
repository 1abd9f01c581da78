#include "labels/FillInRun.h"

#include "core/FileRoutines.h"
#include "core/Guard.h"
#include "core/ProgramContext.h"
#include "labels/FillInHost.h"
#include "labels/LabelTemplate.h"
#include "labels/Required.h"
#include "labels/WorkingFiles.h"
#include "platform/Failure.h"
#include "platform/OwnFiles.h"
#include "platform/office/WordApplication.h"

#include <QCoreApplication>

#include <cmath>
#include <optional>

namespace {

// The four placeholders of every label, in the order they are replaced. A value that contains
// a later placeholder has it replaced again by the later block, as the order implies.
struct Replacement
{
    int firstStep;
    const char *placeholder;
    QString (*value)(const FillInHost &host);
};
const Replacement Replacements[] = {
    {118, "Customer Name", [](const FillInHost &host) { return host.fieldText(1); }},
    {146, "Street Address", [](const FillInHost &host) { return host.fieldText(2); }},
    {174, "Address 2", [](const FillInHost &host) { return host.fieldText(3); }},
    // City, a comma and a blank, the state, one blank, the ZIP code.
    {202, "City, ST  ZIP Code",
     [](const FillInHost &host) {
         return host.fieldText(4) + QStringLiteral(", ") + host.fieldText(5) + QLatin1Char(' ') +
                host.fieldText(6);
     }},
};

} // namespace

FillInRun::FillInRun(ProgramContext &context, FillInHost &host)
    : mContext(context), mHost(host), mSnapshot(context)
{}

void FillInRun::PushButton6_Click()
{
    Guard guard(*mContext.prompter, QStringLiteral("Form1"), QStringLiteral("PushButton6_Click"));
    if (guard.test(100, [&] { return mBusy; }))
        return;
    guard.step(102, [&] { mBusy = true; });
    guard.step(104, [&] { QCoreApplication::processEvents(); });
    guard.step(106, [&] { mHost.setPointerBusy(true); });

    QByteArray templateBytes;
    guard.step(108, [&] { templateBytes = LabelTemplate::bytes(); });
    // A template already there, even a stale one, is used as it is, where it can only be the
    // user's own; in a folder others may write too, it is written afresh. From here on the
    // template goes however the program ends, as the run deletes it.
    QString placedTemplate;
    guard.step(110, [&] { placedTemplate = WorkingFiles::placeTemplate(templateBytes); });

    std::unique_ptr<WordApplication> word;
    std::optional<WordDocument> document;
    std::optional<WordFind> find;
    auto needWord = [&]() -> WordApplication & { return required(word, NoWordProcessor); };
    auto needDocument = [&]() -> WordDocument & { return required(document, NoDocument); };
    auto needFind = [&]() -> WordFind & {
        return required(find, "The find object is not available.");
    };

    guard.step(112, [&] { word = WordApplication::create(mContext.office); });
    QString templatePath;
    guard.step(114, [&] {
        templatePath = placedTemplate.isEmpty() ? WorkingFiles::templatePath() : placedTemplate;
    });
    guard.step(116, [&] { document = needWord().open(templatePath, true); });

    // What every label says, line by line, as the replace-all runs leave it.
    QStringList labelLines;
    for (const Replacement &block : Replacements) {
        const int b = block.firstStep;
        const QString placeholder = QString::fromLatin1(block.placeholder);
        guard.step(b, [&] { needDocument().find().clearFormatting(); });
        guard.step(b + 2, [&] { needDocument().find().clearReplacementFormatting(); });
        guard.step(b + 4, [&] { find = needDocument().find(); });
        guard.step(b + 6, [&] { needFind().setText(placeholder); });
        // Each field is read here, at its own block, not at the start of the run.
        guard.step(b + 8, [&] {
            const QString value = block.value(mHost);
            // Like the replace-all, this reaches what the earlier blocks put in.
            for (QString &line : labelLines)
                line.replace(placeholder, value, Qt::CaseInsensitive);
            labelLines << value;
            needFind().setReplacementText(value);
        });
        guard.step(b + 10, [&] { needFind().setForward(true); });
        guard.step(b + 12, [&] { needFind().setWrap(wdFindContinue); });
        guard.step(b + 14, [&] { needFind().setFormat(false); });
        guard.step(b + 16, [&] { needFind().setMatchCase(false); });
        guard.step(b + 18, [&] { needFind().setMatchWholeWord(false); });
        guard.step(b + 20, [&] { needFind().setMatchWildcards(false); });
        guard.step(b + 22, [&] { needFind().setMatchSoundsLike(false); });
        guard.step(b + 24, [&] { needFind().setMatchAllWordForms(false); });
        find.reset();
        guard.step(b + 26, [&] { needDocument().find().execute(wdReplaceAll); });
    }

    // A fresh name until no file of that name exists: an existing document is never replaced.
    QString documentPath;
    for (;;) {
        QString name;
        guard.step(230, [&] { name = QStringLiteral("wrenly"); });
        for (int digitCount = 0; digitCount < 8; ++digitCount) {
            double r = 0;
            int digit = 0;
            guard.step(232, [] {});
            guard.step(234, [&] { r = mContext.random(); });
            guard.step(236, [&] { digit = static_cast<int>(std::floor(r * 9.0)) + 1; });
            guard.step(238, [&] { name += QString::number(digit); });
            guard.step(240, [] {});
        }
        guard.step(242, [&] { documentPath = WorkingFiles::documentPath(name); });
        if (!guard.test(244, [&] { return FileRoutines::FileExists(documentPath); }))
            break;
    }

    guard.step(246, [&] {
        // It holds the address: it goes however the program ends, until the preview deletes it.
        OwnFiles::hold(documentPath);
        needDocument().saveAs(documentPath);
    });
    guard.step(248, [&] { needWord().setDisplayAlerts(false); });
    guard.step(250, [&] { needDocument().close(); });
    guard.step(252, [&] { needWord().quit(); });
    guard.step(254, [&] { document.reset(); });
    guard.step(256, [&] { word.reset(); });
    guard.step(258, [&] { FileRoutines::DeleteFileQuietly(templatePath); });
    guard.step(260, [&] { mSnapshot.SaveDocAsJPG(documentPath); });
    guard.step(262, [&] { mHost.setPointerBusy(false); });
    guard.step(264, [&] {
        mHost.loadPreviewPicture(WorkingFiles::picturePath(), labelLines, mSnapshot.printedSheet());
    });
    guard.step(266, [&] { mHost.setPreviewDocument(documentPath); });
    guard.step(268, [&] { mHost.showPreview(); });
    guard.step(270, [&] { mHost.hideMainWindow(); });
    guard.step(272, [&] { FileRoutines::DeleteFileQuietly(WorkingFiles::picturePath()); });
    guard.step(274, [&] { mBusy = false; });
}
