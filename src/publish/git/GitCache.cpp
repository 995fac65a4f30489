#include "GitCache.h"

#include "mekError.h"

TGitCache::TGitCache(const std::string& path) : FPath(path), FFolder(TFolder::OpenPrivate(path)) {
    if (!FFolder.TryLock()) {
        throw EmekError("The publish cache " + path +
                        " is in use by another publish; wait for it to finish.");
    }
    const std::string context = "Cannot use the publish cache " + path;
    const auto check = [&](int code) {
        if (code < 0) {
            throw EmekError(context + ": " + GitMessage() + "; remove that folder to start afresh.");
        }
    };
    git_repository* opened = nullptr;
    // Exactly this folder, as a bare repository: no search above it.
    int code = git_repository_open_bare(&opened, path.c_str());
    if (code == GIT_ENOTFOUND) {
        git_repository_init_options options;
        git_repository_init_options_init(&options, GIT_REPOSITORY_INIT_OPTIONS_VERSION);
        options.flags = GIT_REPOSITORY_INIT_BARE | GIT_REPOSITORY_INIT_NO_REINIT;
        code = git_repository_init_ext(&opened, path.c_str(), &options);
    }
    check(code);
    FRepository.reset(opened);
}
