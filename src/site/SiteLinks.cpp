/*
 * Maps each TLinkKind to the place in a page's XML that holds its references. The finding and the
 * ensuring function follow the same paths, so a collection made by one is found by the other, and
 * LinkItemName names the items inside.
 */
#include "SiteLinks.h"

#include "SiteFormat.h"

TmekXMLNode2* FindLinkCollection(const TmekXMLNode2* page, TLinkKind kind) {
    switch (kind) {
        case TLinkKind::Link:
            return page->FindChild(site::kLinks);
        case TLinkKind::Bullet:
            return page->FindChild(site::kBullets);
        case TLinkKind::Button:
            // Buttons lie one level deeper, inside the form, so they are handled after the switch.
            break;
    }
    const TmekXMLNode2* form = page->FindChild(site::kForm);
    return form ? form->FindChild(site::kButtons) : nullptr;
}

TmekXMLNode2* EnsureLinkCollection(TmekXMLNode2* page, TLinkKind kind) {
    switch (kind) {
        case TLinkKind::Link:
            return page->EnsureChild(site::kLinks);
        case TLinkKind::Bullet:
            return page->EnsureChild(site::kBullets);
        case TLinkKind::Button:
            break;
    }
    return page->EnsureChild(site::kForm)->EnsureChild(site::kButtons);
}

std::string_view LinkItemName(TLinkKind kind) {
    switch (kind) {
        case TLinkKind::Link:
            return site::kLink;
        case TLinkKind::Bullet:
            return site::kBullet;
        case TLinkKind::Button:
            break;
    }
    return site::kButton;
}
