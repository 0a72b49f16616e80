// download_artifact against a real HTTP server on 127.0.0.1.
#include "commands/progress_report.hpp"
#include "fake_app_handle.hpp"
#include "install/download.hpp"
#include "install/paths.hpp"
#include "install/sha256.hpp"
#include "scripted_server.hpp"
#include "test_support.hpp"

#include <atomic>
#include <filesystem>
#include <functional>
#include <set>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <csignal>
#include <cstdio>
#include <sys/resource.h>
#include <sys/stat.h>

namespace orvane {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

// Builds a repeatable body that is not all one byte. Each step advances a 32-bit linear
// congruential state from the fixed seed 12345 and keeps only its top byte, so every run gets the
// same bytes and the same digest.
std::string pattern(std::size_t n) {
    std::string s(n, '\0');
    std::uint32_t x = 12345;
    for (auto& c : s) {
        // The unsigned product wraps modulo 2^32, which is defined behaviour and part of the
        // generator.
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 24);
    }
    return s;
}

// Gives the expected hex digest of a whole string in one update, for building artifacts and digest
// cases.
std::string digest_of(const std::string& bytes) {
    Sha256 sha;
    sha.update(bytes);
    return sha.finish_hex();
}

// Serves a set of scripted routes on a local server and counts every request in requests_.
// Progress reports reach the window handle, which records them for progress_events to parse.
class DownloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The size is 1,048,699 bytes, which is no multiple of the 100,000-byte chunks. The
        // chunked route therefore ends on a short chunk of 48,699 bytes.
        body_ = pattern(1024 * 1024 + 123);
        auto& s = server_.server();
        s.Get("/build.zip", [this](const httplib::Request&, httplib::Response& res) {
            // Every route bumps the same counter, so a test can prove that no request, or exactly
            // one, was made.
            ++requests_;
            res.set_content(body_, "application/zip");
        });
        // No Content-Length: chunked transfer encoding.
        s.Get("/chunked.zip", [this](const httplib::Request&, httplib::Response& res) {
            ++requests_;
            res.set_chunked_content_provider("application/zip", [this](size_t offset, httplib::DataSink& sink) {
                // Once the last chunk has been sent, done() closes the chunked stream with its
                // terminating chunk.
                if (offset >= body_.size()) {
                    sink.done();
                    return true;
                }
                // At offset 1,000,000 this sends the remaining 48,699 bytes rather than a full
                // 100,000.
                const size_t n = std::min<size_t>(100000, body_.size() - offset);
                sink.write(body_.data() + offset, n);
                return true;
            });
        });
        // Announces the whole body, sends half of it and hangs up.
        s.Get("/cut.zip", [this](const httplib::Request&, httplib::Response& res) {
            ++requests_;
            res.set_content_provider(body_.size(), "application/zip",
                                     [this](size_t offset, size_t, httplib::DataSink& sink) {
                                         // The first call writes the whole first half in one go.
                                         // The next call starts at offset 524,349, which is half
                                         // the body, and its false aborts the response short of
                                         // the announced length.
                                         if (offset >= body_.size() / 2) return false;
                                         sink.write(body_.data() + offset, body_.size() / 2);
                                         return true;
                                     });
        });
        // /answer/STATUS/empty: that status with an empty Location and a body of its own;
        // /answer/STATUS/build: that status pointing at /build.zip, without a body (a 304 has
        // none, and curl would read one as the next answer on the connection).
        s.Get(R"(/answer/(\d+)/(empty|build))", [this](const httplib::Request& req, httplib::Response& res) {
            ++requests_;
            // The status comes from the URL itself, so one route can answer with any code a test
            // names.
            res.status = std::stoi(req.matches[1].str());
            const bool empty = req.matches[2].str() == "empty";
            // The "empty" variant sends a Location header with no value, so a client has nowhere
            // to follow.
            res.set_header("Location", empty ? "" : "/build.zip");
            // Only the "empty" variant has a body: a redirect that is not followed delivers this
            // text as the download.
            if (empty) res.set_content(redirect_body_, "text/plain");
        });
        // Sends without a length until the client hangs up, or at most ENDLESS_LIMIT bytes.
        s.Get("/endless.zip", [this](const httplib::Request&, httplib::Response& res) {
            ++requests_;
            res.set_chunked_content_provider("application/zip", [this](size_t offset, httplib::DataSink& sink) {
                // A cap of 256 MiB ends the stream even if the client never hangs up.
                if (offset >= ENDLESS_LIMIT) {
                    sink.done();
                    return true;
                }
                static const std::string block(65536, 'e');
                // write returns false once the client has gone, which stops the provider.
                // endless_sent_ counts only blocks that were accepted.
                if (!sink.write(block.data(), block.size())) return false;
                endless_sent_ += block.size();
                return true;
            });
        });
        s.Get("/missing.zip", [this](const httplib::Request&, httplib::Response& res) {
            ++requests_;
            res.status = 404;
            res.set_content("gone", "text/plain");
        });
        // Started only after every route is registered.
        server_.start();
    }

    // Builds an artifact whose size and digest match body_, so it passes as is. Tests that need a
    // mismatch edit its fields. The file name defaults to build.zip.
    Artifact artifact(const std::string& path, std::string file = "build.zip") {
        return Artifact{std::move(file), server_.url(path), body_.size(), digest_of(body_)};
    }

    // Each call parses every event the handle holds. Any event not named "progress" fails the
    // test.
    std::vector<Progress> progress_events() {
        std::vector<Progress> out;
        for (const auto& [name, payload] : handle_.events()) {
            EXPECT_EQ(name, "progress");
            auto j = nlohmann::json::parse(payload);
            out.push_back({j["phase"].get<std::string>(), j["done"].get<std::uint64_t>(), j["total"].get<std::uint64_t>()});
        }
        return out;
    }

    // Runs the code under test with the app's client, sending progress to the recording handle.
    std::expected<fs::path, std::string> download(const Artifact& a) {
        return download_artifact(app_.client, a, report_progress_to_window(handle_));
    }

    // Equals 256 MiB.
    static constexpr std::size_t ENDLESS_LIMIT = 256u << 20;
    const std::string redirect_body_ = "moved, but nowhere";
    // Atomic because the server's handler thread adds to it while the test thread reads it.
    std::atomic<std::size_t> endless_sent_{0};
    test::TempDir home_;
    test::ScopedEnv env_{"ORVANE_HOME", home_.path().string()};
    std::string body_;
    std::atomic<int> requests_{0};
    // After everything its handlers use: stopped first.
    test::LocalServer server_;
    // The App and handle are declared after the server, so they are destroyed before it.
    App app_{*HttpClient::build(), false};
    test::FakeAppHandle handle_{app_};
};

// Reports: "download" at least every PROGRESS_STEP and at the total, then one "verify".
void expect_download_reports(const std::vector<Progress>& events, std::uint64_t total) {
    // At least one download report and the closing verify report.
    ASSERT_GE(events.size(), 2u);
    std::uint64_t last = 0;
    // Stops before the last element, which is the verify report.
    for (std::size_t i = 0; i + 1 < events.size(); ++i) {
        EXPECT_EQ(events[i].phase, "download");
        EXPECT_EQ(events[i].total, total);
        // Each report must advance at least PROGRESS_STEP past the previous one, unless it is the
        // report at the total.
        EXPECT_TRUE(events[i].done - last >= PROGRESS_STEP || events[i].done == total) << events[i].done;
        last = events[i].done;
    }
    // The last download report reaches the total exactly.
    EXPECT_EQ(events[events.size() - 2].done, total);
    EXPECT_EQ(events.back(), (Progress{"verify", total, total}));
}

TEST_F(DownloadTest, FetchesVerifiesAndRenames) {
    // The file lands under the downloads folder at its final name, and no .part file is left
    // behind.
    auto path = download(artifact("/build.zip"));
    ASSERT_TRUE(path) << path.error();
    EXPECT_EQ(*path, downloads_dir() / "build.zip");
    EXPECT_EQ(read_file(*path), body_);
    EXPECT_FALSE(fs::exists(downloads_dir() / "build.zip.part"));
    expect_download_reports(progress_events(), body_.size());
}

// The server sends no Content-Length, yet the reports still carry the artifact's size as the
// total.
TEST_F(DownloadTest, WithoutAnnouncedLengthReportsAgainstTheArtifactSize) {
    auto path = download(artifact("/chunked.zip"));
    ASSERT_TRUE(path) << path.error();
    expect_download_reports(progress_events(), body_.size());
}

TEST_F(DownloadTest, AnUpperCaseDigestMatches) {
    auto a = artifact("/build.zip");
    // Upper-casing the hex digest must not make the comparison fail.
    for (auto& c : a.sha256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    ASSERT_TRUE(download(a));
}

// A finished file of the right size and digest is taken as is: the server is never asked.
TEST_F(DownloadTest, AFinishedFileWithTheRightDigestIsReusedWithoutARequest) {
    write_file(downloads_dir() / "build.zip", body_);
    auto a = artifact("/build.zip");
    // The reuse check also ignores case in the digest.
    for (auto& c : a.sha256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    auto path = download(a);
    ASSERT_TRUE(path) << path.error();
    EXPECT_EQ(requests_, 0);
    // A reused file gets one download report at the total and no verify report.
    EXPECT_EQ(progress_events(), (std::vector<Progress>{{"download", body_.size(), body_.size()}}));
}

// Only a file of the artifact's size is worth its digest: one of any other size, however
// large, is not read at all.
TEST_F(DownloadTest, AFileOfAnotherSizeOrDigestIsDownloadedAgainAndReplaced) {
    // read is whether the stale file must be read: only a file of the artifact's size gets hashed.
    struct Case {
        std::string what;
        std::function<void(const fs::path&)> make;
        bool read;
    };
    const std::vector<Case> cases = {
        {"a sparse 64 GiB file", [](const fs::path& p) { write_file(p, ""); fs::resize_file(p, 64ull << 30); }, false},
        {"one byte short", [this](const fs::path& p) { write_file(p, body_.substr(1)); }, false},
        {"the size, another digest", [this](const fs::path& p) { write_file(p, std::string(body_.size(), 's')); }, true},
    };
    for (const auto& c : cases) {
        // Every case writes to the same path; the previous case's download has already replaced it
        // with good content.
        const auto stale = downloads_dir() / "build.zip";
        c.make(stale);
        // Watches the stale file so the test can see whether it was read.
        test::ReadWatch watch(stale);
        // Taking the count per case lets each case expect exactly one new request.
        const int before = requests_;
        auto path = download(artifact("/build.zip"));
        ASSERT_TRUE(path) << c.what << ": " << path.error();
        EXPECT_EQ(watch.was_read(), c.read) << c.what;
        EXPECT_EQ(requests_, before + 1) << c.what;
        EXPECT_EQ(read_file(*path), body_) << c.what;
    }
}

TEST_F(DownloadTest, ALeftoverPartFileIsStartedAgain) {
    // A 5,000,000-byte leftover is larger than the body. It must be overwritten, not resumed or
    // appended to.
    write_file(downloads_dir() / "build.zip.part", std::string(5'000'000, 'x'));
    auto path = download(artifact("/build.zip"));
    ASSERT_TRUE(path) << path.error();
    EXPECT_EQ(read_file(*path), body_);
}

TEST_F(DownloadTest, TheFileNameIsTheLastComponentOfFile) {
    // Both separators count, so the last component of "builds\\1.0/build.zip" is build.zip.
    auto path = download(artifact("/build.zip", "builds\\1.0/build.zip"));
    ASSERT_TRUE(path) << path.error();
    EXPECT_EQ(*path, downloads_dir() / "build.zip");
}

TEST(DownloadFileName, TakesOnlyAPlainLastComponent) {
    // Trailing separators and "." are dropped, and a drive prefix is stripped. A name that leaves
    // no plain file (empty, root, "..", ".", a bare drive) or that holds a NUL gives nothing.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"build.zip", "build.zip"},         {"a/b/build.zip", "build.zip"}, {"a\\b\\build.zip", "build.zip"},
        {"a/build.zip/", "build.zip"},      {"a/build.zip/.", "build.zip"}, {"C:build.zip", "build.zip"},
        {"", std::nullopt},                 {"/", std::nullopt},            {"a/..", std::nullopt},
        {"..", std::nullopt},               {".", std::nullopt},            {"C:", std::nullopt},
        {std::string("a\0b.zip", 7), std::nullopt},
    };
    for (const auto& [file, name] : cases) EXPECT_EQ(download_file_name(file), name) << file;
}

TEST_F(DownloadTest, AFileNamingNothingFailsBeforeAnyRequest) {
    // Each of these names no file. The error comes before any request is sent.
    for (const std::string file : {"", "a/..", "/"}) {
        auto r = download(artifact("/build.zip", file));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), "The release names no file");
    }
    EXPECT_EQ(requests_, 0);
}

TEST_F(DownloadTest, SizeAndDigestMismatchesDeleteThePartFile) {
    struct Case {
        std::uint64_t size;
        std::string sha;
        std::string message;
    };
    // With this body, n is 1,048,699, so the first case expects "Download was 1048699 bytes,
    // expected 1048698".
    const std::uint64_t n = body_.size();
    const std::vector<Case> cases = {
        {n - 1, digest_of(body_), fmt::format("Download was {} bytes, expected {}", n, n - 1)},
        {n + 1, digest_of(body_), fmt::format("Download was {} bytes, expected {}", n, n + 1)},
        // The size is checked first: a wrong size and a wrong digest name the size.
        {n + 1, std::string(64, '0'), fmt::format("Download was {} bytes, expected {}", n, n + 1)},
        {n, std::string(64, '0'), "Download is corrupt (checksum mismatch). Try again."},
    };
    for (const auto& c : cases) {
        // A fresh artifact per case, with only the size and digest changed.
        auto a = artifact("/build.zip");
        a.size = c.size;
        a.sha256 = c.sha;
        auto r = download(a);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), c.message);
        // A failed check removes the .part file and leaves no final file.
        EXPECT_FALSE(fs::exists(downloads_dir() / "build.zip.part"));
        EXPECT_FALSE(fs::exists(downloads_dir() / "build.zip"));
        auto events = progress_events();
        ASSERT_FALSE(events.empty());
        // The reports run against the length the server announced.
        EXPECT_EQ(events.back(), (Progress{"verify", n, n}));
    }
}

TEST_F(DownloadTest, A404FailsWithoutCreatingThePartFile) {
    // An older finished file of another size is not reused, so the 404 is reached. The file must
    // survive the failure untouched.
    write_file(downloads_dir() / "build.zip", "older file stays");
    auto r = download(artifact("/missing.zip"));
    ASSERT_FALSE(r);
    // The status failure is reported with the full URL.
    EXPECT_EQ(r.error(),
              fmt::format("Download failed: HTTP status client error (404 Not Found) for url ({})", server_.url("/missing.zip")));
    EXPECT_FALSE(fs::exists(downloads_dir() / "build.zip.part"));
    EXPECT_EQ(read_file(downloads_dir() / "build.zip"), "older file stays");
    // No report at all, since no body was accepted.
    EXPECT_TRUE(progress_events().empty());
}

TEST_F(DownloadTest, AnUnreachableServerFails) {
    auto a = artifact("/build.zip");
    // Port 1 on the loopback address, where the test's server does not listen.
    a.url = "http://127.0.0.1:1/build.zip";
    auto r = download(a);
    ASSERT_FALSE(r);
    // Only the prefix is fixed; the rest of the text depends on the system's error.
    EXPECT_TRUE(r.error().starts_with("Download failed: error sending request for url (http://127.0.0.1:1/build.zip)"))
        << r.error();
}

TEST_F(DownloadTest, ABodyCutShortLeavesThePartFileWithWhatArrived) {
    auto r = download(artifact("/cut.zip"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Download interrupted: error decoding response body");
    // Unlike a failed check, an interrupted body keeps the .part file holding exactly the first
    // half.
    EXPECT_EQ(read_file(downloads_dir() / "build.zip.part"), body_.substr(0, body_.size() / 2));
    EXPECT_FALSE(fs::exists(downloads_dir() / "build.zip"));
    // The next attempt starts from zero.
    auto again = download(artifact("/build.zip"));
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(read_file(*again), body_);
}

TEST_F(DownloadTest, TheDownloadsFolderCannotBeCreated) {
    // A regular file where the downloads folder belongs makes folder creation fail with EEXIST
    // (17) before any request.
    write_file(home_ / "downloads", "a file in the folder's place");
    auto r = download(artifact("/build.zip"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), fmt::format("Couldn't create {}: File exists (os error 17)", (home_ / "downloads").string()));
    EXPECT_EQ(requests_, 0);
}

TEST_F(DownloadTest, ThePartFileCannotBeCreated) {
    // A directory at the .part path cannot be opened for writing, which gives EISDIR (21).
    fs::create_directories(downloads_dir() / "build.zip.part");
    auto r = download(artifact("/build.zip"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), fmt::format("Couldn't write {}: Is a directory (os error 21)",
                                     (downloads_dir() / "build.zip.part").string()));
}

TEST_F(DownloadTest, AChunkThatCannotBeWritten) {
    // A file-size limit far below the body: the write fails with EFBIG instead of a signal.
    struct sigaction ignore{}, saved_action{};
    // Ignoring SIGXFSZ makes a write past RLIMIT_FSIZE fail with EFBIG rather than kill the test
    // process.
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &saved_action);
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    // Only the soft limit is lowered, to 4096 bytes. The saved value can still be restored, since
    // the hard limit is unchanged.
    small.rlim_cur = 4096;
    ::setrlimit(RLIMIT_FSIZE, &small);
    // The limit and the handler are restored before any assertion, because a failed ASSERT returns
    // early and would leave the process limited.
    auto r = download(artifact("/build.zip"));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::sigaction(SIGXFSZ, &saved_action, nullptr);
    ASSERT_FALSE(r);
    // Error 27 is EFBIG.
    EXPECT_EQ(r.error(), "Couldn't write the download: File too large (os error 27)");
    EXPECT_FALSE(fs::exists(downloads_dir() / "build.zip"));
}

TEST_F(DownloadTest, ALinkAtThePartPathIsReplacedNotWrittenThrough) {
    // One .part link points at an outside file and another at /dev/full, where any write fails.
    // Writing through either link would show up as changed content or as a failure.
    const auto outside = home_ / "outside";
    write_file(outside, "not the launcher's");
    fs::create_directories(downloads_dir());
    fs::create_symlink(outside, downloads_dir() / "build.zip.part");
    fs::create_symlink("/dev/full", downloads_dir() / "other.zip.part");
    for (const std::string file : {"build.zip", "other.zip"}) {
        auto path = download(artifact("/build.zip", file));
        ASSERT_TRUE(path) << path.error();
        EXPECT_EQ(read_file(*path), body_);
        // The final file is a regular file, not a link renamed into place.
        EXPECT_FALSE(fs::is_symlink(*path));
    }
    EXPECT_EQ(read_file(outside), "not the launcher's");
}

// Downloads moved elsewhere through a link: the launcher gets a real folder of its own and
// writes nothing through the link, nor through a link at the download's own name.
TEST_F(DownloadTest, ALinkAtTheDownloadsFolderIsReplacedNeverWrittenThrough) {
    const auto elsewhere = home_ / "elsewhere";
    write_file(elsewhere / "keep.txt", "not the launcher's");
    // Names only: a build's bytes would flood a failure's message.
    auto names = [&] {
        std::set<std::string> out;
        for (const auto& e : fs::directory_iterator(elsewhere)) out.insert(e.path().filename().string());
        return out;
    };
    auto before = names();
    // The downloads folder itself becomes a link to a folder the launcher does not own.
    fs::create_directory_symlink(elsewhere, downloads_dir());
    auto path = download(artifact("/build.zip"));
    ASSERT_TRUE(path) << path.error();
    EXPECT_EQ(*path, downloads_dir() / "build.zip");
    // symlink_status does not follow links, so this proves the link was replaced by a real folder.
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(downloads_dir())));
    EXPECT_EQ(read_file(*path), body_);
    // The same names in the outside folder show that nothing was created through the link.
    EXPECT_EQ(names(), before);
    EXPECT_EQ(read_file(elsewhere / "keep.txt"), "not the launcher's");

    // A link at the download's name is no finished download, even to the right content.
    fs::remove(*path);
    write_file(elsewhere / "build.zip", body_);
    before = names();
    // A link at the final name points at a file with the right content.
    fs::create_symlink(elsewhere / "build.zip", downloads_dir() / "build.zip");
    path = download(artifact("/build.zip"));
    ASSERT_TRUE(path) << path.error();
    // The second request shows that the link was not reused as a finished download.
    EXPECT_EQ(requests_, 2);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(*path)));
    EXPECT_EQ(names(), before);
    // EXPECT_TRUE with == keeps a megabyte of content out of any failure message. It checks that
    // the outside file was not truncated through the link.
    EXPECT_TRUE(read_file(elsewhere / "build.zip") == body_);
}

TEST_F(DownloadTest, AFifoInTheDownloadsPlaceIsNotWaitedOn) {
    // A FIFO at the final name; reading it would block until a writer came.
    test::WaitingFifo fifo(downloads_dir() / "build.zip");
    auto path = download(artifact("/build.zip"));
    // Checked before the path, so a wait on the FIFO is reported as such.
    EXPECT_FALSE(fifo.released_a_reader()) << "the reused-download digest waited on a FIFO";
    ASSERT_TRUE(path) << path.error();
    // The FIFO is not taken as a finished download: the body is fetched and a regular file takes
    // its place.
    EXPECT_EQ(requests_, 1);
    EXPECT_TRUE(fs::is_regular_file(*path));
    EXPECT_EQ(read_file(*path), body_);
}

TEST_F(DownloadTest, ABodyPastTheSizeIsCutOffThere) {
    auto a = artifact("/endless.zip");
    // A size of 251 bytes against an endless stream of 64 KiB blocks.
    a.size = 251;
    auto r = download(a);
    ASSERT_FALSE(r);
    // The count is what had arrived when the download stopped: the first chunk past the size.
    std::uint64_t received = 0;
    // The count is read back from the text, since it depends on how far the stream had got.
    ASSERT_EQ(std::sscanf(r.error().c_str(), "Download was %lu bytes, expected 251", &received), 1) << r.error();
    EXPECT_EQ(r.error(), fmt::format("Download was {} bytes, expected 251", received));
    EXPECT_GT(received, 251u);
    // The upper bound of 256 KiB allows a few blocks in flight, but no more.
    EXPECT_LE(received, 256u * 1024u);
    // Well under the 256 MiB cap, so the client hung up instead of reading to the end.
    EXPECT_LT(endless_sent_, ENDLESS_LIMIT / 2) << "the server could send on";
    EXPECT_FALSE(fs::exists(downloads_dir() / "build.zip.part"));
    EXPECT_FALSE(fs::exists(downloads_dir() / "build.zip"));
    // What arrived is reported as for any finished body, then checked.
    auto events = progress_events();
    ASSERT_GE(events.size(), 2u);
    // The reports carry the bytes that arrived against the artifact's size of 251.
    EXPECT_EQ(events[events.size() - 2], (Progress{"download", received, 251}));
    EXPECT_EQ(events.back(), (Progress{"verify", received, 251}));
}

// The response whose body arrives is the final one, whatever its status: a redirect without a
// target is the download itself, one that is followed is not. Only 301, 302, 303, 307 and 308
// are followed; any other status with a target is the answer, and its empty body the download.
TEST_F(DownloadTest, TheHeadOfTheBodyWrittenIsTheFinalHead) {
    // n is the 18-byte redirect body.
    const std::uint64_t n = redirect_body_.size();
    // Returns the events from index first on, clamped to the list's length, so only one download's
    // reports are checked.
    auto events_from = [this](std::size_t first) {
        auto all = progress_events();
        return std::vector<Progress>(all.begin() + static_cast<std::ptrdiff_t>(std::min(first, all.size())), all.end());
    };
    // With an empty Location, none of these is followed. The 18-byte body is taken as the download
    // and fails the size check against 1,048,699.
    for (int status : {300, 301, 302, 303, 307, 308}) {
        SCOPED_TRACE(status);
        auto r = download(artifact(fmt::format("/answer/{}/empty", status)));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), fmt::format("Download was {} bytes, expected {}", n, body_.size()));
        ASSERT_FALSE(progress_events().empty());
        // The verify report uses the redirect's own length, 18 for both done and total.
        EXPECT_EQ(progress_events().back(), (Progress{"verify", n, n}));
        EXPECT_FALSE(fs::exists(downloads_dir() / "build.zip.part"));
        // The same body as the artifact the release names passes every check.
        auto matching = artifact(fmt::format("/answer/{}/empty", status));
        matching.size = n;
        matching.sha256 = digest_of(redirect_body_);
        auto path = download(matching);
        ASSERT_TRUE(path) << path.error();
        EXPECT_EQ(read_file(*path), redirect_body_);
        // Removed so the next status is not served by reuse.
        fs::remove(*path);
    }
    // Each of these with a target leads to /build.zip, and the reports follow the final body.
    for (int status : {301, 302, 303, 307, 308}) {
        SCOPED_TRACE(status);
        const std::size_t before = progress_events().size();
        auto path = download(artifact(fmt::format("/answer/{}/build", status)));
        ASSERT_TRUE(path) << path.error();
        EXPECT_EQ(read_file(*path), body_);
        expect_download_reports(events_from(before), body_.size());
        fs::remove(*path);
    }
    // These statuses are not followed. Their empty body is the download and fails at 0 bytes.
    for (int status : {300, 304, 305, 306, 399}) {
        SCOPED_TRACE(status);
        const int before = requests_;
        auto r = download(artifact(fmt::format("/answer/{}/build", status)));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), fmt::format("Download was 0 bytes, expected {}", body_.size()));
        // One request per status, so the Location target was never fetched.
        EXPECT_EQ(requests_, before + 1) << "the target was not asked for";
        EXPECT_EQ(progress_events().back(), (Progress{"verify", 0, 0}));
    }
}

// A server that goes silent is given up once nothing at all has arrived for the stall limit:
// before the head as a failed request, in the body as a download cut short, which leaves what
// arrived. So is one whose head is not complete within the limit, however it keeps the head
// from ending, and one whose trailer lines go on after the body. One that sends the body slowly
// but keeps sending is waited for, however long.
TEST_F(DownloadTest, ASilentServerIsGivenUpAndASlowOneWaitedFor) {
    using Piece = test::ScriptedServer::Piece;
    using test::ScriptedServer;
    using std::chrono::milliseconds;
    // Lowers the stall limit to 1.5 s for this test alone.
    test::ScopedEnv limit("ORVANE_TEST_STALL_MS", "1500");
    const auto head = ScriptedServer::head(body_.size());
    const std::size_t half = body_.size() / 2;
    // Pieces 300 ms apart: about 3 s in all, longer than the limit, while no single gap comes near
    // it. Only silence should count.
    std::vector<Piece> slow{{milliseconds(300), head}};
    for (std::size_t at = 0; at < body_.size(); at += 128 * 1024)
        slow.push_back({milliseconds(300), body_.substr(at, 128 * 1024)});
    auto line_by_line = ScriptedServer::repeated(milliseconds(750), "X-Wait: 1\r\n", 20);
    line_by_line.insert(line_by_line.begin(), Piece{milliseconds(0), "HTTP/1.1 200 OK\r\n"});
    // A complete chunked body and its zero chunk, followed by trailer lines that never end with
    // the closing blank line.
    auto trailers = ScriptedServer::repeated(milliseconds(750), "X-Wait: 1\r\n", 20);
    trailers.insert(trailers.begin(), Piece{milliseconds(0), fmt::format("HTTP/1.1 200 OK\r\nTransfer-Encoding: "
                                                                         "chunked\r\n\r\n{:x}\r\n{}\r\n0\r\n",
                                                                         body_.size(), body_)});
    // An endless script outlasts any client that waits for it to end.
    struct Case {
        std::string name;
        std::vector<Piece> script;
        std::string outcome;
        std::optional<std::string> part;
        bool endless = false;
    };
    // The {} is filled with the case's URL via fmt::runtime below. The other texts carry no
    // placeholder and stay as written.
    const std::string silent = "Download failed: error sending request for url ({}): Nothing arrived for 1500 milliseconds";
    const std::string head_late =
        "Download failed: error sending request for url ({}): The response head was not complete within 1500 milliseconds";
    const std::string cut = "Download interrupted: error decoding response body";
    for (const auto& c : {
             Case{"no answer", {}, silent, std::nullopt},
             Case{"half the body", {{milliseconds(0), head + body_.substr(0, half)}}, cut, body_.substr(0, half)},
             Case{"slow but moving", slow, "", std::nullopt},
             Case{"interim heads without end",
                  ScriptedServer::repeated(milliseconds(375), "HTTP/1.1 102 Processing\r\n\r\n", 40), head_late,
                  std::nullopt, true},
             Case{"one head line at a time", line_by_line, head_late, std::nullopt, true},
             Case{"trailer lines without end", trailers, cut, body_, true},
         }) {
        SCOPED_TRACE(c.name);
        // A clean downloads folder per case, so nothing left from the previous case is reused or
        // counted.
        fs::remove_all(downloads_dir());
        test::ScriptedServer server(c.script, std::chrono::seconds(30));
        auto a = artifact("/build.zip");
        a.url = server.url("/build.zip");
        auto r = download(a);
        // A finished download shows as an empty text when it holds the whole body.
        const std::string outcome = r ? (read_file(*r) == body_ ? "" : "another body") : r.error();
        EXPECT_EQ(outcome, fmt::format(fmt::runtime(c.outcome), a.url));
        if (c.part) {
            // Cases with a part must keep exactly what arrived.
            EXPECT_EQ(read_file(downloads_dir() / "build.zip.part"), *c.part);
        }
        // Zero means the client hung up by itself rather than being released by the server.
        EXPECT_EQ(server.let_go(), 0) << "the server had to end the silence";
        // A finite script must have played to its end once; an endless one never ends.
        EXPECT_EQ(server.played_out(), c.endless ? 0 : 1);
    }
}

TEST_F(DownloadTest, AFailedRenameLeavesTheVerifiedPartFile) {
    // A non-empty directory at the final name makes the rename fail with EISDIR.
    fs::create_directories(downloads_dir() / "build.zip" / "in the way");
    auto r = download(artifact("/build.zip"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Is a directory (os error 21)");
    // The verified .part file stays in place after the failed rename.
    EXPECT_EQ(read_file(downloads_dir() / "build.zip.part"), body_);
}

TEST_F(DownloadTest, TheConsoleReporterPrintsEachPhaseOnce) {
    char* text = nullptr;
    size_t len = 0;
    // An in-memory FILE; text and len are valid only after fclose and must be freed with free.
    std::FILE* out = open_memstream(&text, &len);
    ASSERT_TRUE(download_artifact(app_.client, artifact("/build.zip"), report_progress_to_console(out)));
    std::fclose(out);
    // One line per phase, however many progress steps the download took.
    EXPECT_EQ(std::string(text, len), "download ...\nverify ...\n");
    std::free(text);
}

}  // namespace
}  // namespace orvane
