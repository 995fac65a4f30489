#pragma once

// What a git publish put on its branch, kept on the branch itself so that
// any machine (with the publish cache or without) knows it: the file
// .quillmark-published at the top of the tree, written by each commit a
// publish makes, and named by that commit's message in a last line
// "Quillmark-Published: ID", ID being the file's blob. A publish removes
// from the branch or writes over only files this record proves are its
// own and still as it put them there; everything else (a teammate's README
// or CNAME, a file of ours a teammate changed) stays.
//
// Each entry is a path with the blob published there, "F" when the branch
// held exactly that after the commit, or "K" when another commit had
// changed (or removed) the file and the publish kept their version: the
// blob is then the one Quillmark last put there, so that the next publish
// still tells their change from its own.
//
// The file is read back from a branch anybody with push rights can change,
// so it is untrusted input: it is taken whole or not at all. Anything but
// exactly the form written here (the header, then each entry "F ID PATH" or
// "K ID PATH" ended by a NUL byte, the ID 40 lowercase hex digits, the paths
// plain names below the top, in strictly rising byte order, no path both a
// file and a folder, none named .git, none the record itself, and nothing
// after the last entry) is no record.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct TRecordEntry {
    std::string Path;
    std::string Blob;   // 40 lowercase hex digits
    bool Kept = false;  // "K": the branch holds another commit's version
    bool operator==(const TRecordEntry&) const = default;
};

struct TPublishedRecord {
    std::vector<TRecordEntry> Entries;  // by path, in byte order
};

// The file's name at the top of the branch's tree.
inline constexpr std::string_view kRecordName = ".quillmark-published";
// A larger record is not read.
inline constexpr std::size_t kMaxRecordSize = std::size_t{256} << 20;

// The record's text; the entries must be in order, as a record read has them.
std::string RecordText(const TPublishedRecord& record);
// The record the text holds, or nothing when it is not exactly one.
std::optional<TPublishedRecord> ParseRecord(std::string_view text);

// The last line a publish's commit message ends with, naming the record's
// blob ("Quillmark-Published: ID").
std::string RecordTrailer(const std::string& blob);
// The blob a commit message names in such a last line (after an empty line,
// the message ending with it and at most one line break), or nothing.
std::optional<std::string> TrailerOf(std::string_view message);

// True for a message exactly as publishes wrote them before the record was
// kept ("Publish SITE: 12 changed, 1 removed" and a line break): such a
// commit's tree was exactly the files it published.
bool IsRecordlessPublishMessage(std::string_view message);

// True for a path a record may hold: plain names below the top, none named
// .git in any case, not the record itself.
bool IsRecordPath(std::string_view path);
