#include "SftpFolder.h"

#include <sys/stat.h>

#include "mekError.h"

namespace {

std::string JoinPath(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    if (name.empty()) return folder;
    if (folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

// The folders from the top down to path: "a", "a/b", "a/b/c" ("/a"... for
// an absolute one).
std::vector<std::string> FoldersDownTo(const std::string& path) {
    std::vector<std::string> steps;
    for (std::size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
        steps.push_back(path.substr(0, at));
    }
    steps.push_back(path);
    return steps;
}

TRemoteFiles::TResult Failed(const std::string& path, const std::string& reason) {
    return {false, path + ": " + reason, false};
}

// A path on the server without the "/" that may close it: an LSTAT of
// "file/" fails rather than telling what stands there, and one of "link/"
// follows the link.
std::string Unslashed(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// The folders on the way to a folder, and the folder itself.
std::vector<std::string> WayTo(const std::string& folder) {
    std::vector<std::string> way = TSftpRealFolders::Above(folder);
    way.push_back(TSftpRealFolders::Key(folder));
    return way;
}

}  // namespace

TRemoteFiles::TEntry EntryOf(const TSftpAttributes& attributes) {
    TRemoteFiles::TEntry entry;
    entry.Kind = TRemoteFiles::TKind::Other;
    if (attributes.HasPermissions) {
        if ((attributes.Permissions & S_IFMT) == S_IFREG) entry.Kind = TRemoteFiles::TKind::File;
        if ((attributes.Permissions & S_IFMT) == S_IFDIR) entry.Kind = TRemoteFiles::TKind::Folder;
    }
    if (attributes.HasSize) entry.Size = attributes.Size;
    return entry;
}

TSftpFolder::TSftpFolder(ssh_session session, const std::string& shown, const std::string& root,
                         const TSftpLimits& limits)
    : FChannel(std::make_unique<TSftpChannel>(session, shown)),
      FShown(shown),
      FRoot(root),
      FLimits(limits),
      FReal(*FChannel, [this](const std::string& path) { return Remote(path); }) {
    while (FRoot.size() > 1 && FRoot.back() == '/') FRoot.pop_back();
}

std::string TSftpFolder::Remote(const std::string& path) const {
    const std::string joined = JoinPath(FRoot, path);
    return joined.empty() ? "." : joined;
}

void TSftpFolder::SendPaced(std::uint8_t type, const std::function<void(TSftpWriter&)>& fill,
                            TSftpChannel::THandler handler) {
    while (FChannel->Outstanding() >= FLimits.Requests) FChannel->HandleReplies();
    FChannel->Send(type, fill, std::move(handler));
}

void TSftpFolder::OpenRoot() {
    const std::string root = Remote("");
    const auto lstat = [&] {
        return FChannel->Call(sftp::kLstat, [&](TSftpWriter& w) { w.Str(root); });
    };
    TSftpReply reply = lstat();
    std::string reason;
    if (reply.Type == sftp::kStatus && reply.Status == sftp::kNoSuchFile) {
        for (const std::string& step : FoldersDownTo(root)) {
            SendPaced(sftp::kMakeDir, [&](TSftpWriter& w) { w.Str(step).NoAttributes(); },
                      [&reason](const TSftpReply& made) {
                          if (made.Type == sftp::kStatus && made.Status != sftp::kOk) {
                              reason = made.Reason();
                          }
                      });
        }
        FChannel->Drain();
        reply = lstat();
    }
    FReal.Note("", reply, FReal.Asking(""));
    if (reply.Type == sftp::kAttributes) {
        if (FReal.State("") == TSftpRealFolders::TState::Real) return;
        if (FReal.State("") == TSftpRealFolders::TState::Link) RootIsLink();
        reason = "it is not a folder";
    } else if (reply.Type == sftp::kStatus && reason.empty()) {
        reason = reply.Reason();
    }
    if (reason.empty()) reason = "the server's answer makes no sense";
    throw EmekError("Cannot create folder " + FShown + ":" + root + ": " + reason);
}

void TSftpFolder::RootIsLink() const {
    // The folder published to is the program's to fill and empty: one that
    // leads elsewhere may have been put there to make it do so there.
    throw EmekError("Cannot publish to " + FShown + ":" + Remote("") +
                    ": it is a symbolic link on the server");
}

std::vector<TRemoteFiles::TEntry> TSftpFolder::Stat(const std::vector<std::string>& paths) {
    std::vector<TEntry> entries(paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const std::string remote = Remote(paths[i]);
        SendPaced(sftp::kLstat, [&](TSftpWriter& w) { w.Str(remote); },
                  [&entries, i](const TSftpReply& reply) {
                      if (reply.Type == sftp::kAttributes) {
                          entries[i] = EntryOf(reply.Attributes);
                      } else if (reply.Type == sftp::kStatus && reply.Status == sftp::kNoSuchFile) {
                          entries[i] = TEntry();
                      } else {
                          // Something stands there that cannot be looked at
                          // (a folder above it that may not be entered): it
                          // is nothing to write over or remove.
                          entries[i].Kind = TKind::Other;
                      }
                  });
    }
    FChannel->Drain();
    return entries;
}

bool TSftpFolder::ReadFile(const std::string& path, std::string& text, std::size_t maxSize,
                           TKnownFile* known) {
    const std::string remote = Remote(path);
    const std::string shown = FShown + ":" + remote;
    // The folders on its way are looked at in the same flight: a file read
    // through a link would be another place's.
    const std::vector<std::string> above = TSftpRealFolders::Above(path);
    FReal.Ask(above);
    const TSftpReply stat = FChannel->Call(sftp::kLstat, [&](TSftpWriter& w) { w.Str(remote); });
    FChannel->Drain();
    if (const auto refusal = FReal.Refused(above);
        refusal && refusal->State == TSftpRealFolders::TState::Link) {
        if (refusal->Folder.empty()) RootIsLink();
        throw EmekError("Cannot read file " + shown + ": " + refusal->Text());
    }
    if (stat.Type == sftp::kStatus && stat.Status == sftp::kNoSuchFile) return false;
    if (stat.Type != sftp::kAttributes) {
        throw EmekError("Cannot read file " + shown + ": " + stat.Reason());
    }
    const TEntry entry = EntryOf(stat.Attributes);
    if (entry.Kind != TKind::File) throw EmekError("Cannot read file " + shown + ": it is not a regular file");
    const std::string tooLarge =
        "The file " + shown + " is larger than " + std::to_string(maxSize) + " bytes.";
    if (entry.Size > maxSize) throw EmekError(tooLarge);
    const bool timed = stat.Attributes.HasTimes && stat.Attributes.HasSize;
    if (known && known->Valid && timed && known->Size == entry.Size &&
        known->Time == stat.Attributes.ModifiedTime && known->Text.size() == entry.Size) {
        text = known->Text;
        return true;
    }

    const TSftpReply opened = FChannel->Call(sftp::kOpen, [&](TSftpWriter& w) {
        w.Str(remote).U32(sftp::kOpenRead).NoAttributes();
    });
    if (opened.Type != sftp::kHandle) {
        throw EmekError("Cannot read file " + shown + ": " + opened.Reason());
    }
    const std::string handle = opened.Bytes;
    text.clear();
    std::string error;
    bool end = false;
    // Pieces up to one past the largest size allowed are asked for at once;
    // a piece shorter than asked (which a server may send) starts the rest
    // again after it.
    while (!end && error.empty() && text.size() <= maxSize) {
        const std::uint64_t start = text.size();
        const std::size_t count = (maxSize - text.size()) / sftp::kMaxData + 1;
        std::vector<std::string> pieces(std::min<std::size_t>(count, 64));
        std::vector<bool> ended(pieces.size(), false);
        for (std::size_t k = 0; k < pieces.size(); ++k) {
            FChannel->Send(
                sftp::kRead,
                [&](TSftpWriter& w) {
                    w.Str(handle).U64(start + k * sftp::kMaxData).U32(sftp::kMaxData);
                },
                [&, k](const TSftpReply& reply) {
                    if (reply.Type == sftp::kData && reply.Bytes.size() <= sftp::kMaxData) {
                        pieces[k] = reply.Bytes;
                    } else if (reply.Type == sftp::kStatus && reply.Status == sftp::kEof) {
                        ended[k] = true;
                    } else if (error.empty()) {
                        error = reply.Reason();
                    }
                });
        }
        FChannel->Drain();
        for (std::size_t k = 0; k < pieces.size() && error.empty(); ++k) {
            if (ended[k]) {
                end = true;
                break;
            }
            text += pieces[k];
            if (text.size() > maxSize) break;
            if (pieces[k].size() < sftp::kMaxData) break;
        }
    }
    // Nothing waits for the CLOSE: its reply is taken with the next ones.
    FChannel->Send(sftp::kClose, [&](TSftpWriter& w) { w.Str(handle); }, [](const TSftpReply&) {});
    if (!error.empty()) throw EmekError("Cannot read file " + shown + ": " + error);
    if (text.size() > maxSize) {
        text.clear();
        throw EmekError(tooLarge);
    }
    if (known) {
        // Told by the status read before the bytes: a file changed while it
        // was read does not match it next time.
        known->Valid = timed && text.size() == entry.Size;
        known->Size = entry.Size;
        known->Time = stat.Attributes.ModifiedTime;
        known->Text = text;
    }
    return true;
}

void TSftpFolder::SendFolders(TFolders& folders, TFoldersSent& sent) {
    const std::size_t count = folders.Paths.size();
    folders.Made.assign(count, false);
    folders.Results.assign(count, TResult{});
    sent.Reasons.assign(count, std::string());
    // Whatever goes into these folders waits for their LSTATs, including
    // those sent only once the folders above them are known. A folder
    // already seen to be a real folder needs neither.
    sent.Tickets.assign(count, 0);
    std::vector<bool> known(count, false);
    for (std::size_t i = 0; i < count; ++i) {
        const std::string key = TSftpRealFolders::Key(folders.Paths[i]);
        known[i] = FReal.State(key) == TSftpRealFolders::TState::Real;
        if (known[i]) continue;
        sent.Tickets[i] = FReal.Asking(key);
        FMaking.insert(key);
    }
    // Each MKDIR goes with an LSTAT of the same path: a folder that was not
    // made may stand there already, which is fine, and either way one round
    // trip tells. (In whichever order the server takes the two, a folder
    // that stands there is seen by one of them.) A folder is made only below
    // real folders, so that a link in its place leads nothing elsewhere:
    // a folder waits for the LSTAT of the one above it.
    for (std::size_t i = 0; i < count; ++i) {
        if (known[i]) continue;
        FReal.When(TSftpRealFolders::Above(folders.Paths[i]), [this, &folders, &sent,
                                                               i](const auto* refusal) {
            const std::string& path = folders.Paths[i];
            const std::string key = TSftpRealFolders::Key(path);
            if (refusal) {
                sent.Reasons[i] = refusal->Text();
                FMaking.erase(key);
                return FReal.Skip(path);
            }
            const std::string remote = Unslashed(Remote(path));
            FChannel->Send(sftp::kMakeDir, [&](TSftpWriter& w) { w.Str(remote).NoAttributes(); },
                           [this, &folders, &sent, i, key](const TSftpReply& reply) {
                               FMaking.erase(key);
                               if (reply.Type == sftp::kStatus && reply.Status == sftp::kOk) {
                                   folders.Made[i] = true;
                                   FSwept.insert(key);  // new: nothing was left in it
                               } else {
                                   sent.Reasons[i] = reply.Reason();
                                   SweepTemporaries({key});
                               }
                           });
            FChannel->Send(sftp::kLstat, [&](TSftpWriter& w) { w.Str(remote); },
                           [this, path, ticket = sent.Tickets[i]](const TSftpReply& reply) {
                               FReal.Note(path, reply, ticket);
                           });
        });
    }
}

void TSftpFolder::ConcludeFolders(TFolders& folders, const TFoldersSent& sent) const {
    using TState = TSftpRealFolders::TState;
    for (std::size_t i = 0; i < folders.Paths.size(); ++i) {
        const std::string& path = folders.Paths[i];
        const auto refusal = FReal.Refused({path});
        if (!refusal) continue;
        // Not a folder of the site's, whatever the MKDIR said.
        folders.Made[i] = false;
        std::string reason;
        if (refusal->State == TState::Link) {
            reason = refusal->Said() + "; nothing was sent into it";
        } else if (refusal->State == TState::NotFolder) {
            reason = refusal->Said();
        } else if (!sent.Reasons[i].empty()) {
            reason = sent.Reasons[i];  // why it was not made, or a folder above it
        } else {
            reason = refusal->State == TState::Missing ? "it was not made" : refusal->Said();
        }
        folders.Results[i] = Failed(path, reason);
    }
}

void TSftpFolder::Foresee(const std::vector<std::string>& folders) {
    // A folder's LSTAT is one small request: a list of thousands of folders
    // costs a packet or two; beyond that they are left to be asked about
    // when they are needed.
    constexpr std::size_t kMost = 4096;
    FReal.Ask(folders.size() <= kMost
                  ? folders
                  : std::vector<std::string>(folders.begin(), folders.begin() + kMost));
    FChannel->Flush();
}

std::vector<TRemoteFiles::TResult> TSftpFolder::MakeFolders(const std::vector<std::string>& paths,
                                                            std::vector<bool>& made) {
    TFolders folders{paths, {}, {}};
    TFoldersSent sent;
    SendFolders(folders, sent);
    FChannel->Drain();
    ConcludeFolders(folders, sent);
    made = std::move(folders.Made);
    return std::move(folders.Results);
}

void TSftpFolder::Upload(const std::vector<TUpload>& files, const TProgress& progress,
                         const std::atomic<bool>& cancel, TFolders* folders) {
    std::vector<std::string> paths;
    std::vector<TSource> sources;
    paths.reserve(files.size());
    sources.reserve(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        const TUpload& file = files[i];
        paths.push_back(file.Path);
        sources.push_back({file.Stamp, file.Open, file.Text, file.Time,
                           file.Last && i + 1 == files.size()});
    }
    // Answers come in by now (those looked for ahead) save asking again.
    FChannel->HandleArrived();
    TFoldersSent sent;
    if (folders) SendFolders(*folders, sent);
    // The replies to the folders' requests come in with the files' (the
    // upload ends once nothing is outstanding).
    UploadSources(paths, sources, progress, cancel);
    if (folders) ConcludeFolders(*folders, sent);
}

void TSftpFolder::WriteFile(const std::string& path, const std::string& text, std::uint32_t time) {
    TResult result;
    TProgress progress;
    progress.Done = [&](std::size_t, const TResult& done) { result = done; };
    const std::atomic<bool> cancel = false;
    UploadSources({path}, {{TFileStamp{}, nullptr, &text, time}}, progress, cancel);
    if (!result.Ok) throw EmekError("Cannot write file " + FShown + ":" + Remote(path) + ": " + result.Error.substr(path.size() + 2));
}

std::string TSftpFolder::RefusedBelow(const TSftpRealFolders::TRefusal& refusal) const {
    return (refusal.Folder.empty() ? Remote("") : refusal.Folder) + ": " + refusal.Said() +
           "; nothing below it was removed";
}

std::vector<TRemoteFiles::TResult> TSftpFolder::RemoveFiles(const std::vector<std::string>& paths,
                                                            const std::vector<std::uint64_t>& sizes) {
    using TState = TSftpRealFolders::TState;
    std::vector<TResult> results(paths.size());
    // The folders on the way of each are looked at first, in the same
    // flight, and the folders lose what cut off uploads left there.
    std::vector<std::string> folders;
    {
        std::unordered_set<std::string> seen;
        for (const std::string& path : paths) {
            const std::vector<std::string> above = TSftpRealFolders::Above(path);
            FReal.Ask(above);
            if (seen.insert(above.back()).second) folders.push_back(above.back());
        }
    }
    SweepTemporaries(folders);
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const std::string remote = Remote(paths[i]);
        SendPaced(sftp::kLstat, [&](TSftpWriter& w) { w.Str(remote); },
                  [&, i, remote](const TSftpReply& reply) {
                      // Answered by now, as the server answers in order.
                      FReal.When(TSftpRealFolders::Above(paths[i]), [&, i, remote, reply](const auto* refusal) {
                          if (refusal) {
                              // A folder gone takes the file with it.
                              if (refusal->State != TState::Missing) results[i] = {false, RefusedBelow(*refusal), false};
                              return;
                          }
                          RemoveListed(i, paths[i], remote, reply, i < sizes.size() ? &sizes[i] : nullptr, results);
                      });
                  });
    }
    FChannel->Drain();
    return results;
}

void TSftpFolder::RemoveListed(std::size_t i, const std::string& path, const std::string& remote,
                               const TSftpReply& reply, const std::uint64_t* size,
                               std::vector<TResult>& results) {
    if (reply.Type == sftp::kStatus && reply.Status == sftp::kNoSuchFile) return;
    if (reply.Type != sftp::kAttributes) {
        results[i] = Failed(path, reply.Reason());
        return;
    }
    const TEntry entry = EntryOf(reply.Attributes);
    if (entry.Kind != TKind::File) {
        results[i] = Failed(path, "it is not a regular file; it was left");
        return;
    }
    if (size && entry.Size != *size) {
        results[i] = Failed(path, "it has changed on the server (" + std::to_string(entry.Size) +
                                      " bytes, not " + std::to_string(*size) + "); it was left");
        return;
    }
    FChannel->Send(sftp::kRemove, [&](TSftpWriter& w) { w.Str(remote); },
                   [&results, i, path](const TSftpReply& removed) {
                       if (removed.Status != sftp::kOk || removed.Type != sftp::kStatus) {
                           results[i] = Failed(path, removed.Reason());
                       }
                   });
}

std::vector<TRemoteFiles::TResult> TSftpFolder::RemoveFolders(const std::vector<std::string>& folders) {
    using TState = TSftpRealFolders::TState;
    std::vector<TResult> results(folders.size());
    // Each folder and those above it are looked at, and each loses what
    // cut off uploads left in it (else it would not be empty), before any
    // is removed: the removals then go in the order given (the deepest
    // first), each below folders known to be real.
    for (const std::string& folder : folders) {
        FReal.Ask(WayTo(folder));
    }
    SweepTemporaries(folders);
    FChannel->Drain();
    for (std::size_t i = 0; i < folders.size(); ++i) {
        const std::string key = TSftpRealFolders::Key(folders[i]);
        const auto refusal = FReal.Refused(WayTo(folders[i]));
        if (refusal && refusal->State == TState::Missing) continue;  // gone already
        if (refusal && refusal->Folder == key + "/") {
            results[i] = Failed(folders[i], refusal->Said() + "; it was left");
            continue;
        }
        if (refusal) {
            results[i] = {false, RefusedBelow(*refusal), false};
            continue;
        }
        const std::string remote = Remote(folders[i]);
        SendPaced(sftp::kRemoveDir, [&](TSftpWriter& w) { w.Str(remote); },
                  [&, i, key](const TSftpReply& reply) {
                      if (reply.Type != sftp::kStatus || reply.Status != sftp::kOk) {
                          results[i] = Failed(folders[i], reply.Reason());
                          return;
                      }
                      FReal.Forget(key);
                      FSwept.erase(key);
                  });
    }
    FChannel->Drain();
    return results;
}
