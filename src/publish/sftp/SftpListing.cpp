// Reading folders on the server, and ridding the folders a publish works in
// of the temporary files that uploads cut off left there.
//
// A folder is read with several READDIRs of its handle in flight at once:
// the server takes them in order, each going on from where the one before
// it stopped, so a folder of thousands of names costs a few round trips, not
// one for each hundred names. They go in rounds, each twice the one before
// until the most, the next round sent once every READDIR of one is answered
// with names; those that come after the end are answered with the end
// again, and the folder is closed once every one is in.

#include <algorithm>
#include <unordered_set>

#include "SftpFolder.h"

namespace {

constexpr std::string_view kUploadSuffix = ".quillmark-tmp";
// READDIRs of a round: four at first (the end of a folder of a few hundred
// names comes with the first answers), up to the most.
constexpr std::size_t kFirstReads = 4;
constexpr std::size_t kReadsAtOnce = 32;
// Names a folder may give before it is taken for a server that never ends
// (each name is held until the folder is read).
constexpr std::size_t kMaxNames = 1000000;

std::string Joined(const std::string& folder, const std::string& name) {
    return folder.empty() ? name : folder + "/" + name;
}

// One folder being read.
struct TReading {
    std::string Handle;
    std::size_t Round = 0;  // READDIRs of the last round
    std::size_t InFlight = 0;
    std::size_t Names = 0;
    bool Ended = false;
    bool Read = true;  // to its end, without a failure
    std::function<void(std::vector<TRemoteFiles::TListed>&&)> Take;
    std::function<void(bool)> Done;
};

void ReadRound(TSftpChannel& channel, const std::shared_ptr<TReading>& reading);

// One READDIR's answer: names, or the end.
void TakeRead(TSftpChannel& channel, const std::shared_ptr<TReading>& reading,
              const TSftpReply& reply) {
    --reading->InFlight;
    if (reply.Type == sftp::kName && reading->Names <= kMaxNames) {
        std::vector<TRemoteFiles::TListed> names = NamesOf(reply);
        reading->Names += names.size();
        reading->Take(std::move(names));
        if (reading->Names > kMaxNames) {
            reading->Ended = true;
            reading->Read = false;
        }
    } else if (reply.Type != sftp::kName) {
        // The end of the folder, or one that cannot be read on: what was
        // read stays.
        reading->Ended = true;
        if (reply.Type != sftp::kStatus || reply.Status != sftp::kEof) reading->Read = false;
    }
    if (reading->InFlight > 0) return;
    if (!reading->Ended) return ReadRound(channel, reading);
    // Nothing waits for the CLOSE: its reply comes in with the next ones.
    channel.Send(sftp::kClose, [&](TSftpWriter& w) { w.Str(reading->Handle); },
                 [](const TSftpReply&) {});
    reading->Done(reading->Read);
}

void ReadRound(TSftpChannel& channel, const std::shared_ptr<TReading>& reading) {
    reading->Round = std::min(reading->Round == 0 ? kFirstReads : 2 * reading->Round, kReadsAtOnce);
    for (std::size_t k = 0; k < reading->Round; ++k) {
        ++reading->InFlight;
        channel.Send(sftp::kReadDir, [&](TSftpWriter& w) { w.Str(reading->Handle); },
                     [&channel, reading](const TSftpReply& reply) {
                         TakeRead(channel, reading, reply);
                     });
    }
}

}  // namespace

std::string TemporaryName(const std::string& path, std::string_view tag) {
    const std::size_t slash = path.rfind('/');
    const std::size_t name = slash == std::string::npos ? 0 : slash + 1;
    std::string temporary = path.substr(0, name) + "." + path.substr(name);
    if (!tag.empty()) temporary += "." + std::string(tag);
    return temporary + std::string(kUploadSuffix);
}

bool IsTemporaryName(std::string_view name) {
    return name.size() > 1 + kUploadSuffix.size() && name.front() == '.' &&
           name.substr(name.size() - kUploadSuffix.size()) == kUploadSuffix;
}

std::vector<TRemoteFiles::TListed> NamesOf(const TSftpReply& reply) {
    std::vector<TRemoteFiles::TListed> names;
    if (reply.Type != sftp::kName) return names;
    names.reserve(reply.Names.size());
    for (const TSftpName& name : reply.Names) {
        if (name.Name == "." || name.Name == "..") continue;
        if (name.Name.empty() || name.Name.find('/') != std::string::npos) continue;
        names.push_back({name.Name, EntryOf(name.Attributes)});
    }
    return names;
}

std::vector<std::string> LeftTemporaries(const std::string& folder,
                                         const std::vector<TRemoteFiles::TListed>& names,
                                         const std::unordered_set<std::string>& keep) {
    std::vector<std::string> left;
    for (const TRemoteFiles::TListed& name : names) {
        if (name.Entry.Kind != TRemoteFiles::TKind::File || !IsTemporaryName(name.Name)) continue;
        std::string path = Joined(folder, name.Name);
        if (!keep.count(path)) left.push_back(std::move(path));
    }
    return left;
}

void TSftpFolder::ListFolder(const std::string& remote,
                             std::function<void(std::vector<TListed>&&)> names,
                             std::function<void(bool read)> done) {
    auto reading = std::make_shared<TReading>();
    reading->Take = std::move(names);
    reading->Done = std::move(done);
    TSftpChannel& channel = *FChannel;
    channel.Send(sftp::kOpenDir, [&](TSftpWriter& w) { w.Str(remote); },
                 [&channel, reading](const TSftpReply& reply) {
                     if (reply.Type != sftp::kHandle) return reading->Done(false);
                     reading->Handle = reply.Bytes;
                     ReadRound(channel, reading);
                 });
}

std::vector<std::vector<TRemoteFiles::TListed>> TSftpFolder::List(
    const std::vector<std::string>& folders) {
    std::vector<std::vector<TListed>> lists(folders.size());
    for (std::size_t i = 0; i < folders.size(); ++i) {
        // Each folder open holds a descriptor of the server's.
        while (FChannel->Outstanding() >= FLimits.OpenFiles) FChannel->HandleReplies();
        ListFolder(
            Remote(folders[i]),
            [&lists, i](std::vector<TListed>&& names) {
                for (TListed& name : names) lists[i].push_back(std::move(name));
            },
            [](bool) {});
    }
    FChannel->Drain();
    return lists;
}

void TSftpFolder::SweepTemporaries(const std::vector<std::string>& folders) {
    static const auto none = std::make_shared<const std::unordered_set<std::string>>();
    const std::shared_ptr<const std::unordered_set<std::string>> kept =
        FOwnTemporaries ? FOwnTemporaries : none;
    for (const std::string& given : folders) {
        const std::string folder = TSftpRealFolders::Key(given);
        if (!FSwept.insert(folder).second) continue;
        // The folders on its way are asked about in the same flight; the
        // folder is read at once (reading through a link harms nothing),
        // and what it names is removed only once they are known real.
        std::vector<std::string> way = TSftpRealFolders::Above(folder);
        way.push_back(folder);
        FReal.Ask(way);
        auto found = std::make_shared<std::vector<std::string>>();
        ListFolder(
            Remote(folder),
            [found, folder, kept](std::vector<TListed>&& names) {
                for (std::string& path : LeftTemporaries(folder, names, *kept)) {
                    found->push_back(std::move(path));
                }
            },
            [this, found, way](bool) {
                if (found->empty()) return;
                FReal.When(way, [this, found](const TSftpRealFolders::TRefusal* refusal) {
                    if (refusal) return;
                    // Nothing is removed by an upload that may not write yet
                    // (the folder's lock is not known to be its own).
                    if (FMayWrite && !FMayWrite()) return;
                    for (const std::string& path : *found) {
                        // Should something else have taken the file's place
                        // since it was listed, a REMOVE fails on a folder and
                        // takes a link, never what the link names.
                        FChannel->Send(sftp::kRemove,
                                       [&](TSftpWriter& w) { w.Str(Remote(path)); },
                                       [this](const TSftpReply& reply) {
                                           if (reply.Type == sftp::kStatus &&
                                               reply.Status == sftp::kOk) {
                                               ++FTemporariesRemoved;
                                           }
                                       });
                    }
                });
            });
    }
}
