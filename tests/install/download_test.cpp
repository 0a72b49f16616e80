// download_artifact against a real HTTP server on 127.0.0.1.
#include "fake_app_handle.hpp"
#include "install/download.hpp"
#include "install/paths.hpp"
#include "install/sha256.hpp"
#include "test_support.hpp"

#include <atomic>
#include <filesystem>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

namespace orvane {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

std::string pattern(std::size_t n) {
    std::string s(n, '\0');
    std::uint32_t x = 12345;
    for (auto& c : s) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 24);
    }
    return s;
}

std::string digest_of(const std::string& bytes) {
    Sha256 sha;
    sha.update(bytes);
    return sha.finish_hex();
}

class DownloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        body_ = pattern(1024 * 1024 + 123);
        auto& s = server_.server();
        s.Get("/build.zip", [this](const httplib::Request&, httplib::Response& res) {
            ++requests_;
            res.set_content(body_, "application/zip");
        });
        // No Content-Length: chunked transfer encoding.
        s.Get("/chunked.zip", [this](const httplib::Request&, httplib::Response& res) {
            ++requests_;
            res.set_chunked_content_provider("application/zip", [this](size_t offset, httplib::DataSink& sink) {
                if (offset >= body_.size()) {
                    sink.done();
                    return true;
                }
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
                                         if (offset >= body_.size() / 2) return false;
                                         sink.write(body_.data() + offset, body_.size() / 2);
                                         return true;
                                     });
        });
        s.Get("/missing.zip", [this](const httplib::Request&, httplib::Response& res) {
            ++requests_;
            res.status = 404;
            res.set_content("gone", "text/plain");
        });
        server_.start();
    }

    Artifact artifact(const std::string& path, std::string file = "build.zip") {
        return Artifact{std::move(file), server_.url(path), body_.size(), digest_of(body_)};
    }

    std::vector<Progress> progress_events() {
        std::vector<Progress> out;
        for (const auto& [name, payload] : handle_.events()) {
            EXPECT_EQ(name, "progress");
            auto j = nlohmann::json::parse(payload);
            out.push_back({j["phase"].get<std::string>(), j["done"].get<std::uint64_t>(), j["total"].get<std::uint64_t>()});
        }
        return out;
    }

    std::expected<fs::path, std::string> download(const Artifact& a) {
        ProgressReporter reporter = WindowReporter{&handle_};
        return download_artifact(app_.client, a, reporter);
    }

    test::TempDir home_;
    test::ScopedEnv env_{"ORVANE_HOME", home_.path().string()};
    test::LocalServer server_;
    std::string body_;
    std::atomic<int> requests_{0};
    App app_{*HttpClient::build(), false};
    test::FakeAppHandle handle_{app_};
};

// Reports: "download" at least every PROGRESS_STEP and at the total, then one "verify".
void expect_download_reports(const std::vector<Progress>& events, std::uint64_t total) {
    ASSERT_GE(events.size(), 2u);
    std::uint64_t last = 0;
    for (std::size_t i = 0; i + 1 < events.size(); ++i) {
        EXPECT_EQ(events[i].phase, "download");
        EXPECT_EQ(events[i].total, total);
        EXPECT_TRUE(events[i].done - last >= PROGRESS_STEP || events[i].done == total) << events[i].done;
        last = events[i].done;
    }
    EXPECT_EQ(events[events.size() - 2].done, total);
    EXPECT_EQ(events.back(), (Progress{"verify", total, total}));
}

TEST_F(DownloadTest, FetchesVerifiesAndRenames) {
    auto path = download(artifact("/build.zip"));
    ASSERT_TRUE(path) << path.error();
    EXPECT_EQ(*path, downloads_dir() / "build.zip");
    EXPECT_EQ(read_file(*path), body_);
    EXPECT_FALSE(fs::exists(downloads_dir() / "build.zip.part"));
    expect_download_reports(progress_events(), body_.size());
}

TEST_F(DownloadTest, WithoutAnnouncedLengthReportsAgainstTheArtifactSize) {
    auto path = download(artifact("/chunked.zip"));
    ASSERT_TRUE(path) << path.error();
    expect_download_reports(progress_events(), body_.size());
}

TEST_F(DownloadTest, AnUpperCaseDigestMatches) {
    auto a = artifact("/build.zip");
    for (auto& c : a.sha256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    ASSERT_TRUE(download(a));
}

TEST_F(DownloadTest, AFinishedFileWithTheRightDigestIsReusedWithoutARequest) {
    write_file(downloads_dir() / "build.zip", body_);
    auto a = artifact("/build.zip");
    for (auto& c : a.sha256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    auto path = download(a);
    ASSERT_TRUE(path) << path.error();
    EXPECT_EQ(requests_, 0);
    EXPECT_EQ(progress_events(), (std::vector<Progress>{{"download", body_.size(), body_.size()}}));
}

TEST_F(DownloadTest, AFileWithAnotherDigestIsDownloadedAgainAndReplaced) {
    write_file(downloads_dir() / "build.zip", "stale");
    auto path = download(artifact("/build.zip"));
    ASSERT_TRUE(path) << path.error();
    EXPECT_EQ(requests_, 1);
    EXPECT_EQ(read_file(*path), body_);
}

TEST_F(DownloadTest, ALeftoverPartFileIsStartedAgain) {
    write_file(downloads_dir() / "build.zip.part", std::string(5'000'000, 'x'));
    auto path = download(artifact("/build.zip"));
    ASSERT_TRUE(path) << path.error();
    EXPECT_EQ(read_file(*path), body_);
}

TEST_F(DownloadTest, TheFileNameIsTheLastComponentOfFile) {
    auto path = download(artifact("/build.zip", "builds\\1.0/build.zip"));
    ASSERT_TRUE(path) << path.error();
    EXPECT_EQ(*path, downloads_dir() / "build.zip");
}

TEST(DownloadFileName, TakesOnlyAPlainLastComponent) {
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
    const std::uint64_t n = body_.size();
    const std::vector<Case> cases = {
        {n - 1, digest_of(body_), fmt::format("Download was {} bytes, expected {}", n, n - 1)},
        {n + 1, digest_of(body_), fmt::format("Download was {} bytes, expected {}", n, n + 1)},
        // The size is checked first: a wrong size and a wrong digest name the size.
        {n + 1, std::string(64, '0'), fmt::format("Download was {} bytes, expected {}", n, n + 1)},
        {n, std::string(64, '0'), "Download is corrupt (checksum mismatch). Try again."},
    };
    for (const auto& c : cases) {
        auto a = artifact("/build.zip");
        a.size = c.size;
        a.sha256 = c.sha;
        auto r = download(a);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), c.message);
        EXPECT_FALSE(fs::exists(downloads_dir() / "build.zip.part"));
        EXPECT_FALSE(fs::exists(downloads_dir() / "build.zip"));
        auto events = progress_events();
        ASSERT_FALSE(events.empty());
        // The reports run against the length the server announced.
        EXPECT_EQ(events.back(), (Progress{"verify", n, n}));
    }
}

TEST_F(DownloadTest, A404FailsWithoutCreatingThePartFile) {
    write_file(downloads_dir() / "build.zip", "older file stays");
    auto r = download(artifact("/missing.zip"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(),
              fmt::format("Download failed: HTTP status client error (404 Not Found) for url ({})", server_.url("/missing.zip")));
    EXPECT_FALSE(fs::exists(downloads_dir() / "build.zip.part"));
    EXPECT_EQ(read_file(downloads_dir() / "build.zip"), "older file stays");
    EXPECT_TRUE(progress_events().empty());
}

TEST_F(DownloadTest, AnUnreachableServerFails) {
    auto a = artifact("/build.zip");
    a.url = "http://127.0.0.1:1/build.zip";
    auto r = download(a);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("Download failed: error sending request for url (http://127.0.0.1:1/build.zip)"))
        << r.error();
}

TEST_F(DownloadTest, ABodyCutShortLeavesThePartFileWithWhatArrived) {
    auto r = download(artifact("/cut.zip"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Download interrupted: error decoding response body");
    EXPECT_EQ(read_file(downloads_dir() / "build.zip.part"), body_.substr(0, body_.size() / 2));
    EXPECT_FALSE(fs::exists(downloads_dir() / "build.zip"));
    // The next attempt starts from zero.
    auto again = download(artifact("/build.zip"));
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(read_file(*again), body_);
}

TEST_F(DownloadTest, TheDownloadsFolderCannotBeCreated) {
    write_file(home_ / "downloads", "a file in the folder's place");
    auto r = download(artifact("/build.zip"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), fmt::format("Couldn't create {}: File exists (os error 17)", (home_ / "downloads").string()));
    EXPECT_EQ(requests_, 0);
}

TEST_F(DownloadTest, ThePartFileCannotBeCreated) {
    fs::create_directories(downloads_dir() / "build.zip.part");
    auto r = download(artifact("/build.zip"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), fmt::format("Couldn't write {}: Is a directory (os error 21)",
                                     (downloads_dir() / "build.zip.part").string()));
}

TEST_F(DownloadTest, AChunkThatCannotBeWritten) {
    fs::create_directories(downloads_dir());
    fs::create_symlink("/dev/full", downloads_dir() / "build.zip.part");
    auto r = download(artifact("/build.zip"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Couldn't write the download: No space left on device (os error 28)");
    EXPECT_FALSE(fs::exists(downloads_dir() / "build.zip"));
}

TEST_F(DownloadTest, AFailedRenameLeavesTheVerifiedPartFile) {
    fs::create_directories(downloads_dir() / "build.zip" / "in the way");
    auto r = download(artifact("/build.zip"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Is a directory (os error 21)");
    EXPECT_EQ(read_file(downloads_dir() / "build.zip.part"), body_);
}

TEST_F(DownloadTest, TheConsoleReporterPrintsEachPhaseOnce) {
    char* text = nullptr;
    size_t len = 0;
    std::FILE* out = open_memstream(&text, &len);
    ProgressReporter reporter = ConsoleReporter{{}, out};
    ASSERT_TRUE(download_artifact(app_.client, artifact("/build.zip"), reporter));
    std::fclose(out);
    EXPECT_EQ(std::string(text, len), "download ...\nverify ...\n");
    std::free(text);
}

}  // namespace
}  // namespace orvane
