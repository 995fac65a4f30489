#pragma once

// How a git publish tells how far it is, and what it says when it is
// cancelled.

#include <cstddef>
#include <functional>
#include <string>

struct TGitProgress {
    enum class TStep {
        Fetch,  // the branch's last commit comes from the repository published to
        Files,  // the files are read (only those with new content) and stored
        Push,   // the new commit goes to the repository published to
    };
    TStep Step = TStep::Fetch;
    // Objects received (Fetch), files done (Files), objects sent (Push), of
    // Total (0 while not known).
    std::size_t Done = 0;
    std::size_t Total = 0;
};

using TGitProgressCall = std::function<void(const TGitProgress&)>;

// "Publishing to ADDRESS was cancelled; the branch BRANCH there is as it was."
inline std::string PublishCancelled(const std::string& branch, const std::string& shown) {
    return "Publishing to " + shown + " was cancelled; the branch " + branch +
           " there is as it was.";
}
