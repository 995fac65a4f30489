// libFuzzer target for two readers of what others can change: the lock file
// a publish finds in the folder on the server (anybody who can write there
// can put anything at its name), and the site file that gains the site's id
// (a person, an editor or version control wrote it). Besides finding
// crashes, it checks that a lock taken is exactly what it says, and that a
// site file given its id differs from what it was by the attribute alone,
// which its head then reads.

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "FolderLock.h"
#include "SiteHead.h"
#include "SiteId.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    // The input as it stands, and after the header, so that the fuzzer
    // spends its time on the fields.
    for (const std::string_view header :
         {std::string_view(), std::string_view("quillmark publish lock 1\n")}) {
        std::string text(header);
        text += input;
        TFolderLockHolder holder;
        if (ParseFolderLock(text, holder) && FolderLockText(holder) != text) std::abort();
    }

    const std::string id = "0123456789abcdef0123456789abcdef";
    const std::string given = SiteFileWithId(input, id);
    if (!given.empty()) {
        const std::string attribute = " siteid='" + id + "'";
        if (given.size() != input.size() + attribute.size()) std::abort();
        std::size_t at = 0;
        while (at < input.size() && input[at] == given[at]) ++at;
        // It goes before the tag's ">" or "/>", which its blank is not.
        if (given.compare(at, attribute.size(), attribute) != 0 ||
            given.compare(at + attribute.size(), std::string::npos, input.substr(at)) != 0) {
            std::abort();
        }
        const std::optional<TSiteHead> head = SiteHeadOfText(given, "", "");
        if (!head || head->SiteId != id) std::abort();
    }
    return 0;
}
