#pragma once

// The formats a document is written in through the bridge library, which maps each to the
// office's export filter (and knows which of them need the pages laid out).
enum class ExportFormat {
    Word97, // a Word 97-2003 document
    Pdf,    // every page, for the picture
};
