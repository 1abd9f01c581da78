#pragma once

#include "core/ProgramContext.h"
#include "tests/support/ScriptedPrompter.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QTemporaryDir>
#include <QWidget>

#include <memory>

#include "preview/Form2.h"

// One preview window as the label run leaves it: loaded with a scripted prompter, a program
// folder and a temporary folder of its own, a stand-in main window that "< Back" shows, and
// a recorder in place of ending the program.
class PreviewFixture
{
public:
    // prompter answers every box and dialog; the scripted one below when none is given.
    explicit PreviewFixture(const QByteArray &cursorFile = QByteArray(),
                            Prompter *prompter = nullptr);
    ~PreviewFixture();
    PreviewFixture(const PreviewFixture &) = delete;
    PreviewFixture &operator=(const PreviewFixture &) = delete;

    // Hands over the picture (none when null) and a filled document, shows the window and
    // waits for the first-display setup.
    Form2 &showPicture(const QImage &picture);
    void waitForSetup();

    // Writes a filled document into the temporary folder and returns its path.
    QString writeDocument(const QByteArray &bytes, const QString &name = QString());
    QString path(const QString &name) const;
    static QByteArray readFile(const QString &path);

    // A picture whose every pixel tells where it is; by default a US Letter page at 96 dpi,
    // larger than the view and beyond the size limits.
    static QImage pattern(int width = 816, int height = 1056);
    // The label sheet's body as the snapshot makes it: 585 x 756 logical pixels (72 dpi) at the
    // screen's device-pixel ratio, with the pattern.
    static QImage sheet();
    // White with one-pixel black strokes across and down at 1, 4, 7, ...
    static QImage strokes(int width, int height);
    // A small valid cursor file (16 x 16, 32 bits, hot spot 3, 2).
    static QByteArray handCursor();

    template <typename T> T *child(const char *name) const
    {
        return form->findChild<T *>(QString::fromLatin1(name));
    }

    QTemporaryDir programFolder;
    QTemporaryDir temporaryFolder;
    ScriptedPrompter prompter;
    ProgramContext context;
    QWidget mainWindow;
    int endProgramCalls = 0;
    QByteArray documentBytes;
    std::unique_ptr<Form2> form;
};
