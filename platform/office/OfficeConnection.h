#pragma once

#include "platform/office/ExportFormat.h"
#include "platform/office/OfficeConnectionLost.h"
#include "platform/office/ReplaceRequest.h"

#include <string>

// One connection to a running office, as the bridge library offers it. Documents are named by
// handles that this connection hands out; places are file URLs; text is UTF-8. Every failure is
// a std::runtime_error whose what() is the office's own message (possibly empty); an
// OfficeConnectionLost when the office went away. Calls block until the office answers, so the
// caller bounds them from outside.
// The page of a document's first page style, in hundredths of a millimetre: its size and the
// margins around its body.
struct PageLayout
{
    int width = 0;
    int height = 0;
    int leftMargin = 0;
    int rightMargin = 0;
    int topMargin = 0;
    int bottomMargin = 0;
};

class OfficeConnection
{
public:
    virtual ~OfficeConnection() = default;

    // Loads a document hidden, without running its macros or updating its links; a template
    // opens as itself. Returns the document's handle.
    virtual int open(const std::string &url, bool readOnly) = 0;
    // Replaces every occurrence in the whole document; returns how many were replaced.
    virtual int replaceAll(int document, const ReplaceRequest &request) = 0;
    // Writes a copy in the given format; the document stays where it was.
    virtual void storeTo(int document, const std::string &url, ExportFormat format) = 0;
    // The document's text: each paragraph and each table cell on a line of its own.
    virtual std::string text(int document) = 0;
    // The layout of the page that the document's text begins on.
    virtual PageLayout pageLayout(int document) = 0;
    // Closes the document; with discardChanges it is first marked unmodified.
    virtual void close(int document, bool discardChanges) = 0;
    // Asks the office to exit; false when it refused. An office that goes away while answering
    // has agreed.
    virtual bool terminate() = 0;
    // One round trip that asks the office for nothing: whether it still answers.
    virtual void ping() = 0;
};
