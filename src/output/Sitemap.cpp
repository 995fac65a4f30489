#include "Sitemap.h"

#include <ctime>

#include "HtmlEscape.h"

namespace {

// The time as W3C date and time, in UTC.
std::string W3cTime(std::int64_t seconds) {
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm utc{};
    gmtime_r(&time, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S+00:00", &utc);
    return text;
}

// Writes text as name in output unless the file holds it already.
void WriteOnce(const TFolder& output, const std::string& shown, const std::string& name,
               const std::string& text, TOutputManifest& manifest) {
    TFileStamp stamp;
    if (output.Holds(name, text)) {
        output.Stamp(name, stamp);
    } else {
        output.ReplaceFile(name, text, TReplaceOptions{}, shown + name, &stamp);
    }
    stamp.Hash = ContentHash(text);
    manifest.AddFile(name);
    manifest.SetStamp(name, stamp);
}

}  // namespace

std::string PageAddress(const std::string& url, const std::string& path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string address = url;
    for (unsigned char c : path) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~' ||
                           c == '/';
        if (plain) {
            address += static_cast<char>(c);
        } else {
            address += '%';
            address += kHex[c >> 4];
            address += kHex[c & 15];
        }
    }
    return address;
}

void WriteSitemap(const TFolder& output, const std::string& shown, std::string url,
                  const std::vector<std::pair<std::string, TFileStamp>>& pages,
                  TOutputManifest& manifest) {
    if (url.empty()) return;
    if (url.back() != '/') url += '/';
    std::string sitemap =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\n";
    for (const auto& [path, stamp] : pages) {
        // An address in XML text: its "&", "<", ">" (and quotes) as
        // references.
        std::string scratch;
        sitemap += "  <url><loc>";
        sitemap += AttributeEncoded(PageAddress(url, path), '"', scratch);
        sitemap += "</loc><lastmod>" + W3cTime(stamp.Seconds) + "</lastmod></url>\n";
    }
    sitemap += "</urlset>\n";
    WriteOnce(output, shown, "sitemap.xml", sitemap, manifest);
    WriteOnce(output, shown, "robots.txt",
              "User-agent: *\nAllow: /\n\nSitemap: " + url + "sitemap.xml\n", manifest);
}
