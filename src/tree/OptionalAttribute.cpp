/*
 * Keeps empty attributes off an element by removing them instead.
 */
#include "OptionalAttribute.h"

void SetOrRemoveAttribute(TmekXMLNode2* element, std::string_view key, std::string_view value) {
    if (value.empty()) {
        element->RemoveAttribute(key);
    } else {
        element->SetAttribute(key, value);
    }
}
