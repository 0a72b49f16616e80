#include "platform/running_programs.hpp"

#include "common/unique_fd.hpp"
#include "file_user.hpp"
#include "running_copy.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <variant>

namespace orvane::platform {
namespace {

namespace fs = std::filesystem;

const auto busy = std::unexpected(std::string("Device or resource busy (os error 16)"));

// Either kind of program counts: one whose main thread has ended names its executable only
// through its remaining threads.
TEST(RunningPrograms, AProgramRunningFromTheFolderOrBelowMakesItBusy) {
    using Kind = test::RunningCopy::Kind;
    for (const Kind kind : {Kind::Whole, Kind::MainThreadEnded}) {
        SCOPED_TRACE(kind == Kind::Whole ? "whole" : "main thread ended");
        test::TempDir dir;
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

// A game whose program is not its own file still uses the build: a script run by the shell, a
// program the loader started, a file held open or mapped. Only "game" itself and what lies
// below it count, not the folders beside it.
TEST(RunningPrograms, AProcessUsingAFileOfTheFolderMakesItBusy) {
    using Kind = test::RunningCopy::Kind;
    using Use = test::FileUser::Use;
    struct Case {
        std::variant<Kind, Use> how;
        const char* file;
        bool busy;
    };
    for (const auto& c : {Case{Kind::Script, "game/start.sh", true},
                          Case{Kind::Loader, "game/bin/orvane.exe", true},
                          Case{Use::Hold, "game/data/level.txt", true},
                          Case{Use::Hold, "game", true},
                          Case{Use::Map, "game/data/level.txt", true},
                          Case{Kind::Script, "game2/start.sh", false},
                          Case{Kind::Loader, "game.old/orvane.exe", false},
                          Case{Use::Hold, "game.old/data/level.txt", false},
                          Case{Use::Map, "game2/data/level.txt", false}}) {
        SCOPED_TRACE(c.file);
        test::TempDir dir;
        fs::create_directories(dir / "game");
        const auto file = dir / c.file;
        std::optional<test::RunningCopy> program;
        std::optional<test::FileUser> user;
        if (const auto* kind = std::get_if<Kind>(&c.how)) {
            program.emplace(file, *kind);
        } else {
            if (!fs::exists(file)) test::write_file(file, "level");
            user.emplace(file, std::get<Use>(c.how));
        }
        if (c.busy) EXPECT_EQ(ensure_no_program_runs_from(dir / "game"), busy);
        else EXPECT_TRUE(ensure_no_program_runs_from(dir / "game"));
    }

    // The system writes a newline in the path of a mapped file as "\012".
    test::TempDir dir;
    const auto game = dir / "new\nline" / "game";
    test::write_file(game / "level.txt", "level");
    test::FileUser user(game / "level.txt", Use::Map);
    EXPECT_EQ(ensure_no_program_runs_from(game), busy);
}

// The launcher itself may hold files of the build (the check runs inside it): they never count.
TEST(RunningPrograms, TheLaunchersOwnDescriptorsAndMappingsNeverCount) {
    test::TempDir dir;
    test::write_file(dir / "game" / "data" / "level.txt", "level");
    const UniqueFd folder{::open((dir / "game").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    const UniqueFd file{::open((dir / "game" / "data" / "level.txt").c_str(), O_RDONLY | O_CLOEXEC)};
    ASSERT_GE(folder.fd, 0);
    ASSERT_GE(file.fd, 0);
    void* mapped = ::mmap(nullptr, 1, PROT_READ, MAP_PRIVATE, file.fd, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    EXPECT_TRUE(ensure_no_program_runs_from(dir / "game"));
    ::munmap(mapped, 1);
}

}  // namespace
}  // namespace orvane::platform
