#pragma once

#include <QString>

// The title that captions every message box shown without one of its own.
namespace ApplicationTitle {

// Cuts the product name at its last space, at least once, and again while the result is longer
// than 40 characters. A name without a space is the title as it stands.
QString fromProductName(const QString &productName);

} // namespace ApplicationTitle
