#include "install/download.hpp"

#include "common/path_text.hpp"
#include "common/text.hpp"
#include "install/paths.hpp"
#include "install/sha256.hpp"
#include "platform/archive_path.hpp"
#include "platform/file_read.hpp"
#include "platform/fs_ops.hpp"
#include "platform/kill_point.hpp"

#include <fmt/format.h>

namespace orvane {
namespace {

constexpr std::uint64_t KILL_STEP = 65536;

std::string status_error_text(long status, const std::string& url) {
    const char* kind = status < 500 ? "client error" : "server error";
    return fmt::format("HTTP status {} ({} {}) for url ({})", kind, status, http_reason_phrase(status), url);
}

// What one request leaves behind for the checks after it.
struct Transfer {
    std::optional<platform::OutputFile> part;
    Sha256 sha;
    std::uint64_t done = 0;
    std::uint64_t last_reported = 0;
    std::uint64_t total = 0;
    std::optional<std::uint64_t> announced;
    long error_status = 0;
    bool oversized = false;            // stopped once more than the artifact's size arrived
    std::optional<std::string> error;  // a failure of our own side, already worded
};

// A download an earlier attempt finished: a regular file of the artifact's size and digest
// (no link). Only a file of the right size is worth reading whole.
bool is_finished_download(int dir, const std::string& name, const Artifact& artifact) {
    const auto found = platform::open_regular_file_in(dir, name);
    if (!found || found->size != artifact.size) return false;
    const auto digest = sha256_file_hex(found->file);
    return digest && eq_ignore_ascii_case(*digest, artifact.sha256);
}

}  // namespace

std::optional<std::string> download_file_name(std::string_view file) {
    const auto parts = platform::path_components(file);
    if (parts.empty() || parts.back().kind != platform::PathPart::Normal) return std::nullopt;
    const std::string_view name = parts.back().text;
    // A NUL would cut the name short at the system call.
    if (name.find('\0') != std::string_view::npos) return std::nullopt;
    return std::string(name);
}

std::expected<std::filesystem::path, std::string> download_artifact(const HttpClient& client, const Artifact& artifact,
                                                                   const ProgressCallback& reporter) {
    const auto folder = downloads_dir();
    // Everything below happens inside this folder, never through a link: downloads moved
    // elsewhere by a link would have the launcher write, and later empty, someone else's folder.
    const auto opened = platform::open_own_folder(folder);
    if (!opened) return std::unexpected(fmt::format("Couldn't create {}: {}", path_display(folder), opened.error()));
    const int dir = opened->fd;
    const auto name = download_file_name(artifact.file);
    if (!name) return std::unexpected(std::string("The release names no file"));
    const auto destination = folder / *name;

    if (is_finished_download(dir, *name, artifact)) {
        reporter(Progress{"download", artifact.size, artifact.size});
        return destination;
    }

    const std::string part_name = *name + ".part";
    const auto part_path = folder / part_name;
    Transfer t;
    HttpHandlers handlers;
    handlers.on_content_length = [&](std::uint64_t length) { t.announced = length; };
    handlers.on_head = [&](long status) {
        if (status >= 400 && status <= 599) {
            t.error_status = status;
            return false;
        }
        t.total = t.announced.value_or(artifact.size);
        // A link planted at the ".part" path is replaced, never written through.
        auto file = platform::OutputFile::create_replacing(dir, part_name);
        if (!file) {
            t.error = fmt::format("Couldn't write {}: {}", path_display(part_path), file.error());
            return false;
        }
        t.part.emplace(std::move(*file));
        platform::kill_point("download.part-created");
        return true;
    };
    handlers.on_body = [&](std::span<const char> chunk) {
        if (!t.part) {
            t.error = "Download interrupted: error decoding response body";
            return false;
        }
        // An endless body must not fill the disk: past the artifact's size the outcome is known.
        // The body ends here, and what arrived is reported as at the end of any body.
        if (chunk.size() > artifact.size - t.done) {
            t.done += chunk.size();
            t.oversized = true;
            t.last_reported = t.done;
            reporter(Progress{"download", t.done, t.total});
            return false;
        }
        if (auto written = t.part->write_all(chunk); !written) {
            t.error = fmt::format("Couldn't write the download: {}", written.error());
            return false;
        }
        t.sha.update(chunk);
        // One crossing per 64 KiB received, whatever the chunk sizes.
        for (auto k = t.done / KILL_STEP + 1; k <= (t.done + chunk.size()) / KILL_STEP; ++k)
            platform::kill_point("download.bytes");
        t.done += chunk.size();
        if (t.done - t.last_reported >= PROGRESS_STEP || t.done == t.total) {
            t.last_reported = t.done;
            reporter(Progress{"download", t.done, t.total});
        }
        return true;
    };

    auto result = client.get(artifact.url, {}, handlers);
    if (t.error) return std::unexpected(*t.error);
    if (!result && !t.oversized) {
        if (result.error().kind == HttpFailure::NoResponse)
            return std::unexpected(fmt::format("Download failed: {}", result.error().text));
        return std::unexpected(std::string("Download interrupted: error decoding response body"));
    }
    if (t.error_status) return std::unexpected(fmt::format("Download failed: {}", status_error_text(t.error_status, artifact.url)));

    // A response whose head arrived but which stopped before on_head is impossible with
    // libcurl; the check keeps an empty body from going unnoticed all the same.
    if (!t.part) return std::unexpected(std::string("Download interrupted: error decoding response body"));
    (void)t.part->close();
    t.part.reset();
    platform::kill_point("download.received");
    reporter(Progress{"verify", t.done, t.total});

    if (t.done != artifact.size) {
        (void)platform::remove_file_in(dir, part_name);
        return std::unexpected(fmt::format("Download was {} bytes, expected {}", t.done, artifact.size));
    }
    if (!eq_ignore_ascii_case(t.sha.finish_hex(), artifact.sha256)) {
        (void)platform::remove_file_in(dir, part_name);
        return std::unexpected(std::string("Download is corrupt (checksum mismatch). Try again."));
    }
    platform::kill_point("download.verified");
    if (auto renamed = platform::rename_in(dir, part_name, *name); !renamed) return std::unexpected(renamed.error());
    platform::kill_point("download.renamed");
    return destination;
}

}  // namespace orvane
