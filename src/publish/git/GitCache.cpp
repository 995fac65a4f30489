#include "GitCache.h"

#include "mekError.h"

namespace {

// The configuration entry that marks a cache as this program's.
constexpr const char* kMark = "quillmark.publishcache";

}  // namespace

TGitCache::TGitCache(const std::string& path) : FPath(path) {
    const std::string context = "Cannot use the publish cache " + path;
    const auto check = [&](int code) {
        if (code < 0) {
            throw EmekError(context + ": " + GitMessage() + "; remove that folder to start afresh.");
        }
    };
    // The cache says it is one in its configuration: a repository of the
    // user's that stands where a cache is looked for is refused before
    // anything there is changed (not even its permissions).
    const auto configOf = [&](git_repository* repository) {
        git_config* config = nullptr;
        check(git_repository_config(&config, repository));
        return TGitConfig(config);
    };
    git_repository* opened = nullptr;
    // Exactly this folder, as a bare repository: no search above it.
    const int code = git_repository_open_bare(&opened, path.c_str());
    if (code != GIT_ENOTFOUND) {
        check(code);
        FRepository.reset(opened);
        // The repository's own configuration only: the user's could
        // otherwise mark every repository.
        const TGitConfig config = configOf(opened);
        git_config* local = nullptr;
        int marked = 0;
        if (git_config_open_level(&local, config.get(), GIT_CONFIG_LEVEL_LOCAL) == 0) {
            if (git_config_get_bool(&marked, local, kMark) < 0) marked = 0;
            git_config_free(local);
        }
        if (!marked) {
            throw EmekError("The folder " + path +
                            " is a git repository that is not a publish cache of Quillmark; "
                            "nothing is written into it.");
        }
    }

    FFolder = TFolder::OpenPrivate(path);
    if (!FFolder.TryLock()) {
        throw EmekError("The publish cache " + path +
                        " is in use by another publish; wait for it to finish.");
    }
    if (FRepository) return;
    git_repository_init_options options;
    git_repository_init_options_init(&options, GIT_REPOSITORY_INIT_OPTIONS_VERSION);
    options.flags = GIT_REPOSITORY_INIT_BARE | GIT_REPOSITORY_INIT_NO_REINIT;
    check(git_repository_init_ext(&opened, path.c_str(), &options));
    FRepository.reset(opened);
    check(git_config_set_bool(configOf(opened).get(), kMark, 1));
}
