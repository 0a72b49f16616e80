#pragma once
// What the update tests share: builds packed by the real tools, and a release server that
// offers one of them.
#include "install/sha256.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvane::test {

// Runs an archiver (zip, tar) in `dir`; the test fails when it does.
inline void pack(const std::filesystem::path& dir, const std::vector<std::string>& argv) {
    const auto r = run_program(argv, {}, dir);
    ASSERT_EQ(r.exit_code, 0) << r.err;
}

// The feed's answer offering one build for windows-x86_64.
inline std::string release_manifest(const std::string& version, const std::string& file, const std::string& url,
                                    std::uint64_t size, const std::string& sha256) {
    const nlohmann::json artifact = {{"file", file}, {"url", url}, {"size", size}, {"sha256", sha256}};
    return nlohmann::json{{"version", version}, {"game", {{"windows-x86_64", artifact}}}}.dump();
}

// The same for an archive on disk, with its real size and digest.
inline std::string release_manifest(const std::string& version, const std::string& file, const std::string& url,
                                    const std::filesystem::path& archive) {
    return release_manifest(version, file, url, std::filesystem::file_size(archive), *sha256_file_hex(archive));
}

// The feed answers `manifest` as it is at each request; /files/NAME the file NAME of `folder`.
inline void serve_release(httplib::Server& server, const std::string& manifest, const std::filesystem::path& folder) {
    server.Get("/api/releases/latest", [&manifest](const httplib::Request&, httplib::Response& res) {
        res.set_content(manifest, "application/json");
    });
    server.Get(R"(/files/(.+))", [folder](const httplib::Request& req, httplib::Response& res) {
        res.set_content(read_file(folder / req.matches[1].str()), "application/octet-stream");
    });
}

// A release server on 127.0.0.1 serving a folder of builds: the feed answers the manifest last
// published (nothing before), /files/NAME the file NAME of the folder.
class ReleaseServer {
public:
    explicit ReleaseServer(std::filesystem::path folder) : folder_(std::move(folder)) {
        std::filesystem::create_directories(folder_);
        serve_release(server_.server(), manifest_, folder_);
        server_.start();
    }
    ReleaseServer(const ReleaseServer&) = delete;
    ReleaseServer& operator=(const ReleaseServer&) = delete;

    // Packs the folder `build` into the served file `archive` with the real zip or tar, as the
    // archive's name says.
    void pack(const std::filesystem::path& build, const std::string& archive) const {
        const auto to = (folder_ / archive).string();
        if (archive.ends_with(".zip")) test::pack(build, {"zip", "-q", "-r", to, "."});
        else if (archive.ends_with(".tar.gz")) test::pack(build, {"tar", "-czf", to, "."});
        else FAIL() << "no packer for " << archive;
    }
    // The feed offers the served file `archive` as `version`, with its real size and digest,
    // named `file` in the manifest (the archive's own name when empty).
    void publish(const std::string& version, const std::string& archive, const std::string& file = {}) {
        manifest_ = release_manifest(version, file.empty() ? archive : file, server_.url("/files/" + archive),
                                     folder_ / archive);
    }
    // Packs `build` into `archive` and offers it as `version`.
    void publish_build(const std::filesystem::path& build, const std::string& version, const std::string& archive) {
        pack(build, archive);
        if (!testing::Test::HasFatalFailure()) publish(version, archive);
    }
    // The feed answers `manifest` word for word, say one that points elsewhere.
    void set_manifest(std::string manifest) { manifest_ = std::move(manifest); }

    std::string feed_url() const { return server_.url("/api/releases/latest"); }
    // The environment of a launcher with the data folder `home` and this feed.
    std::map<std::string, std::optional<std::string>> env(const std::filesystem::path& home) const {
        return {{"ORVANE_HOME", home.string()}, {"ORV_RELEASE_FEED", feed_url()}};
    }

private:
    std::filesystem::path folder_;
    std::string manifest_;
    LocalServer server_;  // last: stopped before the manifest its feed reads
};

// What `--update` says when the game still uses the build: the swap is refused.
inline constexpr const char* UPDATE_REFUSED_GAME_RUNS =
    "error: Couldn't replace the old build (is the game still running?): Device or resource busy (os error 16)\n";

}  // namespace orvane::test
