/*
 * Keeps a plain text log of the calls made on a PreviewSurface and can make one of them fail. Each
 * override passes its name to record(), which appends it and then throws if failing names it.
 * count() compares the first word of the entries, so drawScaled is counted whatever its sizes.
 */
#include "tests/preview/RecordingSurface.h"

#include "platform/Failure.h"

int RecordingSurface::count(const QString &call) const
{
    int n = 0;
    for (const QString &entry : calls)
        if (entry.section(QLatin1Char(' '), 0, 0) == call)
            ++n;
    return n;
}

int RecordingSurface::draws() const
{
    return count(QStringLiteral("drawScaled"));
}

// The entry is added before the throw, so a failing call is still in the log and is counted. An
// empty failing matches no call.
void RecordingSurface::record(const QString &call, const QString &details)
{
    calls << (details.isEmpty() ? call : call + QLatin1Char(' ') + details);
    if (call == failing)
        throw Failure(QStringLiteral("Surface failed"));
}

void RecordingSurface::keepHolderDrawing()
{
    record(QStringLiteral("keepHolderDrawing"));
}
void RecordingSurface::whitenHolder()
{
    record(QStringLiteral("whitenHolder"));
}
void RecordingSurface::hideCopy()
{
    record(QStringLiteral("hideCopy"));
}
void RecordingSurface::copyHolderPicture()
{
    record(QStringLiteral("copyHolderPicture"));
}
void RecordingSurface::removeHolderPicture()
{
    record(QStringLiteral("removeHolderPicture"));
}
void RecordingSurface::resetPointer()
{
    record(QStringLiteral("resetPointer"));
}

void RecordingSurface::drawScaled(std::int32_t baseWidth, std::int32_t baseHeight,
                                  std::int32_t zoomWidth, std::int32_t zoomHeight)
{
    record(QStringLiteral("drawScaled"), QStringLiteral("%1x%2 %3x%4")
                                             .arg(baseWidth)
                                             .arg(baseHeight)
                                             .arg(zoomWidth)
                                             .arg(zoomHeight));
}
