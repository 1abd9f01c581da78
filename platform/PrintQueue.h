#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>

// The print server (CUPS) as the program needs it: which printer is the default one, and a PDF
// sent to a printer at its true size. The server is the one the desktop names (CUPS_SERVER,
// client.conf, else the local one); every request to it is bounded, so a server that does not
// answer turns into a failure after the bound rather than a program that hangs.
//
// The page goes out as US Letter at 100 % whatever the queue's own paper is: media Letter, no
// scaling, no fit to page, one page to a sheet. The document is streamed from memory, so no
// file of it is written; a job that was made but could not be sent whole is cancelled and its
// files purged. Once a job sent has ended (printed, cancelled or aborted), a watcher off the
// windows' thread purges it from the server's spool: the document holds the user's address, and
// CUPS would otherwise keep it for a day. A job still waiting for its printer when the program
// ends stays queued, as it must to print.
class PrintQueue
{
public:
    // The bound on each use of the server: CORVENNA_PRINT_TIMEOUT_MS, default 10000.
    static std::chrono::milliseconds boundFromEnvironment();

    explicit PrintQueue(std::chrono::milliseconds bound = boundFromEnvironment());

    // The default printer's name. Throws a Failure when the server does not answer, or has
    // no printer to offer.
    QString defaultPrinter() const;

    // Sends pdf to printer as one job of copies copies, titled title; returns the job's id.
    // Throws a Failure carrying the server's own message when the job is refused.
    int print(const QString &printer, const QByteArray &pdf, const QString &title,
              int copies) const;

    // The jobs sent that the watcher has not purged yet (tests wait for none).
    static int jobsWatched();

private:
    std::chrono::milliseconds mBound;
};
