/*
 * Puts the HTML of a page's form together from strings: BuildPageForm frames the rows that
 * BuildFieldRows collects from BuildFieldRow and adds the button bar as the last row.
 * BuildFormResults stands apart and turns submitted name=value items into a table.
 */
#include "FormFragments.h"

#include <initializer_list>
#include <string_view>

#include "HtmlEscape.h"
#include "LinkFragments.h"
#include "SiteFormat.h"

namespace {

// Appends the parts in order.
void Append(std::string& out, std::initializer_list<std::string_view> parts) {
    for (const std::string_view part : parts) out += part;
}

// The choices listed in a radio or select field's options.
TStringList Choices(const std::string& options) {
    TStringList choices;
    SplitText(options, site::kListSeparator, choices);
    return choices;
}

}  // namespace

std::string BuildPageForm(const TSiteTree& tree, const TSiteTree::Node* page, TLinkLabel label,
                          const TSiteEncoding& encoding) {
    const TmekXMLNode2* form = page->FindChild(site::kForm);
    if (!form) return {};
    const TmekXMLNode2* buttons = form->FindChild(site::kButtons);
    if (!buttons) return {};
    // The bar is built before any markup, since an empty one means that the page gets no form at
    // all, even when it has fields.
    const std::string buttonBar = BuildButtonBar(tree, page, buttons, label, encoding);
    if (buttonBar.empty()) return {};
    const TmekXMLNode2* fields = form->FindChild(site::kFields);

    std::string html = "<form>\r\n<table width=\"100%\">\r\n";
    // Fields are optional: a form with buttons alone still gets its table, with the button row as
    // its only row.
    if (fields) html += BuildFieldRows(fields);
    html += "<tr><td>&nbsp;</td><td>";
    html += buttonBar;
    html += "</td></tr>\r\n</table>\r\n</form>\r\n";
    return html;
}

std::string BuildFieldRows(const TmekXMLNode2* fields) {
    std::string rows;
    for (const TmekXMLNode2* field : fields->Children()) rows += BuildFieldRow(field);
    return rows;
}

std::string BuildFieldRow(const TmekXMLNode2* field) {
    const std::string_view label = field->GetAttribute(site::kNameAttr);
    const std::string_view type = field->GetAttribute(site::kTypeAttr);
    const std::string_view options = field->GetAttribute(site::kOptionsAttr);
    // Two scratch strings are needed because name may be a view into the first one and is used
    // again for each radio choice; encoding a choice into the same string could change it.
    std::string nameScratch, choiceScratch;
    const std::string_view name = AttributeEncoded(label, '"', nameScratch);

    // The label's span and cell are left open here. Each branch below starts by closing them, and
    // a new field type must do the same.
    std::string row = type == "textarea" ? "<tr valign=\"top\"><td><span class=\"fieldlabel\">"
                                         : "<tr><td><span class=\"fieldlabel\">";
    row += label;
    if (type == "textarea") {
        Append(row, {"</span></td><td><textarea name=\"", name, "\"></textarea></td></tr>"});
    } else if (type == "password" || type == "checkbox") {
        Append(row, {"</span></td><td><input type=\"", type, "\" name=\"", name, "\"></td></tr>"});
    } else if (type == "radio") {
        row += "</span></td><td>";
        // A radio field without options still shows three buttons, A, B and C, just as a select
        // field falls back to three options.
        const TStringList choices = options.empty() ? TStringList{"A", "B", "C"} : Choices(std::string(options));
        for (const std::string& choice : choices) {
            Append(row, {"<input type=\"radio\" name=\"", name, "\" value=\"",
                         AttributeEncoded(choice, '"', choiceScratch), "\">&nbsp;", choice});
        }
        row += "</td></tr>";
    } else if (type == "select") {
        Append(row, {"</span></td><td><select size=\"1\" name=\"", name, "\">"});
        if (options.empty()) {
            row +=
                "<option value=\"A\">A option</option><option value=\"B\">B option</option>"
                "<option value=\"C\">C option</option>";
        } else {
            for (const std::string& choice : Choices(std::string(options))) {
                Append(row, {"<option value=\"", AttributeEncoded(choice, '"', choiceScratch),
                             "\">", choice, "</option>"});
            }
        }
        row += "</select></td></tr>";
    } else {
        // An empty type and one that is not known here, such as "number", both end up as a plain
        // text input.
        Append(row, {"</span></td><td><input type=\"text\" name=\"", name, "\"></td></tr>"});
    }
    row += "\r\n";
    return row;
}

std::string BuildFormResults(TStringList& submittedValues) {
    if (submittedValues.empty()) return {};
    std::string html =
        "<table class='formresults' width='100%'>\r\n"
        "<tr><td colspan='2' class='formresultscaption'>Form Results</td></tr>\r\n";
    for (const std::string& item : submittedValues) {
        html += "<tr><td class='grid'>";
        html += PairName(item);
        html += "</td><td class='grid'>";
        html += PairValue(item);
        // The blank after the value keeps the cell from being empty when an item has no value.
        html += "&nbsp;</td></tr>\r\n";
    }
    html += "</table>\r\n";
    // Emptying the list makes the results appear once: the next call returns nothing until new
    // values are submitted.
    submittedValues.clear();
    return html;
}
