/*
 * Packs a hand-over into one line of seven space-separated fields and unpacks it again. Fields are
 * known by position alone, so encoded() and decoded() must change together, the count and the
 * indexes included.
 */
#include "platform/office/OfficeHandOver.h"

#include <QList>

#include <cstdlib>

QByteArray OfficeHandOver::encoded() const
{
    const QList<QByteArray> fields{
        programDir.toUtf8(),
        QByteArray::number(pid),
        QByteArray::fromStdString(pipeName),
        QByteArray(ownTmp ? "1" : "0"),
        profileDirectory.toUtf8(),
        QByteArray::number(profileLock),
        QByteArray::number(
            qint64(std::chrono::duration_cast<std::chrono::nanoseconds>(started.time_since_epoch())
                       .count())),
    };
    // Percent-encoding keeps spaces out of the fields, so a space only separates: "/opt/my office"
    // travels as "%2Fopt%2Fmy%20office". An empty programDir gets no separator after it, which
    // leaves six fields, and decoded() refuses those.
    QByteArray text;
    for (const QByteArray &field : fields)
        text += (text.isEmpty() ? QByteArray() : QByteArray(" ")) + field.toPercentEncoding();
    return text;
}

std::optional<OfficeHandOver> OfficeHandOver::decoded(const QByteArray &text)
{
    const QList<QByteArray> fields = text.split(' ');
    if (fields.size() != 7 || (fields[3] != "0" && fields[3] != "1"))
        return std::nullopt;
    OfficeHandOver handOver;
    bool valid[3] = {false, false, false};
    handOver.programDir = QString::fromUtf8(QByteArray::fromPercentEncoding(fields[0]));
    handOver.pid = pid_t(fields[1].toInt(&valid[0]));
    handOver.pipeName = QByteArray::fromPercentEncoding(fields[2]).toStdString();
    handOver.ownTmp = fields[3] == "1";
    handOver.profileDirectory = QString::fromUtf8(QByteArray::fromPercentEncoding(fields[4]));
    handOver.profileLock = fields[5].toInt(&valid[1]);
    // Nanoseconds on the steady clock, whose epoch is the machine's own: meaningful only within
    // the same boot.
    handOver.started = std::chrono::steady_clock::time_point(
        std::chrono::nanoseconds(fields[6].toLongLong(&valid[2])));
    // A number that does not parse reads as 0, a valid descriptor, so the flags are checked
    // besides the ranges.
    if (!valid[0] || !valid[1] || !valid[2] || handOver.pid <= 0 || handOver.profileLock < 0 ||
        handOver.programDir.isEmpty() || handOver.pipeName.empty() ||
        handOver.profileDirectory.isEmpty())
        return std::nullopt;
    return handOver;
}

std::optional<OfficeHandOver> OfficeHandOver::take()
{
    const char *text = std::getenv(variable);
    if (!text)
        return std::nullopt;
    // Copied first, as getenv's pointer need not stay valid once the variable is removed.
    const QByteArray copy(text);
    ::unsetenv(variable);
    return decoded(copy);
}
