#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>

class QTemporaryDir;

// A CUPS print server of a test's own: cupsd in the foreground with its own configuration, its
// own socket, spool, temporary, cache, state and log folders in a folder of the test's, no
// browsing, no web interface, and nothing of the machine's own server. Printers are added to it
// with lpadmin; the program reaches it through CUPS_SERVER, which socket() names.
//
// The cupsd filters run as the lp user: its folders are left open to it. The cups-pdf backend
// runs only under a server started as root.
class PrintServer
{
public:
    PrintServer();
    ~PrintServer();
    PrintServer(const PrintServer &) = delete;
    PrintServer &operator=(const PrintServer &) = delete;

    // Why no server can run here, or empty when one can.
    static QString cannotRun();

    // Starts cupsd and waits until it answers; false (with the reason in error()) when it
    // does not.
    bool start();
    void stop();
    QString error() const { return mError; }
    QString socket() const;
    QString log() const;
    // The server's page log: one line a page or job, with the copies asked for.
    QString pageLog() const;

    // A cups-pdf queue whose own paper is paper (e.g. "A4"), the server's default if asked.
    // With a device (such as file:/dev/null), the queue's output goes there instead.
    bool addPdfQueue(const QString &name, const QString &paper, bool makeDefault,
                     const QString &device = QStringLiteral("cups-pdf:/"));
    // Runs one of CUPS's administration commands (lpadmin, cupsreject, ...) on this server.
    bool administer(const QString &command, const QStringList &arguments);

    // The job files in the spool (control c..., documents d...).
    QStringList spoolFiles() const;

    // Where cups-pdf puts the PDFs of this user's jobs.
    static QString pdfFolder();

private:
    std::unique_ptr<QTemporaryDir> mFolder;
    QProcess mDaemon;
    QString mError;
};
