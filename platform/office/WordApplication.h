#pragma once

#include "platform/office/OfficeInstallation.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

// A word processor driven by automation: the handful of operations that making a label sheet
// needs, named as the automation model names them. One WordApplication is one private office
// process, started by create() and ended by quit() (or, at the latest, by the destructor).
// Every operation that fails throws a Failure carrying the engine's own message.

class WordSession; // the live office process and its connection (implementation detail)

// The automation model's constants, with its names and types, for the values the label run
// passes.
enum WdFindWrap : std::int32_t { wdFindStop = 0, wdFindContinue = 1, wdFindAsk = 2 };
enum WdReplace : std::int32_t { wdReplaceNone = 0, wdReplaceOne = 1, wdReplaceAll = 2 };
enum WdSaveOptions : std::int16_t {
    wdDoNotSaveChanges = 0,
    wdSaveChanges = -1,
    wdPromptToSaveChanges = -2,
};

// The find object of a document's selection. Its settings belong to the document, so a find
// object fetched anew sees what an earlier one set, as in the automation model.
class WordFind
{
public:
    void clearFormatting();
    void clearReplacementFormatting(); // Replacement.ClearFormatting
    void setText(const QString &text);
    void setReplacementText(const QString &text);
    void setForward(bool forward);
    void setWrap(std::int32_t wrap); // a WdFindWrap
    void setFormat(bool format);
    void setMatchCase(bool match);
    void setMatchWholeWord(bool match);
    void setMatchWildcards(bool match);
    void setMatchSoundsLike(bool match);
    void setMatchAllWordForms(bool match);
    // replace: a WdReplace; only wdReplaceAll (every occurrence in the whole document) is done.
    void execute(std::int32_t replace);

private:
    friend class WordDocument;
    WordFind(std::shared_ptr<WordSession> session, int document);
    std::shared_ptr<WordSession> mSession;
    int mDocument;
};

class WordRange
{
public:
    // Puts a picture of the whole document body (every page inside its margins, top to bottom,
    // 72 dots per inch at the screen's device-pixel ratio) on the clipboard, and returns it
    // too: a desktop may refuse the clipboard (a Wayland compositor without a seat does).
    // When pdf is given, it gets the PDF the picture was made from: the pages at their true
    // size, the text as text, for printing.
    QImage copyAsPicture(QByteArray *pdf = nullptr);
    // Range.Text: the document's text, each paragraph and table cell on a line of its own.
    QString text() const;

private:
    friend class WordDocument;
    WordRange(std::shared_ptr<WordSession> session, int document);
    std::shared_ptr<WordSession> mSession;
    int mDocument;
};

class WordDocument
{
public:
    WordFind find(); // ActiveWindow.Selection.Find
    WordRange range();
    void saveAs(const QString &fileName); // as a Word 97-2003 document
    void close();

private:
    friend class WordApplication;
    WordDocument(std::shared_ptr<WordSession> session, int document);
    std::shared_ptr<WordSession> mSession;
    int mDocument;
};

class WordApplication
{
public:
    // Starts a private office process and connects to it; throws when that cannot be done.
    static std::unique_ptr<WordApplication> create(const OfficeInstallation &installation);
    // Starts the office for the next create() with the same installation in the background,
    // so that it comes up while the program builds its windows; that create() takes it over,
    // or its failure. Only the first call counts. An office that the program's launcher started
    // for it (see the launcher) is taken over in place of a start: call this early, before any
    // other thread reads the environment. When that instance is quit without a document
    // ever opened in it, its office is as good as new and is not ended: it becomes one of the
    // offices kept ready (see keepSpares), warmed once they are asked for.
    static void startInBackground(const OfficeInstallation &installation);
    // Keeps two offices of this installation started and warmed (each has opened and closed
    // warmUpDocument once), for the next create()s to take over: a program that will soon need
    // the word processor pays for its starts before it does. Each one a create() takes over
    // is started again once the uses are over (see startReplacements), never while one waits
    // on an office. A spare that died or hangs while it waited is replaced silently.
    static void keepSpares(const OfficeInstallation &installation,
                           const QByteArray &warmUpDocument);
    // The press that took spares over is done and its outcome on screen: they are started again
    // now. Without this call they are, once no office has been in use for two seconds.
    static void startReplacements();
    // When the spares taken over are started again, for the benchmark that compares: after the
    // press (the program's way), at once alongside it (as they once were), or held, none until
    // told otherwise (a press on offices kept ready with no start anywhere: the floor).
    enum class SpareReplacing { AfterThePress, AtTakeOver, Held };
    static void setSpareReplacing(SpareReplacing replacing);
    // Gives the spares up; they quit in the background.
    static void dropSpares();
    // While the calling thread waits on an office that has not answered yet (one starting, one
    // kept ready on its way up), hook runs on it now and then: the windows' thread lets a close
    // or a signal through there.
    static void whileWaiting(std::function<void()> hook);
    // How many spares are up and waiting, for tests and benchmarks that want them ready.
    static int readySpares();
    // Waits until no office is starting as a spare or quitting in the background (tests and
    // benchmarks that count offices).
    static void waitUntilSettled();

    ~WordApplication(); // quits the office as quit() does, if that was not done

    WordApplication(const WordApplication &) = delete;
    WordApplication &operator=(const WordApplication &) = delete;

    // Documents.Open; the document opened becomes the active document.
    WordDocument open(const QString &fileName, bool readOnly = false);
    void setDisplayAlerts(bool displayAlerts);
    // ActiveDocument.Close(SaveChanges): a WdSaveOptions; only wdDoNotSaveChanges is done.
    void closeActiveDocument(std::int16_t saveChanges);
    // Ends the instance: every later call fails at once. The office's own exit, and the wait
    // for it, happen in the background (or it is kept ready, see startInBackground).
    void quit();

    // Ends every office process that this program still has running, at once. For the
    // program's way out, which does not wait for anything.
    static void endAllSessions();
    // As endAllSessions, and from then on no office is started (a start fails at once): for the
    // program's end, which the threads that keep offices ready must not outlive with new ones.
    static void endForGood();

    // How long this program has waited for its offices in all (starts, calls, quits), so that
    // a benchmark can tell the office's share of a task from the program's own.
    static std::chrono::nanoseconds timeInOffice();

private:
    WordApplication(std::shared_ptr<WordSession> session,
                    std::optional<OfficeInstallation> keptOnQuit);
    WordSession &session() const;          // fails once quit
    std::shared_ptr<WordSession> mSession; // empty once quit
    // The installation whose spares take the office when it is quit unused.
    std::optional<OfficeInstallation> mKeptOnQuit;
};
