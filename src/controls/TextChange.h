#pragma once

#include <QString>

// A change of a text as one replaced part: the first Prefix and the last
// Suffix characters of before and after are the same (the two never
// overlap), and what lies between them changed.
struct TTextChange {
    qsizetype Prefix = 0;
    qsizetype Suffix = 0;
};
TTextChange ChangeBetween(const QString& before, const QString& after);
