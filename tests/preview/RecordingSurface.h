#pragma once

#include "preview/PreviewSurface.h"

#include <QString>
#include <QStringList>

// Stands in for the preview window under the viewport: records every call in order, and
// fails the call named in failing with the description "Surface failed".
class RecordingSurface : public PreviewSurface
{
public:
    QStringList calls;
    QString failing;

    int count(const QString &call) const;
    int draws() const;

    void keepHolderDrawing() override;
    void whitenHolder() override;
    void hideCopy() override;
    void copyHolderPicture() override;
    void removeHolderPicture() override;
    void drawScaled(std::int32_t baseWidth, std::int32_t baseHeight, std::int32_t zoomWidth,
                    std::int32_t zoomHeight) override;
    void resetPointer() override;

private:
    void record(const QString &call, const QString &details = QString());
};
