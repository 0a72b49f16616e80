#include "platform/running_programs.hpp"

#include "running_copy.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

namespace orvane::platform {
namespace {

namespace fs = std::filesystem;

// Either kind of program counts: one whose main thread has ended names its executable only
// through its remaining threads.
TEST(RunningPrograms, AProgramRunningFromTheFolderOrBelowMakesItBusy) {
    using Kind = test::RunningCopy::Kind;
    for (const Kind kind : {Kind::Whole, Kind::MainThreadEnded}) {
        SCOPED_TRACE(kind == Kind::Whole ? "whole" : "main thread ended");
        test::TempDir dir;
        const auto busy = std::unexpected(std::string("Device or resource busy (os error 16)"));
        fs::create_directories(dir / "game");
        fs::create_directory_symlink(dir / "game", dir / "linked-game");
        EXPECT_TRUE(ensure_no_program_runs_from(dir / "game"));

        test::RunningCopy nested(dir / "game" / "bin" / "tool", kind);
        EXPECT_EQ(ensure_no_program_runs_from(dir / "game"), busy);
        EXPECT_EQ(ensure_no_program_runs_from(dir / "linked-game"), busy) << "the folder's link is resolved";
        EXPECT_EQ(ensure_no_program_runs_from(dir / "game" / "bin"), busy);
        nested.stop();
        EXPECT_TRUE(ensure_no_program_runs_from(dir / "game"));

        // Beside the folder, under a name that merely starts like it, is not inside.
        test::RunningCopy beside(dir / "game2" / "orvane.exe", kind);
        EXPECT_TRUE(ensure_no_program_runs_from(dir / "game"));
        EXPECT_TRUE(ensure_no_program_runs_from(dir / "none")) << "a missing folder holds nothing that runs";
    }
}

}  // namespace
}  // namespace orvane::platform
