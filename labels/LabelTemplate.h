#pragma once

#include <QByteArray>
#include <QString>

// The built-in label sheet: a Word 97-2003 template (.dot) of 30 labels, 3 across and 10 down
// on US Letter, that the build makes from resources/template/labels.fodt. Each label holds the
// four placeholder texts "Customer Name", "Street Address", "Address 2" and
// "City, ST  ZIP Code", which the fill-in run replaces.
class LabelTemplate
{
public:
    LabelTemplate() = delete;

    // Where the program carries the template.
    static QString resourcePath();

    // The template's bytes, exactly as built. Throws Failure when the resource is missing.
    static QByteArray bytes();
};
