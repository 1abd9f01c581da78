#pragma once

#include <QString>

// What a document's find object has been told that a replace-all uses, kept with the document
// (the automation model's defaults). The wrap mode, the format flag and all word forms are
// accepted but not kept: a replace-all covers the whole document whatever the wrap, and the
// office's search matches text only, as format and all word forms off ask.
struct FindSettings
{
    QString text;
    QString replacementText;
    bool forward = true;
    bool matchCase = false;
    bool matchWholeWord = false;
    bool matchWildcards = false;
    bool matchSoundsLike = false;
};
