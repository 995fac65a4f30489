#pragma once

#include <string>

// One attribute of an element: a name and its value, both stored exactly as set.
class TmekXMLAttribute2 {
public:
    std::string Value;
    std::string Name;
};
