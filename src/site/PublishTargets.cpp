/*
 * Turns the publish elements under a site's config element into plain structs, and writes a list
 * of such structs back over them. Values are UTF-8 in the structs and are converted from and to
 * the encoding named in the document's declaration. Writing first reads the present list, stops
 * when it equals the new one, and otherwise changes attribute by attribute.
 */
#include "PublishTargets.h"

#include "Encoding.h"
#include "SiteFormat.h"

namespace {

std::string Encoding(const TSiteDocument& site) {
    return site.Doc().Declaration().GetAttribute("encoding");
}

TPublishTarget TargetOf(const TmekXMLNode2& element, const std::string& encoding) {
    return {ToUtf8(element.GetAttribute(site::kIdAttr), encoding),
            ToUtf8(element.GetAttribute(site::kToAttr), encoding),
            ToUtf8(element.GetAttribute(site::kBranchAttr), encoding)};
}

// Bytes outside ASCII as %-escapes; the site's encoding then holds the
// address whatever it is.
std::string AsciiAddress(std::string_view to) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string ascii;
    // Unsigned, so that a byte from 0x80 up fails the ASCII test and gives table indexes from 0 to
    // 15. The two UTF-8 bytes C3 A9 become "%C3%A9"; a "%" already there is kept, so an escaped
    // address is not escaped twice.
    for (const unsigned char c : to) {
        if (c < 0x80) {
            ascii += static_cast<char>(c);
        } else {
            ascii += '%';
            ascii += kDigits[c >> 4];
            ascii += kDigits[c & 15];
        }
    }
    return ascii;
}

void Assign(TmekXMLNode2& element, std::string_view key, const std::string& value,
            const TSiteEncoding& encoding) {
    // Compared in the stored encoding, so an equal value causes no write; an empty value removes
    // the attribute.
    const std::string stored = encoding.FromUtf8(value);
    if (value.empty()) {
        if (element.AttributeIndex(key) >= 0) element.RemoveAttribute(key);
    } else if (std::string_view(element.GetAttribute(key)) != stored) {
        element.SetAttribute(key, stored);
    }
}

}  // namespace

std::vector<TPublishTarget> PublishTargets(const TSiteDocument& site) {
    std::vector<TPublishTarget> targets;
    const TmekXMLNode2* config = site.Doc().FindChild(site::kConfig);
    if (!config) return targets;
    const std::string encoding = Encoding(site);
    for (const auto& child : config->Children()) {
        if (child->Name() == site::kPublish) targets.push_back(TargetOf(*child, encoding));
    }
    return targets;
}

TPublishTarget FindPublishTarget(const TSiteDocument& site, const std::string& id) {
    // When ids repeat, the first target in document order is returned.
    for (TPublishTarget& target : PublishTargets(site)) {
        if (target.Id == id) return target;
    }
    return {};
}

void SetPublishTargets(TSiteDocument& site, const std::vector<TPublishTarget>& targets) {
    if (PublishTargets(site) == targets) return;
    TmekXMLNode2* config = site.Doc().EnsureChild(site::kConfig);
    const TSiteEncoding encoding(Encoding(site));
    // Gathered before the loops below add or delete children of config.
    std::vector<TmekXMLNode2*> elements;
    for (const auto& child : config->Children()) {
        if (child->Name() == site::kPublish) elements.push_back(child);
    }
    // The elements there are reused in order; the rest are added after the
    // last, or removed.
    std::size_t i = 0;
    // Matched by position, not by id: dropping the first of three targets rewrites the first two
    // elements and deletes the third.
    for (; i < targets.size(); ++i) {
        TmekXMLNode2* element = i < elements.size() ? elements[i]
                                                    : config->AddNewChild(site::kPublish);
        Assign(*element, site::kIdAttr, targets[i].Id, encoding);
        Assign(*element, site::kToAttr, AsciiAddress(targets[i].To), encoding);
        Assign(*element, site::kBranchAttr, targets[i].Branch, encoding);
    }
    for (; i < elements.size(); ++i) config->DeleteChild(elements[i]);
}
