// The real binary's --update against a real local release server, with builds made by
// the real `zip` and `tar` tools.
#include "../install/tree_snapshot.hpp"
#include "install/sha256.hpp"
#include "release_fixture.hpp"
#include "test_support.hpp"

#include <algorithm>
#include <atomic>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <mutex>
#include <nlohmann/json.hpp>

namespace orvane {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

// Serves zip and tar.gz builds of src, a zip whose orvane.exe sits one folder too deep, a copy of
// the zip under a .7z name, and a text file named .zip. /files/ serves any of them whole, or 404,
// and /cut/ sends half and then stops.
class ConsoleUpdate : public testing::Test {
protected:
    void SetUp() override {
        const auto src = root_ / "src";
        write_file(src / "orvane.exe", "#!/bin/sh\necho orvane\n");
        write_file(src / "data" / "level1.txt", std::string(100000, '1'));
        write_file(src / "data" / "nested" / "level2.txt", "two");
        write_file(root_ / "nested-src" / "build" / "orvane.exe", "one level too deep");
        fs::create_directories(root_ / "serve");
        test::pack(src, {"zip", "-q", "-r", (root_ / "serve" / "build.zip").string(), "."});
        test::pack(src, {"tar", "-czf", (root_ / "serve" / "build.tar.gz").string(), "."});
        test::pack(root_ / "nested-src", {"zip", "-q", "-r", (root_ / "serve" / "nested.zip").string(), "."});
        // The same bytes as build.zip, so only the file name's extension can make unpacking fail.
        fs::copy_file(root_ / "serve" / "build.zip", root_ / "serve" / "build.7z");
        write_file(root_ / "serve" / "text.zip", "not an archive\n");

        auto& s = server_.server();
        s.Get("/api/releases/latest", [this](const httplib::Request&, httplib::Response& res) {
            std::lock_guard lock(mutex_);
            res.set_content(manifest_, "application/json");
        });
        // Every file request counts in file_requests_, served or 404, so tests can prove that a
        // run reused a download or asked for nothing.
        s.Get(R"(/files/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
            ++file_requests_;
            const auto path = root_ / "serve" / req.matches[1].str();
            if (!fs::exists(path)) {
                res.status = 404;
                return;
            }
            res.set_content(read_file(path), "application/octet-stream");
        });
        s.Get(R"(/cut/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
            ++file_requests_;
            auto body = std::make_shared<std::string>(read_file(root_ / "serve" / req.matches[1].str()));
            res.set_content_provider(body->size(), "application/octet-stream",
                                     [body](size_t offset, size_t, httplib::DataSink& sink) {
                                         // Returning false for any later offset ends the response
                                         // after half the body, short of the declared length.
                                         if (offset > 0) return false;
                                         sink.write(body->data(), body->size() / 2);
                                         return true;
                                     });
        });
        server_.start();
    }

    // What publish puts in the manifest; a size or digest left empty is filled with the served
    // file's real one.
    struct Served {
        std::string file;            // the manifest's `file`
        std::string route = "files";
        std::optional<std::uint64_t> size = std::nullopt;
        std::optional<std::string> sha256 = std::nullopt;
    };
    // Points the manifest at a served file; the size and digest are the real ones unless given.
    void publish(const std::string& version, const Served& a) {
        // Only the file name part picks the served file, while the full `file` goes into the
        // manifest; an absent file gets size 0 and a digest of 64 zeros.
        const auto name = fs::path(a.file).filename().string();
        const auto path = root_ / "serve" / name;
        std::string manifest = test::release_manifest(
            version, a.file, server_.url("/" + a.route + "/" + name),
            a.size.value_or(fs::exists(path) ? fs::file_size(path) : 0),
            a.sha256.value_or(fs::exists(path) ? *sha256_file_hex(path) : std::string(64, '0')));
        std::lock_guard lock(mutex_);
        manifest_ = std::move(manifest);
    }

    // run uses home(); run_in lets a test point ORVANE_HOME at another data folder.
    test::RunResult run(std::vector<std::string> flags = {"--update"}) { return run_in(home(), std::move(flags)); }
    test::RunResult run_in(const fs::path& data, std::vector<std::string> flags = {"--update"}) {
        std::vector<std::string> argv{test::launcher_binary()};
        argv.insert(argv.end(), flags.begin(), flags.end());
        return test::run_program(argv, {{"ORVANE_HOME", data.string()},
                                        {"ORV_RELEASE_FEED", server_.url("/api/releases/latest")}});
    }

    fs::path home() const { return root_ / "home"; }
    std::string head(const std::string& installed, const std::string& latest) const {
        return fmt::format("data      {}\nfeed      {}\ninstalled {}\nlatest    {}\n", home().string(),
                           server_.url("/api/releases/latest"), installed, latest);
    }
    std::string installed_line(const std::string& version) const {
        return fmt::format("installed {} to {}\n", version, (home() / "game").string());
    }
    // The launcher's state.json text byte for byte, with two-space indent and no trailing newline,
    // so tests compare the file exactly.
    std::string state_json(const std::string& version, const std::string& file) const {
        return fmt::format("{{\n  \"installedVersion\": \"{}\",\n  \"installedFile\": \"{}\"\n}}", version, file);
    }
    // After a good install the game folder equals the source exactly, downloads is empty, and
    // neither game.new nor game.old remains.
    void expect_installed_from_source() {
        EXPECT_EQ(test::snapshot(home() / "game"), test::snapshot(root_ / "src"));
        EXPECT_TRUE(fs::is_empty(home() / "downloads"));
        EXPECT_FALSE(fs::exists(home() / "game.new"));
        EXPECT_FALSE(fs::exists(home() / "game.old"));
    }

    test::TempDir root_;
    test::LocalServer server_;
    std::mutex mutex_;
    std::string manifest_ = R"({"version":"0.0.0","game":{}})";
    std::atomic<int> file_requests_{0};
};

TEST_F(ConsoleUpdate, InstallsAZipBuildThenIsUpToDateAndReinstallsAMissingExecutable) {
    publish("1.2.0", {"builds/build.zip"});
    auto r = run();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, head("none", "1.2.0") + "download ...\nverify ...\n" + installed_line("1.2.0"));
    expect_installed_from_source();
    EXPECT_EQ(read_file(home() / "state.json"), state_json("1.2.0", "builds/build.zip"));

    // Flags work in either order; the second run is up to date and the request count stays at 1.
    r = run({"--update", "--status"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, head("1.2.0", "1.2.0") + "up to date\n");
    EXPECT_EQ(file_requests_, 1);

    // With the executable gone but state.json still naming 1.2.0, --update downloads and installs
    // again.
    fs::remove(home() / "game" / "orvane.exe");
    r = run({"--status", "--update"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, head("1.2.0", "1.2.0") + "download ...\nverify ...\n" + installed_line("1.2.0"));
    expect_installed_from_source();
    EXPECT_EQ(file_requests_, 2);
}

TEST_F(ConsoleUpdate, UpdatesAnOlderInstallFromATarGzBuild) {
    write_file(home() / "game" / "orvane.exe", "old build");
    // old-only.txt must be gone afterwards: snapshot equality shows the tree was replaced, not
    // merged.
    write_file(home() / "game" / "old-only.txt", "gone after the update");
    write_file(home() / "state.json", state_json("1.1.9", "old.zip"));
    publish("1.2.0", {"build.tar.gz"});
    auto r = run();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, head("1.1.9", "1.2.0") + "download ...\nverify ...\n" + installed_line("1.2.0"));
    expect_installed_from_source();
    EXPECT_EQ(read_file(home() / "state.json"), state_json("1.2.0", "build.tar.gz"));
}

// An installed version newer than the published one counts as up to date, and nothing is
// downloaded.
TEST_F(ConsoleUpdate, ANewerInstalledVersionIsUpToDate) {
    write_file(home() / "game" / "orvane.exe", "build");
    write_file(home() / "state.json", state_json("2.0.0", "x.zip"));
    publish("1.2.0", {"build.zip"});
    auto r = run();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, head("2.0.0", "1.2.0") + "up to date\n");
    EXPECT_EQ(file_requests_, 0);
}

TEST_F(ConsoleUpdate, NoBuildForThePlatform) {
    // The default manifest, version 0.0.0 with an empty game, has no build for the platform.
    auto r = run();
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, head("none", "0.0.0"));
    EXPECT_EQ(r.err, "error: no build for windows-x86_64\n");
}

// The download's folder is the one it can't make, whoever tries first to make the data folder.
TEST_F(ConsoleUpdate, ADataFolderThatCantBeMadeNamesTheDownloadsFolder) {
    // A file where the data folder's parent should be makes every folder beneath it impossible to
    // create.
    write_file(root_ / "blocker", "a file where a folder should be");
    const auto data = root_ / "blocker" / "home";
    publish("1.2.0", {"build.zip"});
    auto r = run_in(data);
    EXPECT_EQ(r.exit_code, 1);
    // The error must name the downloads folder and come before any request is made.
    EXPECT_EQ(r.err, fmt::format("error: Couldn't create {}: Not a directory (os error 20)\n",
                                 (data / "downloads").string()));
    EXPECT_EQ(file_requests_, 0);
}

TEST_F(ConsoleUpdate, EachFailureLeavesTheInstalledGameAsItWas) {
    write_file(home() / "game" / "orvane.exe", "old build");
    write_file(home() / "game" / "data" / "save-me.txt", "old data");
    const std::string state = state_json("1.0.0", "old.zip");
    write_file(home() / "state.json", state);
    const auto game_before = test::snapshot(home() / "game");
    // The real size of build.zip, from which the wrong sizes in the cases below are derived.
    const auto zip_size = fs::file_size(root_ / "serve" / "build.zip");

    struct Case {
        Served artifact;
        std::string progress;
        std::string error;
    };
    const std::string both = "download ...\nverify ...\n";
    // The first case gives a wrong digest; the second declares 10 bytes more than arrive, and the
    // whole body arrives before the size is reported.
    const std::vector<Case> cases = {
        {{"build.zip", "files", std::nullopt, std::string(64, 'a')}, both,
         "Download is corrupt (checksum mismatch). Try again."},
        {{"build.zip", "files", zip_size + 10, std::nullopt}, both,
         fmt::format("Download was {} bytes, expected {}", zip_size, zip_size + 10)},
        // The download stops at the chunk past the size, here the last one: what arrived is
        // reported all the same.
        {{"build.zip", "files", zip_size - 1, std::nullopt}, both,
         fmt::format("Download was {} bytes, expected {}", zip_size, zip_size - 1)},
        // Half of a small build is less than one report's step: no progress line.
        {{"build.zip", "cut"}, "", "Download interrupted: error decoding response body"},
        {{"absent.zip"}, "",
         fmt::format("Download failed: HTTP status client error (404 Not Found) for url ({})",
                     server_.url("/files/absent.zip"))},
        {{"nested.zip"}, both, "The download has no orvane.exe"},
        {{"build.7z"}, both, "Don't know how to unpack " + (home() / "downloads" / "build.7z").string()},
        {{"text.zip"}, both, "Bad zip: invalid Zip archive: Could not find EOCD"},
    };
    for (const auto& c : cases) {
        // Downloads is cleared for each case, so no earlier case's file is reused.
        fs::remove_all(home() / "downloads");
        publish("1.2.0", c.artifact);
        auto r = run();
        EXPECT_EQ(r.exit_code, 1) << c.error;
        EXPECT_EQ(r.out, head("1.0.0", "1.2.0") + c.progress);
        EXPECT_EQ(r.err, "error: " + c.error + "\n");
        // The game tree, the absence of game.new and state.json must all match what they were
        // before the failed run.
        EXPECT_EQ(test::snapshot(home() / "game"), game_before) << c.error;
        EXPECT_FALSE(fs::exists(home() / "game.new")) << c.error;
        EXPECT_EQ(read_file(home() / "state.json"), state);
    }
}

// A file of another size where the download would go is not worth its digest: not read at
// all, however large.
TEST_F(ConsoleUpdate, ALeftoverOfAnotherSizeIsNotReadButReplaced) {
    publish("1.2.0", {"build.zip"});
    // A leftover at the download's own path, but of another size than the manifest's.
    const auto leftover = home() / "downloads" / "build.zip";
    write_file(leftover, "");
    // resize_file makes the leftover 64 GiB long without writing its bytes.
    fs::resize_file(leftover, 64ull << 30);
    // ReadWatch shows whether anything read the leftover; it must stay unread while a fresh
    // download replaces it.
    test::ReadWatch watch(leftover);
    auto r = run();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, head("none", "1.2.0") + "download ...\nverify ...\n" + installed_line("1.2.0"));
    EXPECT_FALSE(watch.was_read());
    EXPECT_EQ(file_requests_, 1);
    expect_installed_from_source();
}

TEST_F(ConsoleUpdate, ControlCharactersFromTheReleaseAreShownEscaped) {
    // A version holding ESC and CR must appear escaped both in the header and in the installed
    // line.
    publish("1.2.0\x1b[2J\r", {"build.zip"});
    auto r = run();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, head("none", "1.2.0\\x1b[2J\\x0d") + "download ...\nverify ...\n" +
                         installed_line("1.2.0\\x1b[2J\\x0d"));

    // An error text that carries the release's URL.
    const std::string url = "http://127.0.0.1:1/\x1b]0;owned\x07\nerror: forged";
    {
        std::lock_guard lock(mutex_);
        // A URL with control characters on port 1, where the request fails, so the error text
        // carries the URL.
        manifest_ = test::release_manifest("1.3.0", "other.zip", url, 10, std::string(64, '0'));
    }
    r = run();
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(r.err.starts_with(
        "error: Download failed: error sending request for url (http://127.0.0.1:1/\\x1b]0;owned\\x07\\x0aerror: forged)"))
        << r.err;
    // Exactly one newline shows that the URL's LF was escaped, not printed, so it cannot forge a
    // second error line.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
}

TEST_F(ConsoleUpdate, AfterAnUnpackingFailureTheVerifiedArchiveIsReusedWithoutARequest) {
    write_file(home() / "game" / "orvane.exe", "old build");
    write_file(home() / "state.json", state_json("1.0.0", "old.zip"));
    publish("1.2.0", {"build.zip"});
    {
        // The old build cannot move aside, as with a running game on the home system.
        test::ScopedAppendOnly lock(home() / "game");
        // set() reports whether the append-only flag could be placed; without it the old build
        // could move aside and the case would mean nothing.
        if (!lock.set()) GTEST_SKIP() << "no append-only flag on this file system";
        auto r = run();
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.err,
                  "error: Couldn't replace the old build (is the game still running?): Operation not permitted (os error 1)\n");
        EXPECT_EQ(read_file(home() / "game" / "orvane.exe"), "old build");
        // The verified archive stays in downloads after the failed swap.
        EXPECT_TRUE(fs::exists(home() / "downloads" / "build.zip"));
        EXPECT_EQ(file_requests_, 1);
    }
    auto r = run();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // The rerun prints "download ..." with no "verify ..." and makes no request, so it used the
    // archive already verified.
    EXPECT_EQ(r.out, head("1.0.0", "1.2.0") + "download ...\n" + installed_line("1.2.0"));
    EXPECT_EQ(file_requests_, 1);
    expect_installed_from_source();
}

}  // namespace
}  // namespace orvane
