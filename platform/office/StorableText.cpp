/*
 * Filters a text by UTF-16 code unit: paired surrogates are copied together, and whatever else
 * fails the check is dropped without a replacement.
 */
#include "platform/office/StorableText.h"

namespace {

bool storable(char16_t code)
{
    if (code < 0x20)
        return code == u'\t' || code == u'\n' || code == u'\r';
    return code != 0xFFFE && code != 0xFFFF;
}

} // namespace

QString StorableText::from(const QString &text)
{
    QString result;
    result.reserve(text.size());
    for (qsizetype at = 0; at < text.size(); ++at) {
        const QChar character = text[at];
        if (character.isHighSurrogate() && at + 1 < text.size() && text[at + 1].isLowSurrogate()) {
            result += character;
            // Stepping past the low half here keeps the next round from dropping it as unpaired.
            result += text[++at];
        } else if (!character.isSurrogate() && storable(character.unicode())) {
            result += character;
        }
    }
    return result;
}
