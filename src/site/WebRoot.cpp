/*
 * Keeps the option as one attribute of the config element. Without that element it reads as off,
 * and switching it off does not create one.
 */
#include "WebRoot.h"

#include "SiteFormat.h"

bool IsWebRoot(const TSiteDocument& site) {
    const TmekXMLNode2* config = site.Doc().FindChild(site::kConfig);
    return config && config->GetAttribute(site::kWebRootAttr) == site::kYes;
}

void SetWebRoot(TSiteDocument& site, bool on) {
    if (on) {
        site.Doc().EnsureChild(site::kConfig)->SetAttribute(site::kWebRootAttr, site::kYes);
    } else if (TmekXMLNode2* config = site.Doc().FindChild(site::kConfig)) {
        config->RemoveAttribute(site::kWebRootAttr);
    }
}
