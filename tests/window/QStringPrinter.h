#pragma once

// GoogleTest shows a QString (alone, in a QStringList, in an optional) as
// its text in a failure's message, not as a row of 2-byte objects.

#include <QString>
#include <ostream>

inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
