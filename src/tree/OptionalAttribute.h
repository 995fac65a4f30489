#pragma once

#include <string_view>

#include "mekXMLNode2.h"

// Writes an attribute that stands only when it holds something: an empty
// value removes the attribute (when the element has it), any other value
// sets it. So clearing a box leaves the element as it was before anything
// was typed there, byte for byte.
void SetOrRemoveAttribute(TmekXMLNode2* element, std::string_view key, std::string_view value);
