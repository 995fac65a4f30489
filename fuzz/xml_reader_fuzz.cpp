// libFuzzer target for the XML reader, and for the reader of a site file's
// head, which cuts the file's first bytes at its config and root folder
// before the XML reader sees them. Besides finding crashes, it checks that
// every text that reads without error, and whose names the writer can carry,
// writes and reads back to the same tree and the same text.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "SiteHead.h"
#include "XmlCompare.h"
#include "mekXMLParser2.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    SiteHeadOfText(std::string(reinterpret_cast<const char*>(data), size), "/sites/site.xml",
                   "/output/");
    TmekXMLParser2 doc;
    try {
        doc.SetXmlText(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const EmekError&) {
        return 0;  // an error in the declaration's attributes
    }
    if (!doc.LastError().empty() || !AllNamesWritable(doc)) return 0;

    const std::string text = doc.GetXmlText();
    TmekXMLParser2 copy;
    copy.SetXmlText(text);
    if (!copy.LastError().empty()) std::abort();
    if (!TreeDifference(doc, copy).empty()) std::abort();
    if (copy.GetXmlText() != text) std::abort();
    return 0;
}
