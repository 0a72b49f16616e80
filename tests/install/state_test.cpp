/*
 * Checks where the launcher's data folder resolves from the environment, how paths turn into
 * display text, and how the install state record is read and written. Each test points ORVANE_HOME
 * (or the XDG_DATA_HOME and HOME fallbacks) at a TempDir through ScopedEnv, so state_file_path and
 * the other paths derived from data_dir land there. load_state is expected to fall back to an
 * empty State for any text it rejects and never to rewrite the file. save_state writes through
 * state.json.tmp and returns an expected whose error carries the system text.
 */
#include "common/path_text.hpp"
#include "install/paths.hpp"
#include "install/state.hpp"

#include "test_support.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace orvane {
namespace {

using test::ScopedEnv;
using test::TempDir;

TEST(DataDir, FollowsTheEnvironment) {
    TempDir tmp;
    {
        ScopedEnv home("ORVANE_HOME", tmp.path().string());
        EXPECT_EQ(data_dir(), tmp.path());
        EXPECT_EQ(state_file_path(), tmp.path() / "state.json");
        EXPECT_EQ(downloads_dir(), tmp.path() / "downloads");
        EXPECT_EQ(game_executable_path(), tmp.path() / "game" / "orvane.exe");
        EXPECT_EQ(user_dir(), tmp.path() / "user");
    }
    {
        // An empty ORVANE_HOME gives a relative path, so the state file resolves against the
        // working folder.
        ScopedEnv home("ORVANE_HOME", "");
        EXPECT_EQ(state_file_path(), std::filesystem::path("state.json"));
    }
    {
        // With ORVANE_HOME unset, the fallbacks are XDG_DATA_HOME/Orvane, then
        // HOME/.local/share/Orvane, then ./Orvane; each later ScopedEnv removes the variable the
        // step before relied on.
        ScopedEnv home("ORVANE_HOME", std::nullopt);
        ScopedEnv xdg("XDG_DATA_HOME", (tmp.path() / "share").string());
        EXPECT_EQ(data_dir(), tmp.path() / "share" / "Orvane");
        ScopedEnv no_xdg("XDG_DATA_HOME", std::nullopt);
        ScopedEnv user_home("HOME", tmp.path().string());
        EXPECT_EQ(data_dir(), tmp.path() / ".local" / "share" / "Orvane");
        ScopedEnv no_home("HOME", std::nullopt);
        EXPECT_EQ(data_dir(), std::filesystem::path(".") / "Orvane");
    }
}

TEST(PathDisplay, ReplacesInvalidBytes) {
    EXPECT_EQ(path_display("/tmp/ok/é"), "/tmp/ok/é");
    // A lone invalid byte becomes one UTF-8 replacement character, and the valid bytes around it
    // are kept.
    EXPECT_EQ(path_display("/tmp/\xFF" "x"), "/tmp/\xEF\xBF\xBD" "x");
    EXPECT_EQ(path_display("/tmp/\xF0\x9F\x98" "x"), "/tmp/\xEF\xBF\xBD" "x");  // one mark for a cut-off sequence
}

// One file body paired with the State that load_state must return for it.
struct StateCase {
    const char* text;
    State expected;
};

TEST(LoadState, ReadingRules) {
    TempDir tmp;
    ScopedEnv home("ORVANE_HOME", tmp.path().string());
    const State empty;
    // Two hundred nested brackets inside an otherwise valid object must reject the whole record,
    // not yield installedVersion "1".
    const std::string deep = "{\"x\":" + std::string(200, '[') + std::string(200, ']') + ",\"installedVersion\":\"1\"}";
    // A wrong type, a duplicate key, trailing text or a byte order mark rejects the record as a
    // whole rather than keeping the valid fields. Unknown keys are ignored, null counts as absent,
    // surrounding whitespace is allowed, and the array form is accepted only with exactly two
    // elements.
    for (const auto& c : std::vector<StateCase>{
             {"{}", empty},
             {R"({"installedVersion":"1.0"})", State{"1.0", std::nullopt}},
             {R"({"installedVersion":"1.0","installedFile":"g.zip","other":{"a":[1,2]}})", State{"1.0", "g.zip"}},
             {R"({"installedVersion":null,"installedFile":"g.zip"})", State{std::nullopt, "g.zip"}},
             {R"({"installedVersion":1})", empty},
             {R"({"installedVersion":"1","installedVersion":"2"})", empty},
             {R"(["1.0", null])", State{"1.0", std::nullopt}},
             {R"(["1.0"])", empty},
             {R"(["1.0", null, null])", empty},
             {R"("1.0")", empty},
             {"", empty},
             {"{} x", empty},
             {"\xEF\xBB\xBF{}", empty},
             {"  {\"installedFile\": \"f\"}\n", State{std::nullopt, "f"}},
             {deep.c_str(), empty},
         }) {
        test::write_file(state_file_path(), c.text);
        EXPECT_EQ(load_state(), c.expected) << c.text;
        // Reading must never repair or rewrite what it rejects.
        EXPECT_EQ(test::read_file(state_file_path()), c.text) << "the file is left untouched";
    }
    // A missing file is no error; it reads as the empty State.
    std::filesystem::remove(state_file_path());
    EXPECT_EQ(load_state(), empty);
}

TEST(LoadState, OnlyABoundedRegularFileIsRead) {
    TempDir tmp;
    ScopedEnv home("ORVANE_HOME", tmp.path().string());
    const std::string record = R"({"installedVersion":"1.0","installedFile":"g.zip"})";
    // The space padding brings the file to exactly STATE_MAX_BYTES, which is still read; the next
    // write goes one byte over and is rejected.
    test::write_file(state_file_path(), record + std::string(STATE_MAX_BYTES - record.size(), ' '));
    EXPECT_EQ(load_state(), (State{"1.0", "g.zip"}));
    test::write_file(state_file_path(), record + std::string(STATE_MAX_BYTES - record.size() + 1, ' '));
    EXPECT_EQ(load_state(), State{}) << "one byte past the limit";

    std::filesystem::remove(state_file_path());
    {
        // Opening a FIFO for reading would block until a writer appears, so load_state must refuse
        // it without opening it for reading.
        test::WaitingFifo fifo(state_file_path());
        EXPECT_EQ(load_state(), State{});
        EXPECT_FALSE(fifo.released_a_reader()) << "load_state waited on a FIFO";
    }
    std::filesystem::remove(state_file_path());
    // A link to an endless device must not be followed into an unbounded read.
    std::filesystem::create_symlink("/dev/zero", state_file_path());
    EXPECT_EQ(load_state(), State{});
}

TEST(SaveState, ALinkAtTheTemporaryPathIsReplacedNotWrittenThrough) {
    TempDir tmp;
    ScopedEnv home("ORVANE_HOME", (tmp.path() / "home").string());
    test::write_file(tmp.path() / "outside", "not the launcher's");
    std::filesystem::create_directories(data_dir());
    // A link planted at the temporary path points outside the data folder; save_state must replace
    // the link, not write into its target.
    std::filesystem::create_symlink(tmp.path() / "outside", data_dir() / "state.json.tmp");
    ASSERT_TRUE(save_state(State{"1", "g.zip"}));
    EXPECT_EQ(test::read_file(tmp.path() / "outside"), "not the launcher's");
    EXPECT_FALSE(std::filesystem::is_symlink(state_file_path()));
    EXPECT_EQ(load_state(), (State{"1", "g.zip"}));
    EXPECT_FALSE(std::filesystem::exists(data_dir() / "state.json.tmp"));
}

TEST(SaveState, WritesTheExactBytesThroughATemporaryFile) {
    TempDir tmp;
    // The data folder does not exist yet, so save_state has to create the missing parent folders.
    ScopedEnv home("ORVANE_HOME", (tmp.path() / "new" / "home").string());
    ASSERT_TRUE(save_state(State{"1.2.3", std::nullopt}));
    // The exact layout: two-space indent, null for a missing file, and no trailing newline.
    EXPECT_EQ(test::read_file(state_file_path()), "{\n  \"installedVersion\": \"1.2.3\",\n  \"installedFile\": null\n}");
    // Quotes, newlines and backslashes must be escaped on write and come back unchanged on load.
    ASSERT_TRUE(save_state(State{"2.0 \"q\"\n", "a\\b.zip"}));
    EXPECT_EQ(test::read_file(state_file_path()),
              "{\n  \"installedVersion\": \"2.0 \\\"q\\\"\\n\",\n  \"installedFile\": \"a\\\\b.zip\"\n}");
    EXPECT_EQ(load_state(), (State{"2.0 \"q\"\n", "a\\b.zip"}));
    EXPECT_FALSE(std::filesystem::exists(data_dir() / "state.json.tmp"));
}

TEST(SaveState, EmptyHomeWritesIntoTheWorkingFolder) {
    TempDir tmp;
    const auto old_cwd = std::filesystem::current_path();
    std::filesystem::current_path(tmp.path());
    ScopedEnv home("ORVANE_HOME", "");
    auto r = save_state(State{"1", "g.zip"});
    // The working folder is restored before the assertion, so a failure cannot leave later tests
    // running in the deleted TempDir.
    std::filesystem::current_path(old_cwd);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(test::read_file(tmp.path() / "state.json"),
              "{\n  \"installedVersion\": \"1\",\n  \"installedFile\": \"g.zip\"\n}");
}

TEST(SaveState, FailureKeepsTheOldFileAndGivesTheSystemText) {
    if (::geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
    TempDir tmp;
    ScopedEnv home("ORVANE_HOME", tmp.path().string());
    ASSERT_TRUE(save_state(State{"1", "f"}));
    ::chmod(tmp.path().c_str(), 0500);
    auto r = save_state(State{"2", "g"});
    ::chmod(tmp.path().c_str(), 0700);
    ASSERT_FALSE(r);
    // The error is the system's message followed by "(os error N)".
    EXPECT_EQ(r.error(), "Permission denied (os error 13)");
    EXPECT_EQ(load_state(), (State{"1", "f"}));
}

TEST(SaveState, RenameOntoAFolderFails) {
    TempDir tmp;
    ScopedEnv home("ORVANE_HOME", tmp.path().string());
    // A non-empty folder at state.json makes the final rename fail after the temporary file was
    // fully written, and that file is left in place.
    std::filesystem::create_directories(tmp.path() / "state.json" / "x");
    auto r = save_state(State{"2", "g"});
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().ends_with(")")) << r.error();
    EXPECT_NE(r.error().find("(os error "), std::string::npos) << r.error();
    EXPECT_TRUE(std::filesystem::is_regular_file(tmp.path() / "state.json.tmp"));
}

}  // namespace
}  // namespace orvane
