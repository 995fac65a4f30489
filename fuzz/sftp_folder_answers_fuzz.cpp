// libFuzzer target for what a publish makes of a server's answers about its
// folders, which come from a server that is not trusted: the replies read
// from any bytes are taken as answers to an LSTAT of a folder (only a folder
// is ever taken for a real one, and never a link) and to a READDIR (only
// plain names come out, and of them only regular files named as temporary
// files are to be removed, never one that is kept). The same bytes, taken as
// the list of what was published, give only plain folder paths to look at
// ahead.

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <unordered_set>

#include "OutputManifest.h"
#include "Publisher.h"
#include "SftpFolder.h"
#include "SftpPacket.h"
#include "SftpRealFolders.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    for (const std::string& folder :
         FoldersNamedIn(std::string_view(reinterpret_cast<const char*>(data), size))) {
        if (!IsPlainRelativePath(folder, true)) std::abort();
    }
    TSftpReader reader;
    reader.Add(reinterpret_cast<const char*>(data), size);
    TSftpReply reply;
    std::string error;
    const std::unordered_set<std::string> keep = {"f/.kept.html.quillmark-tmp"};
    while (reader.Next(reply, error) == TSftpReader::TNext::Reply) {
        std::string reason;
        using TState = TSftpRealFolders::TState;
        const TState state = TSftpRealFolders::StateOf(reply, reason);
        const bool folder = reply.Type == sftp::kAttributes && reply.Attributes.HasPermissions &&
                            (reply.Attributes.Permissions & S_IFMT) == S_IFDIR;
        if ((state == TState::Real) != folder) std::abort();
        if (state == TState::Link && (reply.Attributes.Permissions & S_IFMT) != S_IFLNK) std::abort();

        const std::vector<TRemoteFiles::TListed> names = NamesOf(reply);
        for (const TRemoteFiles::TListed& name : names) {
            if (name.Name.empty() || name.Name == "." || name.Name == ".." ||
                name.Name.find('/') != std::string::npos) {
                std::abort();
            }
        }
        for (const std::string& path : LeftTemporaries("f", names, keep)) {
            const std::string name = path.substr(2);
            if (path.rfind("f/", 0) != 0 || keep.count(path) || !IsTemporaryName(name)) std::abort();
            bool file = false;
            for (const TRemoteFiles::TListed& listed : names) {
                if (listed.Name == name) file = file || listed.Entry.Kind == TRemoteFiles::TKind::File;
            }
            if (!file) std::abort();
        }
    }
    return 0;
}
