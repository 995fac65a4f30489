#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>

// A test with a fresh folder of its own, removed afterwards.
class TTempDirTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::string Path(const std::string& relative) const { return (dir / relative).string(); }

    std::filesystem::path dir;
};

// The message of the EmekError that action raises; empty when it raises none.
std::string ErrorMessage(const std::function<void()>& action);

// Limits for a child process; 0: none.
struct TChildLimits {
    std::size_t FileSize = 0;  // bytes a file may grow to, as on a disk that is nearly full
    std::size_t Memory = 0;    // bytes of address space (none under AddressSanitizer)
    unsigned Seconds = 0;      // of time before it is stopped
};

// Runs action in a child process under limits and gives the text it
// returned, or "killed by signal N" when the child died (a limit it ran
// into, or a kill of its own), so that a fault that would hang or exhaust
// the test fails it instead.
std::string RunInChild(const std::function<std::string()>& action, const TChildLimits& limits);

// Runs action in a child process whose files may grow to at most limit bytes,
// as on a disk that is nearly full, and gives the message of the EmekError
// it raised there (empty when none).
std::string ErrorMessageOnFullDisk(std::size_t limit, const std::function<void()>& action);

// Every file, folder and link below root, links not followed: its kind
// ("f", "d", "l", or "o" for anything else), permissions, modification time
// (to the nanosecond) and its bytes or the link's target, so that two
// snapshots differ when anything below root was written, made, removed or
// replaced. Without folderTimes a folder is its kind and permissions alone
// (its time follows what is made and removed in it).
std::map<std::string, std::string> Snapshot(const std::filesystem::path& root,
                                            bool folderTimes = true);
