#include "install/unpack_zip.hpp"

#include "common/unique_fd.hpp"
#include "install/entry_path.hpp"
#include "install/zip_file_source.hpp"
#include "install/zip_names.hpp"
#include "platform/archive_path.hpp"
#include "platform/error_text.hpp"
#include "platform/folder_tree.hpp"
#include "platform/fs_ops.hpp"
#include "platform/kill_point.hpp"

#include <cerrno>
#include <fcntl.h>
#include <fmt/format.h>
#include <memory>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

namespace orvane {
namespace {

constexpr std::size_t COPY_BUFFER = 262144;

struct ZipDiscard {
    void operator()(zip_t* z) const noexcept { zip_discard(z); }
};
struct ZipFileClose {
    void operator()(zip_file_t* f) const noexcept { zip_fclose(f); }
};
std::string libzip_text(int code, int sys) {
    zip_error_t e;
    zip_error_init_with_code(&e, code);
    e.sys_err = sys;
    std::string text = zip_error_strerror(&e);
    zip_error_fini(&e);
    return text;
}

// The reader's texts for an archive or entry it cannot open: kind, then description.
std::string open_error_text(int code, int sys) {
    switch (code) {
    case ZIP_ER_NOZIP: return "invalid Zip archive: Could not find EOCD";
    case ZIP_ER_NOPASSWD:
    case ZIP_ER_WRONGPASSWD:
    case ZIP_ER_ENCRNOTSUPP: return "unsupported Zip archive: Password required to decrypt file";
    case ZIP_ER_COMPNOTSUPP: return "unsupported Zip archive: Compression method not supported";
    case ZIP_ER_OPEN:
    case ZIP_ER_READ:
    case ZIP_ER_SEEK: return fmt::format("i/o error: {}", platform::io_error_text(sys));
    default: return fmt::format("invalid Zip archive: {}", libzip_text(code, sys));
    }
}

// Errors met while reading an entry's content come without the "Bad zip" lead-in.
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

std::unexpected<std::string> bad_zip(const std::string& text) { return std::unexpected("Bad zip: " + text); }

// What libzip reports as the raw name: NULs turned to blanks, or the Unicode path field.
bool same_entry(const ZipNameRecord& ours, const char* libzip_raw) {
    std::string raw = ours.raw;
    for (char& c : raw)
        if (c == '\0') c = ' ';
    return libzip_raw && (raw == libzip_raw || ours.name == libzip_raw);
}

}  // namespace

std::expected<void, std::string> extract_zip_archive(const std::filesystem::path& archive,
                                                     const std::filesystem::path& target) {
    // One descriptor serves libzip and the name reader; both read with pread.
    UniqueFd names_fd{::open(archive.c_str(), O_RDONLY | O_CLOEXEC)};
    if (names_fd.fd < 0) return std::unexpected(platform::io_error_text(errno));
    zip_error_t open_error;
    zip_error_init(&open_error);
    std::unique_ptr<zip_t, ZipDiscard> zip(open_zip_buffered(names_fd.fd, &open_error));
    if (!zip) {
        const auto text = open_error_text(zip_error_code_zip(&open_error), zip_error_code_system(&open_error));
        zip_error_fini(&open_error);
        return bad_zip(text);
    }
    const zip_int64_t count = zip_get_num_entries(zip.get(), 0);
    auto names = ZipNameReader::open(names_fd.fd);
    if (!names) return bad_zip(names.error());
    if (count < 0 || names->count() != static_cast<std::uint64_t>(count))
        return bad_zip("invalid Zip archive: the entry count does not match the central directory");

    auto tree = platform::FolderTree::open(target);
    if (!tree) return std::unexpected(tree.error());
    std::unique_ptr<char[]> buffer(new char[COPY_BUFFER]);
    for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
        auto record = names->next();
        if (!record) return bad_zip(record.error());
        if (!same_entry(*record, zip_get_name(zip.get(), i, ZIP_FL_ENC_RAW)))
            return bad_zip("invalid Zip archive: the central directory cannot be read consistently");

        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(zip.get(), i, 0, &st) != 0) {
            const zip_error_t* e = zip_get_error(zip.get());
            return bad_zip(open_error_text(e->zip_err, e->sys_err));
        }
        if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
            return bad_zip(open_error_text(ZIP_ER_NOPASSWD, 0));
        // libzip reads more methods than the launcher accepts.
        if ((st.valid & ZIP_STAT_COMP_METHOD) && st.comp_method != ZIP_CM_STORE && st.comp_method != ZIP_CM_DEFLATE)
            return bad_zip(open_error_text(ZIP_ER_COMPNOTSUPP, 0));
        std::unique_ptr<zip_file_t, ZipFileClose> entry(zip_fopen_index(zip.get(), i, 0));
        if (!entry) {
            const zip_error_t* e = zip_get_error(zip.get());
            return bad_zip(open_error_text(e->zip_err, e->sys_err));
        }

        const auto relative = safe_entry_path(record->name);
        if (!relative) continue;
        if (!record->name.empty() && platform::is_path_separator(record->name.back())) {
            if (auto made = tree->make_folder(*relative); !made) return std::unexpected(made.error());
            platform::kill_point("unpack.entry");
            continue;
        }
        // Nothing already there is written through: a link is replaced, not followed.
        auto file = tree->create_file(*relative);
        if (!file) return std::unexpected(file.error());
        std::uint64_t written = 0;
        for (;;) {
            const zip_int64_t n = zip_fread(entry.get(), buffer.get(), COPY_BUFFER);
            if (n < 0) {
                const zip_error_t* e = zip_file_get_error(entry.get());
                return std::unexpected(content_error_text(e->zip_err, e->sys_err));
            }
            if (n == 0) break;
            if (auto done = file->write_all(std::span<const char>(buffer.get(), static_cast<std::size_t>(n))); !done)
                return std::unexpected(done.error());
            written += static_cast<std::uint64_t>(n);
        }
        // libzip checks no sum of an entry without data, but no bytes have the sum 0.
        if (written == 0 && (st.valid & ZIP_STAT_CRC) && st.crc != 0)
            return std::unexpected(content_error_text(ZIP_ER_CRC, 0));
        if (auto closed = file->close(); !closed) return std::unexpected(closed.error());
        platform::kill_point("unpack.entry");
    }
    return {};
}

}  // namespace orvane
