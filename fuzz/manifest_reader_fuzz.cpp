// libFuzzer target for the reader of the output folder's list and of a
// run's intent, which anybody who can write into the output folder can
// change, and of the lists publishing keeps (on the server, in the journal
// and as a copy on this machine), and of the record a generation keeps
// beside the list. Besides finding crashes, it checks that every entry it takes is a
// plain path below the output folder, and that each entry it takes writes
// and reads back the same; and that the list on the server, taken apart by
// whose each entry is, keeps each entry in one place and writes back the
// same.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "GenerationStamp.h"
#include "OutputManifest.h"
#include "PublishedList.h"
#include "Publisher.h"

namespace {

void Check(std::string_view text, std::string_view header) {
    const TManifestText read = ParseManifest(text, header);
    if (!read.known && !read.entries.empty()) std::abort();
    TManifestWriter again(header);
    for (const TManifestEntry& entry : read.entries) {
        if (!IsPlainRelativePath(entry.path, entry.kind == TManifestEntry::Kind::Folder)) {
            std::abort();
        }
        if (entry.owner.empty()) std::abort();
        again.Add(entry);
    }
    const TManifestText back = ParseManifest(again.Text(), header);
    if (back.malformed || back.entries.size() != read.entries.size()) std::abort();
    for (std::size_t i = 0; i < back.entries.size(); ++i) {
        const TManifestEntry &a = read.entries[i], &b = back.entries[i];
        if (a.kind != b.kind || a.owner != b.owner || a.path != b.path ||
            a.stamp.Size != b.stamp.Size || a.stamp.Seconds != b.stamp.Seconds ||
            a.stamp.Nanoseconds != b.stamp.Nanoseconds || a.stamp.Hash != b.stamp.Hash) {
            std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The input as it stands, and after each header the program knows, so
    // that the fuzzer spends its time on entries.
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    for (const std::string_view header : {std::string_view("quillmark output files 4"),
                                          std::string_view("quillmark output intent 4")}) {
        Check(input, header);
        std::string text(header);
        text += '\0';
        text += input;
        Check(text, header);
    }
    std::string legacy("quillmark output files 3");
    legacy += '\0';
    legacy += input;
    Check(legacy, "quillmark output files 4");
    Check(input, "quillmark published files 1");

    // A copy taken is exactly what it says, and writes back the same.
    const TRemoteFiles::TKnownFile copy = ParseListCopy(input);
    if (copy.Valid) {
        if (copy.Text.size() != copy.Size) std::abort();
        const TRemoteFiles::TKnownFile again = ParseListCopy(ListCopyText(copy));
        if (!again.Valid || again.Size != copy.Size || again.Time != copy.Time ||
            again.Text != copy.Text || ListCopyText(copy) != input) {
            std::abort();
        }
    }

    // The list on the server, taken apart for a site: each entry in one
    // place only, what is proven this site's own, and the list written
    // again reads back the same.
    {
        const TPublishedSite site{"0123456789abcdef0123456789abcdef", "site.xml"};
        for (const std::string_view header : {kPublishedListHeader, kEarlierListHeader}) {
            std::string text(header);
            text += '\0';
            text += input;
            TPublishedList list = ReadPublishedList(text, site);
            ProveByRecord(list, text, site);
            ClaimByEarlierList(list, text);
            for (const auto& [path, entry] : list.Ours) {
                if (list.Unclaimed.count(path) || list.Others.count(path)) std::abort();
            }
            for (const std::string& path : list.Proven) {
                if (!list.Ours.count(path)) std::abort();
            }
            for (const auto& [path, entry] : list.Others) {
                TPublishedSite other;
                if (!ParsePublishedOwner(entry.owner, other) || other.Id == site.Id) std::abort();
            }
            std::vector<std::string> made;
            for (const auto& [path, entry] : list.Ours) {
                if (entry.kind == TManifestEntry::Kind::Folder) made.push_back(path);
            }
            std::sort(made.begin(), made.end());
            const std::string written = PublishedListText(list, made, site);
            const TPublishedList again = ReadPublishedList(written, site);
            if (!again.Whole || again.Ours.size() != list.Ours.size() ||
                again.Unclaimed.size() != list.Unclaimed.size() ||
                again.Others.size() != list.Others.size() ||
                PublishedListText(again, made, site) != written) {
                std::abort();
            }
            OwnRecordText(list, made, site);
        }
        TPublishedSite named;
        if (ParsePublishedOwner(input, named) && PublishedOwner(named) != input) std::abort();
    }

    // A generation record taken is exactly what it says.
    for (const std::string_view header : {std::string_view(), std::string_view("quillmark generation record 1\n")}) {
        std::string text(header);
        text += input;
        TGenerationRecord record;
        if (ParseGenerationRecord(text, record)) {
            if (record.KeyHash.find('\n') != std::string::npos ||
                record.ListStatus.find('\n') != std::string::npos ||
                "quillmark generation record 1\nkey " + record.KeyHash + "\nlist " +
                        record.ListStatus + "\nroot " + record.Root !=
                    text) {
                std::abort();
            }
        }
    }
    return 0;
}
