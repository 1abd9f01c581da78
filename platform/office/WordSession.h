#pragma once

#include "platform/office/FindSettings.h"
#include "platform/office/OfficeHandOver.h"
#include "platform/office/OfficeInstallation.h"

#include <QImage>
#include <QString>

#include <map>
#include <memory>
#include <vector>

class RunningOffice;

// The documents open in one private office and the calls to it over its connection, each
// bounded by the office's watchdog: what the automation interface (WordApplication) uses. A
// session whose office is gone (ended, timed out, crashed, killed) fails every later call at
// once, saying why.
class WordSession
{
public:
    // Starts an office and connects to it (or takes over the launcher's, see RunningOffice);
    // throws a Failure when that cannot be done.
    static std::shared_ptr<WordSession> start(const OfficeInstallation &installation,
                                              std::optional<OfficeHandOver> handOver = {});
    // Lets go of the office: ended as quit() does, unless it quits in the background already.
    ~WordSession();

    WordSession(const WordSession &) = delete;
    WordSession &operator=(const WordSession &) = delete;

    int open(const QString &fileName, bool readOnly);
    int activeDocument() const; // the last opened that is still open
    // The find settings kept with a document; changed in place by its find objects.
    FindSettings &findSettings(int document);
    void replaceAll(int document);
    void saveAs(int document, const QString &fileName);
    // The document's body (every page inside its margins) at the given device-pixel ratio.
    QImage picture(int document, double devicePixelRatio, QByteArray *pdf = nullptr);
    QString text(int document);
    void close(int document, bool discardChanges);
    // Asks the office to exit, waits (bounded) and kills it if need be; never fails.
    void quit() noexcept;
    // Ends the session for its callers at once (every later call fails as after quit()) and
    // leaves the office's exit, and the wait for it, to the quits in the background.
    static void quitInBackground(std::shared_ptr<WordSession> session) noexcept;

    // Opens and closes a document once (read-only, from a copy in the office's profile), so
    // that the office has loaded Writer and the Word filter before it is needed.
    void warmUp(const QByteArray &document);
    // The office it calls, for whoever keeps sessions waiting (whether it still serves, when
    // its process ends).
    RunningOffice &office() const { return *mOffice; }

private:
    explicit WordSession(std::shared_ptr<RunningOffice> office);
    template <typename Function> auto call(const QString &failure, Function &&function);
    void requireOpen(int document) const;
    static void requireWritable(const QString &fileName);

    const std::shared_ptr<RunningOffice> mOffice;
    // Guarded by the office's use mutex, as the calls are.
    std::vector<int> mOpenDocuments; // in the order opened
    std::map<int, FindSettings> mFindSettings;
};
