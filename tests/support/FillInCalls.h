#pragma once

#include <QString>
#include <QStringList>

class WordDocument;

// The calls by which the label run fills a placeholder in, in its order and with its values:
// the find object's settings, then replace all. For the tests and benchmarks that fill a
// document in as the program does.
class FillInCalls
{
public:
    static void replace(WordDocument &document, const QString &placeholder, const QString &value);
    // Each placeholder by the value at its index, in order.
    static void replace(WordDocument &document, const QStringList &placeholders,
                        const QStringList &values);
};
