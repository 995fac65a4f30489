/*
 * Finds the changed part of a text by comparing from both ends.
 */
#include "TextChange.h"

#include <algorithm>

TTextChange ChangeBetween(const QString& before, const QString& after) {
    TTextChange change;
    const qsizetype shorter = std::min(before.size(), after.size());
    while (change.Prefix < shorter && before[change.Prefix] == after[change.Prefix]) {
        ++change.Prefix;
    }
    // The prefix's share is taken off first: "aa" to "aaa" gives Prefix 2 and Suffix 0, one letter
    // added at the end.
    while (change.Suffix < shorter - change.Prefix &&
           before[before.size() - 1 - change.Suffix] == after[after.size() - 1 - change.Suffix]) {
        ++change.Suffix;
    }
    return change;
}
