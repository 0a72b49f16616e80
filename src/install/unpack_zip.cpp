#include "install/unpack_zip.hpp"

#include "common/unique_fd.hpp"
#include "install/entry_path.hpp"
#include "install/zip_entry.hpp"
#include "install/zip_names.hpp"
#include "install/zip_workers.hpp"
#include "platform/archive_path.hpp"
#include "platform/error_text.hpp"
#include "platform/folder_tree.hpp"
#include "platform/fs_ops.hpp"
#include "platform/kill_point.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <zip.h>

namespace orvane {
namespace {

// Each worker's libzip handle holds the whole central directory, about 600 bytes an entry
// with its name; together the handles stay within this, for the launcher's peak memory.
constexpr std::uint64_t WORKER_HANDLES_BUDGET = 32u << 20;
constexpr std::uint64_t HANDLE_BYTES_PER_ENTRY = 600;

using Step = std::expected<void, std::string>;

// What libzip reports as the raw name: NULs turned to blanks, or the Unicode path field.
bool same_entry(const ZipNameRecord& ours, const char* libzip_raw) {
    std::string raw = ours.raw;
    for (char& c : raw)
        if (c == '\0') c = ' ';
    return libzip_raw && (raw == libzip_raw || ours.name == libzip_raw);
}

// The pass over the central directory, in entry order, with every rule of the unpacking.
// Writing inline, each file gets its content at once; otherwise it is made empty and left
// as a job for the workers.
class ZipPlanner {
public:
    ZipPlanner(zip_t* zip, ZipNameReader& names, platform::FolderTree& tree, bool inline_writes)
        : zip_(zip), names_(names), tree_(tree), inline_(inline_writes) {
        if (inline_) buffer_.reset(new char[ZIP_COPY_BUFFER]);
    }

    Step entry(zip_uint64_t i);
    std::vector<ZipFileJob> take_jobs() { return std::move(jobs_); }

private:
    Step file(zip_uint64_t i, const std::filesystem::path& relative, const zip_stat_t& st, ZipEntryReader entry);

    zip_t* zip_;
    ZipNameReader& names_;
    platform::FolderTree& tree_;
    bool inline_;
    std::unique_ptr<char[]> buffer_;
    std::vector<ZipFileJob> jobs_;
    std::unordered_map<std::string, std::size_t> job_of_name_;
};

Step ZipPlanner::entry(zip_uint64_t i) {
    auto record = names_.next();
    if (!record) return std::unexpected("Bad zip: " + record.error());
    if (!same_entry(*record, zip_get_name(zip_, i, ZIP_FL_ENC_RAW)))
        return std::unexpected("Bad zip: invalid Zip archive: the central directory cannot be read consistently");

    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(zip_, i, 0, &st) != 0) return std::unexpected(bad_zip_text(*zip_get_error(zip_)));
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
        return std::unexpected(bad_zip_text(ZIP_ER_NOPASSWD, 0));
    // libzip reads more methods than the launcher accepts.
    if ((st.valid & ZIP_STAT_COMP_METHOD) && st.comp_method != ZIP_CM_STORE && st.comp_method != ZIP_CM_DEFLATE)
        return std::unexpected(bad_zip_text(ZIP_ER_COMPNOTSUPP, 0));

    const auto relative = safe_entry_path(record->name);
    const bool is_folder = !record->name.empty() && platform::is_path_separator(record->name.back());
    // Every entry is opened before its name counts: one the reader cannot open fails the
    // unpacking even where it would be skipped. A file's entry the workers open later.
    ZipEntryReader entry;
    if (inline_ || !relative || is_folder) {
        auto opened = open_zip_entry(zip_, i);
        if (!opened) return std::unexpected(opened.error());
        entry = std::move(*opened);
    }
    if (!relative) return {};
    if (is_folder) {
        if (auto made = tree_.make_folder(*relative); !made) return made;
        platform::kill_point("unpack.entry");
        return {};
    }
    return file(i, *relative, st, std::move(entry));
}

Step ZipPlanner::file(zip_uint64_t i, const std::filesystem::path& relative, const zip_stat_t& st,
                      ZipEntryReader entry) {
    const std::optional<std::uint32_t> crc = (st.valid & ZIP_STAT_CRC) ? std::optional(st.crc) : std::nullopt;
    auto file = tree_.create_file(relative);
    if (!file) {
        // The entry's own failure to open comes first.
        if (!entry)
            if (auto opened = open_zip_entry(zip_, i); !opened) return std::unexpected(opened.error());
        return std::unexpected(file.error());
    }
    if (inline_) {
        if (auto copied = copy_zip_entry(entry.get(), crc, &*file, std::span(buffer_.get(), ZIP_COPY_BUFFER)); !copied)
            return copied;
        file->start_writeback();
    }
    if (auto closed = file->close(); !closed) return closed;
    if (!inline_) {
        // A later entry of the same name replaces the file, as written one after the other.
        auto [at, fresh] = job_of_name_.try_emplace(relative.native(), jobs_.size());
        if (!fresh) {
            jobs_[at->second].replaced = true;
            at->second = jobs_.size();
        }
        jobs_.push_back({i, relative, (st.valid & ZIP_STAT_SIZE) ? st.size : 0, crc, false});
    }
    platform::kill_point("unpack.entry");
    return {};
}

}  // namespace

unsigned zip_unpack_workers() { return std::max(1u, std::thread::hardware_concurrency()); }

std::expected<void, std::string> extract_zip_archive(const std::filesystem::path& archive,
                                                     const std::filesystem::path& target, unsigned workers) {
    // One descriptor serves libzip, the name reader and the workers; all read with pread.
    UniqueFd archive_fd{::open(archive.c_str(), O_RDONLY | O_CLOEXEC)};
    if (archive_fd.fd < 0) return std::unexpected(platform::io_error_text(errno));
    auto opened = open_zip_reader(archive_fd.fd);
    if (!opened) return std::unexpected(opened.error());
    const ZipHandle zip = std::move(*opened);
    const zip_int64_t count = zip_get_num_entries(zip.get(), 0);
    auto names = ZipNameReader::open(archive_fd.fd);
    if (!names) return std::unexpected("Bad zip: " + names.error());
    if (count < 0 || names->count() != static_cast<std::uint64_t>(count))
        return std::unexpected("Bad zip: invalid Zip archive: the entry count does not match the central directory");

    const std::uint64_t handle_bytes = std::max<std::uint64_t>(1, HANDLE_BYTES_PER_ENTRY * names->count());
    workers = static_cast<unsigned>(std::clamp<std::uint64_t>(WORKER_HANDLES_BUDGET / handle_bytes, 1, std::max(workers, 1u)));

    auto tree = platform::FolderTree::open(target);
    if (!tree) return std::unexpected(tree.error());
    ZipPlanner planner(zip.get(), *names, *tree, workers <= 1);
    std::optional<EntryError> stopped;
    for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
        if (auto done = planner.entry(i); !done) {
            stopped = EntryError{i, std::move(done.error())};
            break;
        }
    }
    // The entries before the one that stopped the pass are written all the same: one of
    // them may fail first.
    auto failed = fill_zip_files(archive_fd.fd, *tree, planner.take_jobs(), workers);
    if (!failed) failed = std::move(stopped);
    if (failed) return std::unexpected(std::move(failed->text));
    return {};
}

}  // namespace orvane
