#pragma once

#include <string>

#include "mekXMLNode2.h"

// The first difference between two element trees (names, texts, CDATA flags,
// attributes in order, children and their parent links), or the empty text
// when they are the same. Walks without recursion, so any depth compares.
std::string TreeDifference(const TmekXMLNode2& a, const TmekXMLNode2& b);

// True when every element and attribute name in the tree is writable.
bool AllNamesWritable(const TmekXMLNode2& root);
