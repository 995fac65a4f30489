/*
 * Opens a file's folder one name at a time from the output folder and keeps the last one reached,
 * so a run of files in the same folder costs one descent. The pointer returned for a subfolder is
 * to FOpen, so it holds only until a call for another folder.
 */
#include "FolderWalk.h"

#include <cerrno>

const TFolder* TFolderWalk::FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return &FOutput;
    const std::string folder = path.substr(0, slash);
    if (FOpen.Valid() && folder == FOpenPath) return &FOpen;
    FOpen.Close();
    TFolder current;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = folder.find('/', start);
        const std::string name = folder.substr(start, end - start);
        TFolder next = (current.Valid() ? current : FOutput).Find(name);
        if (!next.Valid()) {
            // Closing a folder may change errno, which the caller reads for the reason, so it is
            // put back afterwards.
            const int reason = errno;
            current.Close();
            errno = reason;
            return nullptr;
        }
        current = std::move(next);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    FOpen = std::move(current);
    FOpenPath = folder;
    return &FOpen;
}

std::string LastName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}
