#pragma once

// The three kinds of references from one page to others, and where a page
// keeps each: a menu of links (links/link), buttons of its form
// (form/buttons/button) and a bullet list (bullets/bullet). Every item
// carries the target page's id in its href.

#include <array>
#include <string_view>

#include "mekXMLNode2.h"

enum class TLinkKind { Link, Button, Bullet };

// In the order in which references are rewritten and removed.
inline constexpr std::array<TLinkKind, 3> kLinkKinds = {TLinkKind::Link, TLinkKind::Button,
                                                        TLinkKind::Bullet};

// The page's collection of that kind, or nullptr; nothing is created.
TmekXMLNode2* FindLinkCollection(const TmekXMLNode2* page, TLinkKind kind);
// The page's collection of that kind, created at the end of the page's
// children when missing (for buttons, "form" first and "buttons" inside).
TmekXMLNode2* EnsureLinkCollection(TmekXMLNode2* page, TLinkKind kind);
// The element name of one item of that kind.
std::string_view LinkItemName(TLinkKind kind);
