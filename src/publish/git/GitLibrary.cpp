#include "GitLibrary.h"

#include "mekError.h"

namespace {

// Holds one start of libgit2 from the first publish to the program's end.
struct TGitStarted {
    TGitStarted() {
        git_libgit2_init();
        // Each tree entry is a blob a publish has just stored or found in
        // the cache, so libgit2's check of every entry against the object
        // store (a file read for each of thousands of files) is skipped.
        git_libgit2_opts(GIT_OPT_ENABLE_STRICT_OBJECT_CREATION, 0);
    }
    ~TGitStarted() { git_libgit2_shutdown(); }
    TGitStarted(const TGitStarted&) = delete;
    TGitStarted& operator=(const TGitStarted&) = delete;
};

}  // namespace

void UseGitLibrary() {
    static TGitStarted started;
}

std::string GitMessage() {
    const git_error* error = git_error_last();
    if (!error || !error->message || !*error->message) return "libgit2 gave no reason";
    return error->message;
}

void GitCheck(int code, const std::string& context) {
    if (code < 0) throw EmekError(context + ": " + GitMessage());
}

std::string GitId(const git_oid& id) {
    char text[GIT_OID_HEXSZ + 1];
    git_oid_tostr(text, sizeof text, &id);
    return text;
}
