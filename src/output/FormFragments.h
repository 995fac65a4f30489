#pragma once

// A page's form (a table with one row per field and a row of navigation
// buttons) and the "Form Results" table of values submitted in the preview.

#include <string>

#include "LinkFragments.h"
#include "SiteTree.h"
#include "mekStrings.h"

// The form of a page; empty when it has no form element, no buttons element,
// or no button that leads to an existing page.
std::string BuildPageForm(const TSiteTree& tree, const TSiteTree::Node* page,
                          TLinkLabel label = TLinkLabel::Id,
                          const TSiteEncoding& encoding = kDefaultSiteEncoding);
// The rows of every field of a fields element, in order.
std::string BuildFieldRows(const TmekXMLNode2* fields);
// One row: the label cell and the control for the field's type. The field's
// name and choices are encoded for the attributes they stand in (name,
// value); as the label and an option's text they stay as they are.
std::string BuildFieldRow(const TmekXMLNode2* field);
// The table of name=value items; empty for no items. Empties the list.
std::string BuildFormResults(TStringList& submittedValues);
