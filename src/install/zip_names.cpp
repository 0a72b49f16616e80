/*
 * Reads a ZIP archive's central directory straight from the file, one record at a time, to give
 * each entry's stored name and its text form. open finds the end record by scanning the file's
 * tail backwards, follows the ZIP64 locator when the count or offset field is saturated, and
 * leaves the reader at the directory's first record. next then pulls each record through fill,
 * which keeps a window of at least 64 KiB over the directory, decodes the name by the UTF-8 flag
 * or as code page 437, and lets a Unicode path extra field replace it once the field's sum of the
 * raw name matches.
 */
#include "install/zip_names.hpp"

#include "common/utf8.hpp"

#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {
namespace {

constexpr std::uint32_t EOCD_SIG = 0x06054b50;
constexpr std::uint32_t ZIP64_LOCATOR_SIG = 0x07064b50;
constexpr std::uint32_t ZIP64_EOCD_SIG = 0x06064b50;
constexpr std::uint32_t CENTRAL_SIG = 0x02014b50;
constexpr std::uint16_t UNICODE_PATH_TAG = 0x7075;
constexpr std::uint16_t UTF8_FLAG = 1u << 11;

// Reads little-endian values from unaligned bytes; each byte goes through unsigned char so a set
// high bit does not sign-extend into the result.
std::uint16_t le16(const char* p) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(p[0]) | static_cast<unsigned char>(p[1]) << 8);
}
std::uint32_t le32(const char* p) { return le16(p) | static_cast<std::uint32_t>(le16(p + 2)) << 16; }
std::uint64_t le64(const char* p) { return le32(p) | static_cast<std::uint64_t>(le32(p + 4)) << 32; }

// Reads exactly len bytes, looping over short reads and retrying EINTR; an error or end of file
// before len bytes gives false.
bool pread_all(int fd, char* out, std::size_t len, std::uint64_t offset) {
    while (len > 0) {
        const ssize_t n = ::pread(fd, out, len, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        out += n;
        len -= static_cast<std::size_t>(n);
        offset += static_cast<std::uint64_t>(n);
    }
    return true;
}

std::unexpected<std::string> unreadable() {
    return std::unexpected(std::string("invalid Zip archive: Could not read the central directory"));
}
std::unexpected<std::string> no_end_record() {
    return std::unexpected(std::string("invalid Zip archive: Could not find EOCD"));
}

// Code page 437, 0x80 to 0xFF; the lower half is ASCII.
constexpr std::array<char16_t, 128> CP437_HIGH = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Encodes a code point of at most 16 bits as one to three UTF-8 bytes; e.g. 0xE9 is below 0x800
// and becomes 0xC3 0xA9.
void append_utf8(std::string& out, char16_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

// Bytes below 0x80 are copied as they are; each higher byte is looked up in CP437_HIGH at b -
// 0x80, so the output can outgrow the reserve.
std::string cp437_to_utf8(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    for (char c : raw) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80) out += c;
        else append_utf8(out, CP437_HIGH[b - 0x80]);
    }
    return out;
}

std::expected<ZipNameReader, std::string> ZipNameReader::open(int fd) {
    struct stat st{};
    if (::fstat(fd, &st) != 0) return unreadable();
    const auto size = static_cast<std::uint64_t>(st.st_size);
    // The end record is 22 bytes plus a comment of at most 65,535.
    const std::uint64_t tail_len = std::min<std::uint64_t>(size, 22 + 65535);
    std::string tail(tail_len, '\0');
    // A file shorter than one end record cannot hold one.
    if (tail_len < 22) return no_end_record();
    if (!pread_all(fd, tail.data(), tail_len, size - tail_len)) return unreadable();
    std::optional<std::size_t> found;
    // Scans from the last offset where a 22-byte record fits back towards the start; the match
    // nearest the end is kept as a fallback, and the scan stops at the first match whose comment
    // length reaches the end. E.g. for a 1,000-byte file the tail is the whole file and the scan
    // starts at 978.
    for (std::size_t i = tail_len - 22 + 1; i-- > 0;) {
        if (le32(&tail[i]) != EOCD_SIG) continue;
        if (!found) found = i;
        // Prefer the record whose comment reaches exactly to the end of the file.
        if (i + 22 + le16(&tail[i + 20]) == tail_len) {
            found = i;
            break;
        }
    }
    if (!found) return no_end_record();
    const char* e = &tail[*found];
    std::uint64_t count = le16(e + 10);
    std::uint64_t offset = le32(e + 16);
    const std::uint64_t eocd_pos = size - tail_len + *found;
    // A saturated count or offset sends the reader to the ZIP64 end record through the 20-byte
    // locator just before the end record; when no locator is there, the saturated values are used
    // as read.
    if ((count == 0xFFFF || offset == 0xFFFFFFFFu) && eocd_pos >= 20) {
        char loc[20];
        if (pread_all(fd, loc, sizeof loc, eocd_pos - 20) && le32(loc) == ZIP64_LOCATOR_SIG) {
            char rec[56];
            // With a locator present, an unreadable ZIP64 record or one with the wrong signature
            // fails the open instead of falling back.
            if (!pread_all(fd, rec, sizeof rec, le64(loc + 8)) || le32(rec) != ZIP64_EOCD_SIG) return unreadable();
            count = le64(rec + 32);
            offset = le64(rec + 48);
        }
    }
    ZipNameReader r;
    r.fd_ = fd;
    r.count_ = count;
    r.pos_ = offset;
    return r;
}

// Makes at least need unread bytes available at buf_[used_]: drops the consumed prefix, advances
// pos_ by it, and reads on to max(need, 65536) bytes. E.g. with 100 bytes left and need 300, those
// 100 move to the front and reading continues at pos_ + 100. False only when the file ends before
// need bytes.
bool ZipNameReader::fill(std::size_t need) {
    if (buf_.size() - used_ >= need) return true;
    pos_ += used_;
    buf_.erase(0, used_);
    used_ = 0;
    const std::size_t have = buf_.size();
    const std::size_t want = std::max<std::size_t>(need, 65536);
    buf_.resize(want);
    std::size_t got = have;
    while (got < want) {
        const ssize_t n = ::pread(fd_, buf_.data() + got, want - got, static_cast<off_t>(pos_ + got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    buf_.resize(got);
    return got >= need;
}

std::expected<ZipNameRecord, std::string> ZipNameReader::next() {
    // Each record starts with a 46-byte fixed header whose three lengths decide how much more must
    // be read.
    if (!fill(46)) return unreadable();
    const char* h = buf_.data() + used_;
    if (le32(h) != CENTRAL_SIG) return unreadable();
    ZipNameRecord rec;
    rec.flags = le16(h + 8);
    const std::size_t name_len = le16(h + 28), extra_len = le16(h + 30), comment_len = le16(h + 32);
    const std::size_t total = 46 + name_len + extra_len + comment_len;
    if (!fill(total)) return unreadable();
    // The second fill may have moved buf_'s storage, so the pointer is taken again.
    h = buf_.data() + used_;
    rec.raw.assign(h + 46, name_len);
    std::string_view extra(h + 46 + name_len, extra_len);
    used_ += total;

    if (rec.flags & UTF8_FLAG) rec.name = lossy_utf8(rec.raw);
    else rec.name = cp437_to_utf8(rec.raw);
    // Walks the extra field block by block, each a tag and a length; a block whose length runs
    // past the field ends the walk without an error.
    while (extra.size() >= 4) {
        const std::uint16_t tag = le16(extra.data());
        const std::size_t len = le16(extra.data() + 2);
        if (len > extra.size() - 4) break;
        const std::string_view body = extra.substr(4, len);
        // Only a field whose first byte is 1 is used; the next four bytes must equal the CRC-32 of
        // the raw name, otherwise the whole record fails, and on a match the rest of the field
        // becomes the name.
        if (tag == UNICODE_PATH_TAG && body.size() >= 5 && body[0] == 1) {
            if (le32(body.data() + 1) != crc32_of(rec.raw))
                return std::unexpected(std::string("invalid Zip archive: CRC32 checksum failed on Unicode extra field"));
            rec.name = lossy_utf8(body.substr(5));
        }
        extra.remove_prefix(4 + len);
    }
    return rec;
}

}  // namespace orvane
