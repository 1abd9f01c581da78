#include "platform/PrintQueue.h"

#include "platform/Failure.h"

#include <cups/cups.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// The server the desktop names now: CUPS reads it once a thread and keeps it, so a change of
// CUPS_SERVER or client.conf while the program runs would go unseen.
QByteArray currentServer()
{
    cupsSetServer(nullptr);
    return cupsServer();
}

using Clock = std::chrono::steady_clock;

QString seconds(std::chrono::milliseconds bound)
{
    return QString::number(bound.count() / 1000.0, 'g', 3);
}

// One connection to the server, every wait on it within one bound from its start.
class Connection
{
public:
    Connection(const QByteArray &server, int port, std::chrono::milliseconds bound)
        : mServer(server), mBound(bound), mEnd(Clock::now() + bound)
    {
        const int milliseconds = int(std::clamp<long long>(bound.count(), 1, 1 << 30));
        mHttp = httpConnect2(server.constData(), port, nullptr, AF_UNSPEC, cupsEncryption(), 1,
                             milliseconds, nullptr);
        if (!mHttp)
            throw Failure(QStringLiteral("The print server %1 could not be reached: is CUPS "
                                         "running?")
                              .arg(QString::fromLocal8Bit(server)));
        // Called whenever a quarter of a second passes without an answer: go on waiting
        // until the bound.
        httpSetTimeout(
            mHttp, 0.25,
            [](http_t *, void *end) {
                return int(Clock::now() < *static_cast<Clock::time_point *>(end));
            },
            &mEnd);
    }
    ~Connection() { httpClose(mHttp); }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    http_t *http() const { return mHttp; }

    bool expired() const { return Clock::now() >= mEnd; }

    // The failure of the last request: the bound's when it was reached, else the server's.
    Failure failure(const QString &what) const
    {
        if (expired())
            return Failure(QStringLiteral("%1: the print server %2 did not answer within %3 s.")
                               .arg(what, QString::fromLocal8Bit(mServer), seconds(mBound)));
        return Failure(
            QStringLiteral("%1: %2").arg(what, QString::fromUtf8(cupsLastErrorString())));
    }

private:
    QByteArray mServer;
    std::chrono::milliseconds mBound;
    Clock::time_point mEnd;
    http_t *mHttp = nullptr;
};

struct IppDeleter
{
    void operator()(ipp_t *ipp) const { ippDelete(ipp); }
};
using Ipp = std::unique_ptr<ipp_t, IppDeleter>;

// The state of a job, or 0 when the server knows it no longer.
int jobState(const Connection &connection, int job)
{
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(),
                     "/jobs/%d", job);
    ipp_t *request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                 cupsUser());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr,
                 "job-state");
    const Ipp response(cupsDoRequest(connection.http(), request, "/jobs/"));
    if (cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND)
        return 0;
    if (!response || cupsLastError() > IPP_STATUS_OK_CONFLICTING)
        throw connection.failure(QStringLiteral("The job could not be followed"));
    ipp_attribute_t *state = ippFindAttribute(response.get(), "job-state", IPP_TAG_ENUM);
    return state ? ippGetInteger(state, 0) : int(IPP_JSTATE_PENDING);
}

// The jobs sent, until each has ended and been purged. One thread follows them all, and goes
// when there are none; never destroyed, so that it may still run while the program exits.
struct SentJob
{
    QByteArray server;
    int port;
    QByteArray printer;
    int id;
    bool cancel; // never got its document whole: cancelled at once
};

struct Watcher
{
    std::mutex mutex;
    std::vector<SentJob> jobs;
    bool running = false;
    std::chrono::milliseconds bound{10000};
};

Watcher &watcher()
{
    static auto *const instance = new Watcher;
    return *instance;
}

void follow()
{
    Watcher &w = watcher();
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        std::vector<SentJob> jobs;
        std::chrono::milliseconds bound;
        {
            std::lock_guard lock(w.mutex);
            if (w.jobs.empty()) {
                w.running = false;
                return;
            }
            jobs = w.jobs;
            bound = w.bound;
        }
        std::vector<int> done;
        for (const SentJob &job : jobs) {
            try {
                const Connection connection(job.server, job.port, bound);
                if (job.cancel) {
                    if (cupsCancelJob2(connection.http(), job.printer.constData(), job.id, 1) >
                            IPP_STATUS_OK_CONFLICTING &&
                        cupsLastError() != IPP_STATUS_ERROR_NOT_FOUND)
                        continue;
                    done.push_back(job.id);
                    continue;
                }
                const int state = jobState(connection, job.id);
                if (state != 0 && state < IPP_JSTATE_CANCELED)
                    continue; // still to print (or held, or its printer stopped)
                if (state != 0)
                    cupsCancelJob2(connection.http(), job.printer.constData(), job.id, 1);
                done.push_back(job.id);
            } catch (const Failure &) {
                // The server is away for now: asked again in a moment.
            }
        }
        std::lock_guard lock(w.mutex);
        std::erase_if(w.jobs, [&](const SentJob &job) {
            return std::find(done.begin(), done.end(), job.id) != done.end();
        });
    }
}

void watch(SentJob job, std::chrono::milliseconds bound)
{
    Watcher &w = watcher();
    std::lock_guard lock(w.mutex);
    w.jobs.push_back(std::move(job));
    w.bound = bound;
    if (!w.running) {
        w.running = true;
        std::thread(follow).detach();
    }
}

} // namespace

std::chrono::milliseconds PrintQueue::boundFromEnvironment()
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue("CORVENNA_PRINT_TIMEOUT_MS", &ok);
    return std::chrono::milliseconds(ok && value > 0 ? value : 10000);
}

PrintQueue::PrintQueue(std::chrono::milliseconds bound) : mBound(bound) {}

QString PrintQueue::defaultPrinter() const
{
    const QByteArray server = currentServer();
    const Connection connection(server, ippPort(), mBound);
    // The desktop's default: the user's own choice (lpoptions, LPDEST, PRINTER), else the
    // server's.
    if (cups_dest_t *dest = cupsGetNamedDest(connection.http(), nullptr, nullptr)) {
        const QString name = QString::fromUtf8(dest->name);
        cupsFreeDests(1, dest);
        return name;
    }
    if (connection.expired())
        throw connection.failure(QStringLiteral("The default printer could not be asked for"));
    // No default: the first printer the server has, if any.
    ipp_t *request = ippNewRequest(IPP_OP_CUPS_GET_PRINTERS);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr,
                 "printer-name");
    const Ipp response(cupsDoRequest(connection.http(), request, "/"));
    if (!response && cupsLastError() != IPP_STATUS_ERROR_NOT_FOUND)
        throw connection.failure(QStringLiteral("The printers could not be listed"));
    if (response)
        if (ipp_attribute_t *name = ippFindAttribute(response.get(), "printer-name", IPP_TAG_NAME))
            return QString::fromUtf8(ippGetString(name, 0, nullptr));
    throw Failure(QStringLiteral("There is no printer to print on: the print server %1 has none.")
                      .arg(QString::fromLocal8Bit(server)));
}

int PrintQueue::print(const QString &printer, const QByteArray &pdf, const QString &title,
                      int copies) const
{
    if (pdf.isEmpty())
        throw Failure(QStringLiteral("There is no sheet to print."));
    const QByteArray server = currentServer();
    const int port = ippPort();
    const Connection connection(server, port, mBound);
    const QByteArray name = printer.toUtf8();
    const QByteArray jobTitle = title.toUtf8();
    const QString refused = QStringLiteral("The printer %1 refused the sheet").arg(printer);

    // True size on Letter, whatever the queue's paper and the desktop's habits.
    cups_option_t *options = nullptr;
    int count = 0;
    count = cupsAddOption("media", "Letter", count, &options);
    count = cupsAddOption("print-scaling", "none", count, &options);
    count = cupsAddOption("fit-to-page", "false", count, &options);
    count = cupsAddOption("number-up", "1", count, &options);
    count = cupsAddIntegerOption("copies", std::max(copies, 1), count, &options);
    const int job =
        cupsCreateJob(connection.http(), name.constData(), jobTitle.constData(), count, options);
    cupsFreeOptions(count, options);
    if (job <= 0)
        throw connection.failure(refused);

    const auto send = [&] {
        if (cupsStartDocument(connection.http(), name.constData(), job, jobTitle.constData(),
                              CUPS_FORMAT_PDF, 1) != HTTP_STATUS_CONTINUE)
            return false;
        constexpr qsizetype chunk = 64 * 1024;
        for (qsizetype at = 0; at < pdf.size(); at += chunk)
            if (cupsWriteRequestData(connection.http(), pdf.constData() + at,
                                     size_t(std::min(chunk, pdf.size() - at))) !=
                HTTP_STATUS_CONTINUE)
                return false;
        return cupsFinishDocument(connection.http(), name.constData()) <= IPP_STATUS_OK_CONFLICTING;
    };
    if (!send()) {
        // A job that never got its document whole would wait for it, then sit in the spool:
        // it is cancelled and purged, off this thread, which waits no longer.
        watch({server, port, name, job, true}, mBound);
        throw connection.failure(refused);
    }
    watch({server, port, name, job, false}, mBound);
    return job;
}

int PrintQueue::jobsWatched()
{
    Watcher &w = watcher();
    std::lock_guard lock(w.mutex);
    return int(w.jobs.size());
}
