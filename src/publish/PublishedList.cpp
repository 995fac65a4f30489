#include "PublishedList.h"

#include <algorithm>

#include "Publisher.h"

namespace {

constexpr std::string_view kOwnRecordHeader = "quillmark own published files 1";

bool Alike(const TManifestEntry& a, const TManifestEntry& b) {
    return a.kind == b.kind && (a.kind == TManifestEntry::Kind::Folder ||
                                (a.stamp.Size == b.stamp.Size && a.stamp.Hash == b.stamp.Hash));
}

// Entries in the list's order: folders first, then files, each by path.
void AddSorted(TManifestWriter& writer, std::vector<TManifestEntry>& entries) {
    std::sort(entries.begin(), entries.end(), [](const TManifestEntry& a, const TManifestEntry& b) {
        if (a.kind != b.kind) return a.kind == TManifestEntry::Kind::Folder;
        return a.path < b.path;
    });
    for (const TManifestEntry& entry : entries) writer.Add(entry);
}

TManifestEntry Timeless(TManifestEntry entry, std::string owner) {
    entry.owner = std::move(owner);
    entry.stamp.Seconds = entry.stamp.Nanoseconds = 0;
    return entry;
}

}  // namespace

TPublishedList ReadPublishedList(std::string_view text, const TPublishedSite& site) {
    TPublishedList list;
    if (text.empty()) return list;
    TManifestText parsed = ParseManifest(text, kPublishedListHeader);
    bool earlier = false;
    if (!parsed.known) {
        parsed = ParseManifest(text, kEarlierListHeader);
        earlier = parsed.known;
    }
    list.Known = parsed.known;
    list.Whole = parsed.known && !parsed.malformed;
    for (TManifestEntry& entry : parsed.entries) {
        TPublishedSite named;
        std::string path = entry.path;
        if (earlier || entry.owner == kEarlierOwner) {
            list.Unclaimed.emplace(std::move(path), std::move(entry));
        } else if (!ParsePublishedOwner(entry.owner, named)) {
            list.Whole = false;  // an owner the program does not write: left out
        } else if (named.Id == site.Id) {
            list.Ours.emplace(std::move(path), std::move(entry));
        } else {
            list.Others.emplace(std::move(path), std::move(entry));
        }
    }
    return list;
}

void ProveByRecord(TPublishedList& list, std::string_view record, const TPublishedSite& site) {
    const TManifestText parsed = ParseManifest(record, kOwnRecordHeader);
    if (!parsed.known) return;
    for (const TManifestEntry& entry : parsed.entries) {
        if (entry.owner != site.Id) continue;
        const auto found = list.Ours.find(entry.path);
        if (found != list.Ours.end() && Alike(found->second, entry)) list.Proven.insert(entry.path);
    }
}

void ClaimByEarlierList(TPublishedList& list, std::string_view earlier) {
    if (list.Unclaimed.empty()) return;
    TManifestText parsed = ParseManifest(earlier, kEarlierListHeader);
    if (!parsed.known) return;
    for (const TManifestEntry& entry : parsed.entries) {
        const auto found = list.Unclaimed.find(entry.path);
        if (found == list.Unclaimed.end() || !Alike(found->second, entry)) continue;
        list.Proven.insert(entry.path);
        list.Ours.insert(list.Unclaimed.extract(found));
    }
}

std::string PublishedListText(const TPublishedList& list, const std::vector<std::string>& made,
                              const TPublishedSite& site) {
    const std::string owner = PublishedOwner(site);
    std::vector<TManifestEntry> entries;
    entries.reserve(list.Ours.size() + list.Unclaimed.size() + list.Others.size());
    for (const std::string& folder : made) {
        entries.push_back({TManifestEntry::Kind::Folder, owner, folder, {}});
    }
    for (const auto& [path, entry] : list.Ours) {
        if (entry.kind == TManifestEntry::Kind::File) entries.push_back(Timeless(entry, owner));
    }
    for (const auto& [path, entry] : list.Unclaimed) {
        entries.push_back(Timeless(entry, std::string(kEarlierOwner)));
    }
    for (const auto& [path, entry] : list.Others) entries.push_back(entry);
    TManifestWriter text(kPublishedListHeader);
    AddSorted(text, entries);
    return text.Text();
}

std::string OwnRecordText(const TPublishedList& list, const std::vector<std::string>& made,
                          const TPublishedSite& site) {
    std::vector<TManifestEntry> entries;
    for (const std::string& folder : made) {
        if (list.Proven.count(folder))
            entries.push_back({TManifestEntry::Kind::Folder, site.Id, folder, {}});
    }
    for (const auto& [path, entry] : list.Ours) {
        if (entry.kind == TManifestEntry::Kind::File && list.Proven.count(path)) {
            entries.push_back(Timeless(entry, site.Id));
        }
    }
    TManifestWriter text(kOwnRecordHeader);
    AddSorted(text, entries);
    return text.Text();
}
