#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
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

// Runs action in a child process whose files may grow to at most limit bytes,
// as on a disk that is nearly full, and gives the message of the EmekError
// it raised there (empty when none).
std::string ErrorMessageOnFullDisk(std::size_t limit, const std::function<void()>& action);
