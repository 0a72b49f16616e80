#pragma once
// What the update tests share: builds packed by the real tools, and a release server that
// offers one of them.
#include "install/sha256.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <string>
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

// What `--update` says when the game still uses the build: the swap is refused.
inline constexpr const char* UPDATE_REFUSED_GAME_RUNS =
    "error: Couldn't replace the old build (is the game still running?): Device or resource busy (os error 16)\n";

}  // namespace orvane::test
