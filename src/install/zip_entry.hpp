#pragma once
// One ZIP entry's content, read through libzip, with the launcher's error texts.
#include "platform/fs_ops.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <zip.h>

namespace orvane {

struct ZipDiscard {
    void operator()(zip_t* z) const noexcept { zip_discard(z); }
};
using ZipHandle = std::unique_ptr<zip_t, ZipDiscard>;

struct ZipFileClose {
    void operator()(zip_file_t* f) const noexcept { zip_fclose(f); }
};
using ZipEntryReader = std::unique_ptr<zip_file_t, ZipFileClose>;

// Entries are copied through a buffer of this size.
inline constexpr std::size_t ZIP_COPY_BUFFER = 262144;

// "Bad zip: " and the reader's text for an archive or entry it cannot open: the kind
// ("invalid Zip archive", "unsupported Zip archive", "i/o error"), then a description.
std::string bad_zip_text(int code, int sys);
std::string bad_zip_text(const zip_error_t& error);

// The archive over `fd`, which stays the caller's; the error is the "Bad zip: " text.
std::expected<ZipHandle, std::string> open_zip_reader(int fd);

// Opens entry `index` for reading; the error is the "Bad zip: " text.
std::expected<ZipEntryReader, std::string> open_zip_entry(zip_t* zip, zip_uint64_t index);

// Reads the entry's content to its end into `out`, or only checks it when `out` is null.
// The error comes without a lead-in: "Invalid checksum", "corrupt deflate stream",
// "incomplete deflate stream" or the system's text. `stored_crc` is the central
// directory's, when known: libzip checks no sum of an entry without data.
std::expected<void, std::string> copy_zip_entry(zip_file_t* entry, std::optional<std::uint32_t> stored_crc,
                                                platform::OutputFile* out, std::span<char> buffer);

}  // namespace orvane
