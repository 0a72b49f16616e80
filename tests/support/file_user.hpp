#pragma once
// Another process that uses a file without running it: it holds a descriptor of the file open,
// or has it mapped into memory with no descriptor left. Killed when dropped.
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

namespace orvane::test {

class FileUser {
public:
    enum class Use { Hold, Map };

    FileUser(const std::filesystem::path& file, Use use) {
        const auto ready = signals_ / "ready";
        child_.emplace(std::vector<std::string>{ORVANE_FILE_USER, ready.string(), use == Use::Hold ? "hold" : "map",
                                                file.string()});
        EXPECT_TRUE(eventually([&] { return std::filesystem::exists(ready); })) << file << " was not taken into use";
    }

    void stop() { child_->stop(); }

private:
    TempDir signals_;
    std::optional<BackgroundChild> child_;
};

}  // namespace orvane::test
