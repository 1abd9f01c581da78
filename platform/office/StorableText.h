#pragma once

#include <QString>

// What of a text a Word 97 document can hold. Its text stream gives most C0 control characters
// a meaning of its own (7 ends a table cell, 19 to 21 make fields, 12 breaks the page), and
// the office aborts writing a document that holds some of them as plain text; U+FFFE, U+FFFF
// and surrogates without their partner are no characters at all.
class StorableText
{
public:
    StorableText() = delete;

    // The text without those characters; tab, line feed and carriage return stay, as does
    // everything else.
    static QString from(const QString &text);
};
