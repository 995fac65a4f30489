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
    manifest.AddFile(name);
    if (output.Holds(name, text)) {
        output.Stamp(name, stamp);
    } else {
        stamp.Size = text.size();
        stamp.Hash = ContentHash(text);
        manifest.Intend({{name, stamp}});
        output.ReplaceFile(name, text, TReplaceOptions{}, shown + name, &stamp);
    }
    stamp.Hash = ContentHash(text);
    manifest.SetStamp(name, stamp);
}

// Appends text with every byte but letters, digits and those of plain
// percent-encoded.
void AppendPercentEncoded(std::string& out, std::string_view text, std::string_view plain) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (unsigned char c : text) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            plain.find(static_cast<char>(c)) != std::string_view::npos) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
}

// The site's address as it may stand in a sitemap and in robots.txt, ending
// with "/": what may not stand in an address as it is (blanks, quotes, "<",
// ">", "?", "#", bytes outside ASCII) percent-encoded.
std::string SiteBase(const std::string& url) {
    std::string base;
    AppendPercentEncoded(base, url, "-._~:/@!$&'()*+,;=%[]");
    if (base.empty() || base.back() != '/') base += '/';
    return base;
}

}  // namespace

std::string RobotsText(const std::string& url) {
    return "User-agent: *\nAllow: /\n\nSitemap: " + SiteBase(url) + std::string(kSitemapName) + "\n";
}

std::string PageAddress(const std::string& url, const std::string& path) {
    std::string address = url.empty() ? std::string() : SiteBase(url);
    AppendPercentEncoded(address, path, "-._~/");
    return address;
}

void WriteSitemap(const TFolder& output, const std::string& shown, const std::string& url,
                  const std::vector<std::pair<std::string, TFileStamp>>& pages,
                  TOutputManifest& manifest, bool withSitemap, bool withRobots,
                  const std::string& home) {
    if (url.empty()) return;
    if (withRobots) {
        WriteOnce(output, shown, std::string(kRobotsName), RobotsText(url), manifest);
    }
    if (!withSitemap) return;
    std::string sitemap =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\n";
    for (const auto& [path, stamp] : pages) {
        // An address in XML text: its "&", "<", ">" (and quotes) as
        // references.
        std::string scratch;
        sitemap += "  <url><loc>";
        const bool isHome = !home.empty() && path == home;
        sitemap += AttributeEncoded(PageAddress(url, isHome ? std::string() : path), '"', scratch);
        sitemap += "</loc><lastmod>" + W3cTime(stamp.Seconds) + "</lastmod></url>\n";
    }
    sitemap += "</urlset>\n";
    WriteOnce(output, shown, std::string(kSitemapName), sitemap, manifest);
}
