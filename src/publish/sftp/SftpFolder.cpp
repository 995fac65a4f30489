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
    return {false, path + ": " + reason};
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
      FLimits(limits) {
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
    if (reply.Type == sftp::kAttributes) {
        if (EntryOf(reply.Attributes).Kind == TKind::Folder) return;
        reason = "it is not a folder";
    } else if (reply.Type == sftp::kStatus && reason.empty()) {
        reason = reply.Reason();
    }
    if (reason.empty()) reason = "the server's answer makes no sense";
    throw EmekError("Cannot create folder " + FShown + ":" + root + ": " + reason);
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

std::vector<std::vector<TRemoteFiles::TListed>> TSftpFolder::List(
    const std::vector<std::string>& folders) {
    std::vector<std::vector<TListed>> lists(folders.size());
    std::vector<std::string> handles(folders.size());
    // Each folder is read one READDIR after the other (the server keeps its
    // place in the folder), the folders side by side.
    std::function<void(std::size_t)> readNext;
    const auto closeFolder = [&](std::size_t i) {
        FChannel->Send(sftp::kClose, [&](TSftpWriter& w) { w.Str(handles[i]); },
                       [](const TSftpReply&) {});
    };
    readNext = [&](std::size_t i) {
        FChannel->Send(sftp::kReadDir, [&](TSftpWriter& w) { w.Str(handles[i]); },
                       [&, i](const TSftpReply& reply) {
                           if (reply.Type != sftp::kName) {
                               // The end of the folder, or one that cannot be
                               // read on: what was read stays.
                               return closeFolder(i);
                           }
                           for (const TSftpName& name : reply.Names) {
                               if (name.Name == "." || name.Name == "..") continue;
                               if (name.Name.empty() || name.Name.find('/') != std::string::npos) {
                                   continue;
                               }
                               lists[i].push_back({name.Name, EntryOf(name.Attributes)});
                           }
                           readNext(i);
                       });
    };
    for (std::size_t i = 0; i < folders.size(); ++i) {
        const std::string remote = Remote(folders[i]);
        // Each folder open holds a descriptor of the server's.
        while (FChannel->Outstanding() >= FLimits.OpenFiles) FChannel->HandleReplies();
        FChannel->Send(sftp::kOpenDir, [&](TSftpWriter& w) { w.Str(remote); },
                       [&, i](const TSftpReply& reply) {
                           if (reply.Type != sftp::kHandle) return;
                           handles[i] = reply.Bytes;
                           readNext(i);
                       });
    }
    FChannel->Drain();
    return lists;
}

bool TSftpFolder::ReadFile(const std::string& path, std::string& text, std::size_t maxSize,
                           TKnownFile* known) {
    const std::string remote = Remote(path);
    const std::string shown = FShown + ":" + remote;
    const TSftpReply stat = FChannel->Call(sftp::kLstat, [&](TSftpWriter& w) { w.Str(remote); });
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
    sent.Kinds.assign(count, -1);
    sent.Reasons.assign(count, std::string());
    // Each MKDIR goes with an LSTAT of the same path: a folder that was not
    // made may stand there already, which is fine, and either way one round
    // trip tells. (In whichever order the server takes the two, a folder
    // that stands there is seen by one of them.)
    for (std::size_t i = 0; i < count; ++i) {
        // Without a closing "/": an LSTAT of "file/" fails rather than
        // telling what stands there.
        std::string remote = Remote(folders.Paths[i]);
        while (remote.size() > 1 && remote.back() == '/') remote.pop_back();
        SendPaced(sftp::kMakeDir, [&](TSftpWriter& w) { w.Str(remote).NoAttributes(); },
                  [&folders, &sent, i](const TSftpReply& reply) {
                      if (reply.Type == sftp::kStatus && reply.Status == sftp::kOk) {
                          folders.Made[i] = true;
                      } else {
                          sent.Reasons[i] = reply.Reason();
                      }
                  });
        SendPaced(sftp::kLstat, [&](TSftpWriter& w) { w.Str(remote); },
                  [&sent, i](const TSftpReply& reply) {
                      if (reply.Type == sftp::kAttributes) {
                          sent.Kinds[i] = static_cast<int>(EntryOf(reply.Attributes).Kind);
                      }
                  });
    }
}

void TSftpFolder::ConcludeFolders(TFolders& folders, const TFoldersSent& sent) {
    for (std::size_t i = 0; i < folders.Paths.size(); ++i) {
        if (folders.Made[i] || sent.Kinds[i] == static_cast<int>(TKind::Folder)) continue;
        folders.Results[i] =
            sent.Kinds[i] >= 0
                ? Failed(folders.Paths[i], "something that is not a folder stands there")
                : Failed(folders.Paths[i], sent.Reasons[i].empty() ? "it was not made"
                                                                   : sent.Reasons[i]);
    }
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
        sources.push_back({file.Size, file.Open, file.Text, file.Time,
                           file.Last && i + 1 == files.size()});
    }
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
    UploadSources({path}, {{text.size(), nullptr, &text, time}}, progress, cancel);
    if (!result.Ok) throw EmekError("Cannot write file " + FShown + ":" + Remote(path) + ": " + result.Error.substr(path.size() + 2));
}

std::vector<TRemoteFiles::TResult> TSftpFolder::RemoveFiles(const std::vector<std::string>& paths,
                                                            const std::vector<std::uint64_t>& sizes) {
    std::vector<TResult> results(paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const std::string remote = Remote(paths[i]);
        SendPaced(sftp::kLstat, [&](TSftpWriter& w) { w.Str(remote); },
                  [&, i, remote](const TSftpReply& reply) {
                      if (reply.Type == sftp::kStatus && reply.Status == sftp::kNoSuchFile) return;
                      if (reply.Type != sftp::kAttributes) {
                          results[i] = Failed(paths[i], reply.Reason());
                          return;
                      }
                      const TEntry entry = EntryOf(reply.Attributes);
                      if (entry.Kind != TKind::File) {
                          results[i] = Failed(paths[i], "it is not a regular file; it was left");
                          return;
                      }
                      if (i < sizes.size() && entry.Size != sizes[i]) {
                          results[i] = Failed(paths[i], "it has changed on the server (" +
                                                            std::to_string(entry.Size) + " bytes, not " +
                                                            std::to_string(sizes[i]) + "); it was left");
                          return;
                      }
                      FChannel->Send(sftp::kRemove, [&](TSftpWriter& w) { w.Str(remote); },
                                     [&, i](const TSftpReply& removed) {
                                         if (removed.Status != sftp::kOk || removed.Type != sftp::kStatus) {
                                             results[i] = Failed(paths[i], removed.Reason());
                                         }
                                     });
                  });
    }
    FChannel->Drain();
    return results;
}

std::vector<TRemoteFiles::TResult> TSftpFolder::RemoveFolders(const std::vector<std::string>& folders) {
    std::vector<TResult> results(folders.size());
    for (std::size_t i = 0; i < folders.size(); ++i) {
        const std::string remote = Remote(folders[i]);
        SendPaced(sftp::kRemoveDir, [&](TSftpWriter& w) { w.Str(remote); },
                  [&, i](const TSftpReply& reply) {
                      if (reply.Type != sftp::kStatus || reply.Status != sftp::kOk) {
                          results[i] = Failed(folders[i], reply.Reason());
                      }
                  });
    }
    FChannel->Drain();
    return results;
}
