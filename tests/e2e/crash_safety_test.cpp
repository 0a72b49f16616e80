// The real --update killed with SIGKILL at every point where the launcher crosses a kill
// point (platform/kill_point.hpp) while it downloads, verifies, unpacks, swaps and saves.
// After each kill the installed build must be whole and the next run must finish the job.
#include "../install/tree_snapshot.hpp"
#include "install/state.hpp"
#include "release_fixture.hpp"
#include "test_support.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <iostream>
#include <random>
#include <set>
#include <sstream>

namespace orvane {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;
using Tree = std::map<std::string, std::string>;

const State kOldState{"1.0.0", "old.zip"};
const State kNewState{"1.2.0", "builds/build"};

class CrashSafety : public testing::Test {
protected:
    void SetUp() override {
        const auto src = root_ / "new";
        write_file(src / "orvane.exe", "#!/bin/sh\necho new\n");
        std::mt19937 random(7);
        std::string noise(400 * 1024, '\0');
        for (auto& c : noise) c = static_cast<char>(random());
        write_file(src / "data" / "noise.bin", noise);  // several 64 KiB steps of download
        write_file(src / "data" / "level1.txt", std::string(20000, '1'));
        write_file(src / "data" / "nested" / "level2.txt", "two");
        write_file(src / "readme.txt", "read me");
        fs::create_directories(src / "saves");
        new_build_ = test::snapshot(src);

        const auto old = root_ / "old";
        write_file(old / "orvane.exe", "#!/bin/sh\necho old\n");
        for (int i = 0; i < 5; ++i) write_file(old / "data" / fmt::format("old{}.txt", i), std::string(100, 'o'));
        write_file(old / "data" / "level1.txt", "old level");
        old_build_ = test::snapshot(old);

        release_.pack(src, "build.zip");
        release_.pack(src, "build.tar.gz");
    }

    void publish(const std::string& name) {
        release_.publish(kNewState.installed_version.value(), name, "builds/" + name);
        new_state_ = State{kNewState.installed_version, "builds/" + name};
    }

    // The data folder as the old version's install left it.
    void install_old() {
        fs::remove_all(home());
        fs::create_directories(home());
        fs::copy(root_ / "old", home() / "game", fs::copy_options::recursive);
        write_file(home() / "state.json", serialize_state(kOldState));
    }

    test::RunResult run(const std::string& flag, std::map<std::string, std::optional<std::string>> env = {}) {
        env["ORVANE_HOME"] = home().string();
        env["ORV_RELEASE_FEED"] = release_.feed_url();
        return test::run_program({test::launcher_binary(), flag}, env);
    }

    // The kill points one whole update crosses, in order.
    std::vector<std::string> crossings() {
        install_old();
        const auto log = root_ / "crossings.log";
        fs::remove(log);
        auto r = run("--update", {{"ORVANE_TEST_KILL_LOG", log.string()}});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        std::vector<std::string> names;
        std::istringstream in(read_file(log));
        for (std::string line; std::getline(in, line);) names.push_back(line);
        return names;
    }

    Tree game() const { return test::snapshot(home() / "game"); }
    std::string state_text() const { return read_file(home() / "state.json"); }

    // Kills an update at each crossing in turn and checks what it leaves and what the
    // following runs make of it.
    void kill_at_every_crossing(const std::string& archive) {
        publish(archive);
        const auto names = crossings();
        const std::set<std::string> seen(names.begin(), names.end());
        for (const char* phase : {"download.part-created", "download.bytes", "download.received", "download.verified",
                                  "download.renamed", "unpack.begin", "unpack.entry", "unpack.synced",
                                  "swap.old-cleared", "swap.old-moved", "swap.new-moved", "remove.entry", "swap.done",
                                  "state.written", "state.saved", "downloads.removed"})
            EXPECT_TRUE(seen.count(phase)) << archive << " never crosses " << phase;
        ASSERT_GE(names.size(), 25u) << archive;
        std::cout << archive << ": killed at each of " << names.size() << " crossings\n";

        for (std::size_t k = 1; k <= names.size(); ++k) {
            const std::string at = fmt::format("{} killed at crossing {} ({})", archive, k, names[k - 1]);
            install_old();
            auto r = run("--update", {{"ORVANE_TEST_KILL_AT", std::to_string(k)}});
            ASSERT_EQ(r.exit_code, 128 + SIGKILL) << at << "\n" << r.out << r.err;

            // Right after the kill: a whole build in "game", or, cut off between the
            // swap's two renames, the whole old build aside in "game.old".
            const auto left = game();
            if (left.empty() && names[k - 1] == "swap.old-moved") {
                EXPECT_EQ(test::snapshot(home() / "game.old"), old_build_) << at;
            } else {
                EXPECT_TRUE(left == old_build_ || left == new_build_) << at;
            }
            const auto state = state_text();
            EXPECT_TRUE(state == serialize_state(kOldState) || state == serialize_state(new_state_)) << at << "\n" << state;
            EXPECT_EQ(parse_state(state) == new_state_, state == serialize_state(new_state_)) << at;

            // The next start puts a build back that a swap left aside.
            r = run("--status");
            EXPECT_EQ(r.exit_code, 0) << at << r.err;
            const auto after_start = game();
            EXPECT_TRUE(after_start == old_build_ || after_start == new_build_) << at;
            // The version state.json names is what "game" holds once it names the new one.
            if (state == serialize_state(new_state_)) {
                EXPECT_EQ(after_start, new_build_) << at;
            }

            // And the next update finishes the work.
            r = run("--update");
            EXPECT_EQ(r.exit_code, 0) << at << "\n" << r.out << r.err;
            EXPECT_EQ(r.err, "") << at;
            EXPECT_EQ(game(), new_build_) << at;
            EXPECT_EQ(state_text(), serialize_state(new_state_)) << at;
            EXPECT_FALSE(fs::exists(home() / "game.new")) << at;
            EXPECT_FALSE(fs::exists(home() / "game.old")) << at;
            EXPECT_FALSE(fs::exists(home() / "state.json.tmp")) << at;
            const auto downloads = test::snapshot(home() / "downloads");
            if (r.out.ends_with("up to date\n")) {
                // Killed after the save: only the verified archive may be left.
                EXPECT_TRUE(downloads.empty() || (downloads.size() == 1 && downloads.count(archive))) << at;
            } else {
                EXPECT_TRUE(downloads.empty()) << at;
            }
            if (testing::Test::HasFailure()) return;
        }
    }

    fs::path home() const { return root_ / "home"; }

    test::TempDir root_;
    test::ReleaseServer release_{root_ / "serve"};
    State new_state_;
    Tree new_build_, old_build_;
};

TEST_F(CrashSafety, KilledZipUpdateLeavesAWholeBuildAndTheNextRunFinishes) { kill_at_every_crossing("build.zip"); }

TEST_F(CrashSafety, KilledTarGzUpdateLeavesAWholeBuildAndTheNextRunFinishes) {
    kill_at_every_crossing("build.tar.gz");
}

}  // namespace
}  // namespace orvane
