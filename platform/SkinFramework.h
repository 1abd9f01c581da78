#pragma once

#include <QString>
#include <QtGlobal>

class QWidget;

// The skinning component: loads a skin file (a Qt style sheet, UTF-8 text) and applies it to a
// window. It is driven in a fixed order: load, options, enable, fixed metrics, apply.
class SkinFramework
{
public:
    // Option bits.
    static constexpr quint32 OptionRepolishAtOnce = 0x1; // restyle every control when applied

    // Reads the skin; a file that cannot be read or is not text raises a Failure with the reason.
    // iniName picks a section of multi-skin files; this program's skins have one and pass "".
    void loadSkin(const QString &path, const QString &iniName);

    quint32 options() const { return mOptions; }
    void setOptions(quint32 options) { mOptions = options; }
    void setEnabled(bool enabled) { mEnabled = enabled; }
    // Keeps a fixed-size window at its size whatever the skin's fonts and paddings ask for.
    void setKeepFixedMetrics(bool keep) { mKeepFixedMetrics = keep; }

    // Applies the loaded skin to the window (and through it to its controls).
    void applyWindow(QWidget *window);

    QString styleSheet() const { return mStyleSheet; }

private:
    QString mStyleSheet;
    quint32 mOptions = 0;
    bool mEnabled = false;
    bool mKeepFixedMetrics = false;
    bool mLoaded = false;
};
