#include "platform/file_io.hpp"

#include "platform/error_text.hpp"
#include "platform/file_read.hpp"
#include "platform/fs_ops.hpp"

namespace orvane {

std::expected<std::string, std::string> read_whole_file(const std::filesystem::path& path, std::size_t max_bytes) {
    auto bytes = platform::read_file_or_errno(path, max_bytes);
    if (!bytes) return std::unexpected(platform::io_error_text(bytes.error()));
    return std::move(*bytes);
}

std::expected<void, std::string> write_whole_file(const std::filesystem::path& path, std::string_view bytes) {
    // A link planted at the path is removed, never written through.
    auto file = platform::OutputFile::create_replacing(path, 0644);
    if (!file) return std::unexpected(file.error());
    if (auto written = file->write_all(bytes); !written) return written;
    // The rename that follows must never expose a file whose bytes are not on the disk yet.
    return file->sync();
}

}  // namespace orvane
