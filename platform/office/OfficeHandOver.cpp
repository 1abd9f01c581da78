#include "platform/office/OfficeHandOver.h"

#include <QList>

#include <cstdlib>

QByteArray OfficeHandOver::encoded() const
{
    const QList<QByteArray> fields{
        programDir.toUtf8(),
        QByteArray::number(pid),
        QByteArray::fromStdString(pipeName),
        profileDirectory.toUtf8(),
        QByteArray::number(profileLock),
        QByteArray::number(
            qint64(std::chrono::duration_cast<std::chrono::nanoseconds>(started.time_since_epoch())
                       .count())),
    };
    QByteArray text;
    for (const QByteArray &field : fields)
        text += (text.isEmpty() ? QByteArray() : QByteArray(" ")) + field.toPercentEncoding();
    return text;
}

std::optional<OfficeHandOver> OfficeHandOver::decoded(const QByteArray &text)
{
    const QList<QByteArray> fields = text.split(' ');
    if (fields.size() != 6)
        return std::nullopt;
    OfficeHandOver handOver;
    bool valid[3] = {false, false, false};
    handOver.programDir = QString::fromUtf8(QByteArray::fromPercentEncoding(fields[0]));
    handOver.pid = pid_t(fields[1].toInt(&valid[0]));
    handOver.pipeName = QByteArray::fromPercentEncoding(fields[2]).toStdString();
    handOver.profileDirectory = QString::fromUtf8(QByteArray::fromPercentEncoding(fields[3]));
    handOver.profileLock = fields[4].toInt(&valid[1]);
    handOver.started = std::chrono::steady_clock::time_point(
        std::chrono::nanoseconds(fields[5].toLongLong(&valid[2])));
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
    const QByteArray copy(text);
    ::unsetenv(variable);
    return decoded(copy);
}
