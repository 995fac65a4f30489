// libFuzzer target for what a git publish reads back from the branch it
// publishes to, which anybody with push rights can change: the record of
// the files a publish put there, and the last line of a commit's message
// that names it. Besides finding crashes, it checks that a record taken
// holds only paths a record may hold, in strictly rising order, and writes
// back to exactly the bytes read.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "PublishedRecord.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto record = ParseRecord(text)) {
        for (std::size_t i = 0; i < record->Entries.size(); ++i) {
            const TRecordEntry& entry = record->Entries[i];
            if (!IsRecordPath(entry.Path) || entry.Blob.size() != 40) std::abort();
            if (i > 0 && !(record->Entries[i - 1].Path < entry.Path)) std::abort();
        }
        if (RecordText(*record) != text) std::abort();
    }
    if (const auto named = TrailerOf(text)) {
        if (named->size() != 40) std::abort();
        if (!TrailerOf(std::string(text.substr(0, text.rfind("\n\n"))) + "\n\n" +
                       RecordTrailer(*named))) {
            std::abort();
        }
    }
    IsRecordlessPublishMessage(text);
    return 0;
}
