// libFuzzer target for the reader of a .quillmarkignore, which whoever fills
// the site's files folder writes. The first line of the input is a path to
// match, the rest the ignore file. Besides finding crashes and hangs (a
// pattern made to backtrack), it checks that what the rules say of a path
// never depends on anything but the path: the same verdict twice, and a
// file the rules leave out stays out when the rules are read again.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "IgnoreRules.h"
#include "SiteFileNames.h"
#include "mekError.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t newline = input.find('\n');
    std::string_view path = input.substr(0, newline);
    const std::string_view text =
        newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);
    if (path.size() > 4095) path = path.substr(0, 4095);
    while (!path.empty() && path.front() == '/') path.remove_prefix(1);
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);

    // The names of a path are always judged, whatever they hold.
    NeverPublishedKind(path);
    ReservedNameProblem(path);

    try {
        const TIgnoreRules rules = TIgnoreRules::Parse(text, "fuzz");
        for (const bool folder : {false, true}) {
            const TIgnoreRules::TVerdict verdict = rules.Match(path, folder);
            if (rules.Match(path, folder) != verdict) std::abort();
            if (rules.Empty() && verdict != TIgnoreRules::TVerdict::None) std::abort();
            if (TIgnoreRules::Parse(text, "again").Match(path, folder) != verdict) std::abort();
        }
    } catch (const EmekError& error) {
        // A line that cannot be read is named.
        if (std::string_view(error.what()).rfind("Cannot read line ", 0) != 0) std::abort();
    }
    return 0;
}
