/*
 * Tests open_path and open_site against a fake xdg-open placed first on PATH, which appends each
 * argument it receives as a line to a record file. The fixture points ORVANE_HOME at a temp folder
 * and ORV_RELEASE_FEED at a test host. opened() polls that record until enough lines arrive.
 */
#include "commands/commands.hpp"

#include "own_children.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <sstream>

namespace orvane {
namespace {

using test::ScopedEnv;

// A recording xdg-open first on PATH.
class OpenCommands : public testing::Test {
protected:
    void SetUp() override {
        // printf '%s\n' writes each argument on its own line, so a page with a space such as
        // "patch notes/1" stays one line, and appending lets several openers share the record.
        test::write_file(bin / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"" + record.string() + "\"\n");
        ::chmod((bin / "xdg-open").c_str(), 0755);
    }
    // The opener runs on by itself; wait for its record.
    std::vector<std::string> opened(std::size_t count) {
        std::vector<std::string> lines;
        test::eventually([&] {
            // Each poll rereads the whole record, so earlier lines are dropped to avoid counting
            // them twice.
            lines.clear();
            std::istringstream in(test::read_file(record));
            for (std::string l; std::getline(in, l);) lines.push_back(l);
            return lines.size() >= count;
        }, test::LONG_WAIT, std::chrono::milliseconds(10));
        // Openers run on by themselves, so their records may come in any order.
        std::sort(lines.begin(), lines.end());
        return lines;
    }

    test::TempDir tmp;
    std::filesystem::path bin = tmp / "bin";
    std::filesystem::path record = tmp / "opened.txt";
    std::filesystem::path home = tmp / "home";
    ScopedEnv path_env{"PATH", bin.string() + ":" + std::string(std::getenv("PATH"))};
    ScopedEnv home_env{"ORVANE_HOME", home.string()};
    ScopedEnv feed_env{"ORV_RELEASE_FEED", "https://orvane.example/api/releases/latest"};
};

TEST_F(OpenCommands, OpenPathCreatesAndOpensTheChosenFolder) {
    ASSERT_EQ(open_path("blueprints"), std::string("null"));
    EXPECT_TRUE(std::filesystem::is_directory(home / "user" / "blueprints"));
    ASSERT_TRUE(open_path("user"));
    // "User" is not taken as the user folder: it and the empty name both open home, which is why
    // home appears twice in the expected list.
    ASSERT_TRUE(open_path("User"));
    ASSERT_TRUE(open_path(""));
    std::vector<std::string> expected{(home / "user" / "blueprints").string(), (home / "user").string(),
                                      home.string(), home.string()};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(opened(4), expected);
}

TEST_F(OpenCommands, OpenPathWithAnEmptyHomeOpensTheWorkingFolder) {
    // With ORVANE_HOME empty, the opener receives "." rather than a path under a home folder.
    ScopedEnv empty_home("ORVANE_HOME", "");
    ASSERT_EQ(open_path("saves"), std::string("null"));
    EXPECT_EQ(opened(1), std::vector<std::string>{"."});
}

TEST_F(OpenCommands, OpenPathFolderInTheWay) {
    // A plain file at home/user blocks making the folder; the OS text for ENOTDIR comes back and
    // no opener runs.
    test::write_file(home / "user", "file");
    auto r = open_path("blueprints");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Not a directory (os error 20)");
    EXPECT_FALSE(std::filesystem::exists(record)) << "nothing opened";
}

TEST_F(OpenCommands, OpenSitePages) {
    for (const char* page : {"", "//news", "patch notes/1", "a?b=c&d#e"}) ASSERT_TRUE(open_site(page)) << page;
    // Leading slashes collapse into one, and query and fragment pass through untouched after the
    // host.
    EXPECT_EQ(opened(4), (std::vector<std::string>{"https://orvane.example/", "https://orvane.example/a?b=c&d#e",
                                                   "https://orvane.example/news",
                                                   "https://orvane.example/patch notes/1"}));
}

TEST_F(OpenCommands, OpenSiteRefusesPagesThatLeaveTheSite) {
    const test::NewChildren openers;
    for (const char* page : {"..", "a/../b", "/../x", "a..b", "http://evil", "x://y", "//evil.example/..."}) {
        auto r = open_site(page);
        ASSERT_FALSE(r) << page;
        EXPECT_EQ(r.error(), "Not a site page");
    }
    // A page of the site afterwards shows that an opener started here leaves its record. Every
    // opener is this process's child, started before its call returns: once all have ended,
    // the record holds all they wrote.
    ASSERT_TRUE(open_site("news"));
    ASSERT_TRUE(openers.wait_ended()) << "an opener still runs";
    EXPECT_EQ(test::read_file(record), "https://orvane.example/news\n") << "only the page of the site was opened";
}

TEST_F(OpenCommands, MissingOpenerIsReported) {
    // PATH names only a folder that doesn't exist, so starting the opener fails and open_site
    // returns ENOENT's text.
    ScopedEnv empty_path("PATH", (tmp / "nothing").string());
    auto r = open_site("x");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace orvane
