#pragma once

#include <QString>

#include <cstdint>

// What a document's find object has been told, kept with the document (the automation model's
// defaults).
struct FindSettings
{
    QString text;
    QString replacementText;
    bool forward = true;
    std::int32_t wrap = 0; // wdFindStop
    bool format = false;
    bool matchCase = false;
    bool matchWholeWord = false;
    bool matchWildcards = false;
    bool matchSoundsLike = false;
    bool matchAllWordForms = false;
};
