/*
 * Turns libzip's error codes into the launcher's user-facing texts and wraps the libzip calls that
 * open an archive and one of its entries. open_zip_reader builds the archive over the caller's
 * descriptor through open_zip_buffered, and open_zip_entry opens one entry of it; both report
 * failures as "Bad zip: " text from bad_zip_text. copy_zip_entry then drains an opened entry
 * through a caller's buffer, either into an output file or only to check it, and reports content
 * failures without the lead-in.
 */
#include "install/zip_entry.hpp"

#include "install/zip_file_source.hpp"
#include "platform/error_text.hpp"

#include <fmt/format.h>
#include <zlib.h>

namespace orvane {
namespace {

// Builds a temporary libzip error from the code and system error only to borrow libzip's message;
// the text is copied into a string before the error is released.
std::string libzip_text(int code, int sys) {
    zip_error_t e;
    zip_error_init_with_code(&e, code);
    e.sys_err = sys;
    std::string text = zip_error_strerror(&e);
    zip_error_fini(&e);
    return text;
}

// For ZIP_ER_ZLIB the system slot holds zlib's own code, so Z_DATA_ERROR means bad compressed
// bytes and any other zlib code is reported as a stream that ended early.
std::string content_error_text(int code, int sys) {
    switch (code) {
    case ZIP_ER_CRC: return "Invalid checksum";
    case ZIP_ER_ZLIB: return sys == Z_DATA_ERROR ? "corrupt deflate stream" : "incomplete deflate stream";
    case ZIP_ER_EOF: return "incomplete deflate stream";
    case ZIP_ER_READ:
    case ZIP_ER_SEEK: return platform::io_error_text(sys);
    default: return libzip_text(code, sys);
    }
}

}  // namespace

// Codes the launcher names itself get fixed texts; open, read and seek failures take the system
// text of `sys`; any other code falls back to libzip's message under the "invalid Zip archive"
// kind.
std::string bad_zip_text(int code, int sys) {
    switch (code) {
    case ZIP_ER_NOZIP: return "Bad zip: invalid Zip archive: Could not find EOCD";
    case ZIP_ER_NOPASSWD:
    case ZIP_ER_WRONGPASSWD:
    case ZIP_ER_ENCRNOTSUPP: return "Bad zip: unsupported Zip archive: Password required to decrypt file";
    case ZIP_ER_COMPNOTSUPP: return "Bad zip: unsupported Zip archive: Compression method not supported";
    case ZIP_ER_OPEN:
    case ZIP_ER_READ:
    case ZIP_ER_SEEK: return fmt::format("Bad zip: i/o error: {}", platform::io_error_text(sys));
    default: return fmt::format("Bad zip: invalid Zip archive: {}", libzip_text(code, sys));
    }
}

std::string bad_zip_text(const zip_error_t& error) { return bad_zip_text(error.zip_err, error.sys_err); }

std::expected<ZipHandle, std::string> open_zip_reader(int fd) {
    zip_error_t error;
    zip_error_init(&error);
    ZipHandle zip(open_zip_buffered(fd, &error));
    // The text must be built while the error is still initialised, before zip_error_fini below.
    std::string text = zip ? std::string() : bad_zip_text(error);
    zip_error_fini(&error);
    if (!zip) return std::unexpected(std::move(text));
    return zip;
}

std::expected<ZipEntryReader, std::string> open_zip_entry(zip_t* zip, zip_uint64_t index) {
    ZipEntryReader entry(zip_fopen_index(zip, index, 0));
    if (!entry) return std::unexpected(bad_zip_text(*zip_get_error(zip)));
    return entry;
}

std::expected<void, std::string> copy_zip_entry(zip_file_t* entry, std::optional<std::uint32_t> stored_crc,
                                                platform::OutputFile* out, std::span<char> buffer) {
    // The byte count lets an empty entry be checked against the stored sum after the loop.
    std::uint64_t total = 0;
    for (;;) {
        const zip_int64_t n = zip_fread(entry, buffer.data(), buffer.size());
        if (n < 0) {
            const zip_error_t* e = zip_file_get_error(entry);
            return std::unexpected(content_error_text(e->zip_err, e->sys_err));
        }
        // A read of zero bytes is the end of the entry's data.
        if (n == 0) break;
        if (out) {
            if (auto done = out->write_all(buffer.first(static_cast<std::size_t>(n))); !done)
                return std::unexpected(done.error());
        }
        total += static_cast<std::uint64_t>(n);
    }
    // No bytes have the sum 0.
    if (total == 0 && stored_crc && *stored_crc != 0) return std::unexpected(content_error_text(ZIP_ER_CRC, 0));
    return {};
}

}  // namespace orvane
