/*
 * Reads a style sheet into memory and later sets it on windows. loadSkin makes its checks before
 * it stores the text, so a failed load leaves an earlier skin in use. applyWindow throws until a
 * load has succeeded, and after that does nothing while skinning is disabled, as it is at first.
 */
#include "platform/SkinFramework.h"

#include "platform/Failure.h"

#include <QFile>
#include <QStringDecoder>
#include <QStyle>
#include <QWidget>

void SkinFramework::loadSkin(const QString &path, const QString &iniName)
{
    Q_UNUSED(iniName);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Failure(QStringLiteral("Cannot load the skin %1: %2").arg(path, file.errorString()));
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw Failure(QStringLiteral("Cannot load the skin %1: %2").arg(path, file.errorString()));
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(bytes);
    // A NUL byte is valid UTF-8, so the decoder alone would let it through.
    if (decoder.hasError() || bytes.contains('\0'))
        throw Failure(QStringLiteral("Cannot load the skin %1: it is not a style sheet").arg(path));
    mStyleSheet = text;
    mLoaded = true;
}

void SkinFramework::applyWindow(QWidget *window)
{
    if (!mLoaded)
        throw Failure(QStringLiteral("No skin has been loaded"));
    if (!mEnabled || !window)
        return;
    // Taken before the style sheet is set, because new fonts and paddings can resize the window
    // through its layout.
    const QSize size = window->size();
    window->setStyleSheet(mStyleSheet);
    if (mKeepFixedMetrics)
        window->setFixedSize(size);
    if (mOptions & OptionRepolishAtOnce) {
        // Without this, controls take the new look only when they are next polished.
        for (QWidget *control : window->findChildren<QWidget *>()) {
            control->style()->unpolish(control);
            control->style()->polish(control);
        }
        window->update();
    }
}
