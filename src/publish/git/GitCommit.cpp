#include "GitCommit.h"

#include "mekError.h"

namespace {

// The value of name in the user's configuration; empty when there is none.
std::string ConfigValue(git_config* config, const char* name) {
    if (!config) return {};
    git_buf value = GIT_BUF_INIT;
    std::string text;
    if (git_config_get_string_buf(&value, config, name) == 0 && value.ptr) text = value.ptr;
    git_buf_dispose(&value);
    return text;
}

}  // namespace

std::string PublishMessage(const std::string& site, std::size_t changed, std::size_t removed) {
    // The site's name stays on the message's first line, which git shows.
    std::string name = site;
    for (char& c : name) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    }
    return "Publish " + name + ": " + std::to_string(changed) + " changed, " +
           std::to_string(removed) + " removed";
}

TGitSignature PublishSignature() {
    git_config* opened = nullptr;
    if (git_config_open_default(&opened) < 0) opened = nullptr;
    const TGitConfig config(opened);
    std::string name = ConfigValue(config.get(), "user.name");
    std::string email = ConfigValue(config.get(), "user.email");
    if (name.empty()) name = "Quillmark";
    if (email.empty()) email = "quillmark@localhost";
    git_signature* made = nullptr;
    // A name or address git cannot hold (an angle bracket, a line break)
    // gives way to the program's own.
    if (git_signature_now(&made, name.c_str(), email.c_str()) < 0 &&
        git_signature_now(&made, "Quillmark", "quillmark@localhost") < 0) {
        throw EmekError("Cannot make the publish's commit: " + GitMessage());
    }
    return TGitSignature(made);
}

git_oid WriteCommit(git_repository* repository, const git_oid& tree, const git_oid* parent,
                    const std::string& message, const std::string& context) {
    git_tree* treeMade = nullptr;
    GitCheck(git_tree_lookup(&treeMade, repository, &tree), context);
    const TGitTree treeObject(treeMade);
    TGitCommit parentObject;
    if (parent) {
        git_commit* found = nullptr;
        GitCheck(git_commit_lookup(&found, repository, parent), context);
        parentObject.reset(found);
    }
    const git_commit* parents[] = {parentObject.get()};
    const TGitSignature signature = PublishSignature();
    git_oid commit;
    // git's own messages end with a line break.
    GitCheck(git_commit_create(&commit, repository, nullptr, signature.get(), signature.get(),
                               nullptr, (message + "\n").c_str(), treeObject.get(),
                               parent ? 1 : 0, parents),
             context);
    return commit;
}
