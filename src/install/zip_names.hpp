#pragma once
// Entry names straight from a ZIP archive's central directory. libzip turns a NUL in a
// name into a blank and guesses encodings; the launcher needs the name as stored: a NUL
// must make the entry skipped, and the UTF-8 flag alone decides between UTF-8 and
// code page 437.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "common/crc32.hpp"

namespace orvane {

struct ZipNameRecord {
    std::string raw;            // the stored bytes
    std::uint16_t flags = 0;    // general-purpose flags
    std::string name;           // the name as text (UTF-8)
};

// Reads the central directory's records one after the other, never the whole directory.
class ZipNameReader {
public:
    // fd stays owned by the caller.
    static std::expected<ZipNameReader, std::string> open(int fd);
    std::uint64_t count() const { return count_; }
    // The next record; the error is a ZIP reader's text ("invalid Zip archive: ...").
    std::expected<ZipNameRecord, std::string> next();

private:
    bool fill(std::size_t need);
    int fd_ = -1;
    std::uint64_t count_ = 0;
    std::uint64_t pos_ = 0;  // file offset of buf_[0]
    std::string buf_;
    std::size_t used_ = 0;   // bytes of buf_ already consumed
};

std::string cp437_to_utf8(std::string_view raw);

}  // namespace orvane
