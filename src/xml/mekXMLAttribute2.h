#pragma once

#include <string_view>

#include "mekXMLString.h"

// One attribute of an element: a name and its value, both stored exactly as set.
class TmekXMLAttribute2 {
public:
    TmekXMLAttribute2() = default;
    TmekXMLAttribute2(std::string_view value, std::string_view name) : Value(value), Name(name) {}
    TmekXMLAttribute2(TmekXMLString value, TmekXMLString name)
        : Value(std::move(value)), Name(std::move(name)) {}

    TmekXMLString Value;
    TmekXMLString Name;
};
