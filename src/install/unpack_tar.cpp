/*
 * Unpacks a gzip-compressed tar into a folder with libarchive, keeping every write below the
 * canonical base. unpack_gzip_tar opens the archive, insists on exactly one gzip layer and hands
 * each header to a TarWriter. TarWriter::entry maps the name to a relative path, writes regular
 * files and links as they come, and holds folders back. folders() creates and sets those folders
 * after every other entry. Before anything is written, make_parents resolves its parent through
 * links. It remembers the last parent that passed until a link is written.
 */
#include "install/unpack_tar.hpp"

#include "common/path_text.hpp"
#include "common/unique_fd.hpp"
#include "common/utf8.hpp"
#include "install/entry_path.hpp"
#include "install/paths.hpp"
#include "platform/error_text.hpp"
#include "platform/fs_ops.hpp"
#include "platform/kill_point.hpp"
#include "platform/thread_locale.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <cerrno>
#include <fcntl.h>
#include <fmt/format.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace orvane {
namespace {

// Block size handed to archive_read_open_fd for its reads of the descriptor.
constexpr std::size_t READ_BLOCK = 32768;
constexpr const char* ITERATE = "failed to iterate over archive";

struct ArchiveFree {
    void operator()(archive* a) const noexcept { archive_read_free(a); }
};
using Step = std::expected<void, std::string>;

std::unexpected<std::string> failed(std::string text) { return std::unexpected(std::move(text)); }

// Link names use the same separators as entry names.
std::string with_forward_slashes(std::string text) {
    for (char& c : text)
        if (c == '\\') c = '/';
    return text;
}

// Compares whole components, so base /a/b matches /a/b/c but not /a/bc, and a path shorter than
// the base fails.
bool starts_with_path(const std::filesystem::path& path, const std::filesystem::path& base) {
    auto p = path.begin();
    for (auto b = base.begin(); b != base.end(); ++b, ++p)
        if (p == path.end() || *p != *b) return false;
    return true;
}

// A folder entry kept for later; read_only is set when its owner-write bit is clear.
struct HeldFolder {
    std::filesystem::path target;
    bool read_only;
};

class TarWriter {
public:
    TarWriter(archive* a, std::filesystem::path base) : a_(a), base_(std::move(base)) {}

    Step entry(archive_entry* e);
    Step folders();

private:
    // True inside, false outside, none when the path cannot be resolved.
    std::optional<bool> inside_base(const std::filesystem::path& path) const;
    Step make_parents(const std::filesystem::path& target);
    Step regular_file(archive_entry* e, const std::filesystem::path& target);
    Step symbolic_link(archive_entry* e, const std::filesystem::path& target);
    Step hard_link(archive_entry* e, const std::filesystem::path& target);
    Step folder(const HeldFolder& f);
    std::string unpack_failed(const std::filesystem::path& target) const {
        return fmt::format("failed to unpack `{}`", path_display(target));
    }
    std::string outside() const {
        return fmt::format("trying to unpack outside of destination path: {}", path_display(base_));
    }

    archive* a_;
    std::filesystem::path base_;       // canonical
    std::filesystem::path checked_;    // the last parent known to lie inside, until a link appears
    std::vector<HeldFolder> folders_;  // applied after every other entry
};

// Where a path leads, through every link, must lie in the base.
std::optional<bool> TarWriter::inside_base(const std::filesystem::path& path) const {
    auto resolved = platform::canonical_path(path);
    if (!resolved) return std::nullopt;
    // The resolved path, not the name, is compared, so a link inside the base that leads out of it
    // is caught.
    return starts_with_path(*resolved, base_);
}

Step TarWriter::make_parents(const std::filesystem::path& target) {
    const auto parent = target.parent_path();
    // Consecutive entries in one folder skip the checks until a written link clears checked_.
    if (parent == checked_) return {};
    const auto not_created = [&] { return failed(fmt::format("failed to create `{}`", path_display(parent))); };
    std::filesystem::path first_missing;
    // Walks up from the parent to the highest missing folder, stopping at the base. For base/a/b/f
    // with only the base present, first_missing ends as base/a.
    for (auto p = parent; !platform::path_exists(p) && p != base_ && p.has_parent_path(); p = p.parent_path())
        first_missing = p;
    if (!first_missing.empty()) {
        // Folders are only made below one that resolves inside the base; being folders, not
        // links, the ones made there lie inside too.
        const auto inside = inside_base(first_missing.parent_path());
        // inside == false holds only for a path that resolved outside; one that could not be
        // resolved falls through to not_created.
        if (inside == false) return failed(outside());
        if (!inside || !platform::create_dir_all(parent)) return not_created();
    }
    // Checked again after any creation, since a parent that already existed may itself be a link
    // out of the base.
    const auto inside = inside_base(parent);
    if (inside == false) return failed(outside());
    // A file where the parent should be: the folder cannot be made.
    std::error_code ec;
    // is_directory follows links, but by now the parent has resolved inside the base.
    if (!inside || !std::filesystem::is_directory(parent, ec)) return not_created();
    checked_ = parent;
    return {};
}

Step TarWriter::entry(archive_entry* e) {
    const char* raw = archive_entry_pathname(e);
    // Falls back to the UTF-8 name. When neither is given the name is empty, which tar_entry_path
    // refuses, so the entry is skipped.
    if (!raw) raw = archive_entry_pathname_utf8(e);
    const std::string name = raw ? raw : "";
    // Bad UTF-8 fails the whole unpack, unlike an unsafe name, which is only skipped.
    if (!is_valid_utf8(name))
        return failed(fmt::format("invalid path in entry header: {}", path_display(std::filesystem::path(name))));
    const auto relative = tar_entry_path(name);
    // Names tar_entry_path refuses, such as any holding "..", are skipped without an error.
    if (!relative) return {};
    const auto target = base_ / *relative;

    const bool is_hard_link = archive_entry_hardlink(e) != nullptr;
    const auto type = archive_entry_filetype(e);
    if (!is_hard_link && type == AE_IFDIR) {
        // Held back so that a read-only folder mode cannot stop later entries from being written
        // into it.
        folders_.push_back({target, (archive_entry_mode(e) & S_IWUSR) == 0});
        return {};
    }
    // Devices, pipes and sockets have no place in a game build.
    if (!is_hard_link && type != AE_IFREG && type != AE_IFLNK) return {};

    if (auto ok = make_parents(target); !ok) return ok;
    // A hard link is recognised by its link name, whatever file type its header gives.
    if (is_hard_link) return hard_link(e, target);
    if (type == AE_IFLNK) return symbolic_link(e, target);
    return regular_file(e, target);
}

Step TarWriter::regular_file(archive_entry* e, const std::filesystem::path& target) {
    auto file = platform::OutputFile::create_replacing(target);
    if (!file) return failed(unpack_failed(target));
    // end is one past the furthest byte written; a block starting anywhere else follows a sparse
    // hole.
    std::uint64_t end = 0;
    for (;;) {
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        const int r = archive_read_data_block(a_, &block, &size, &offset);
        if (r == ARCHIVE_EOF) break;
        if (r < ARCHIVE_WARN) return failed(unpack_failed(target));
        // A warning or retry means damage the reader stepped over: the build would lack it.
        if (r != ARCHIVE_OK) return failed(ITERATE);
        if (size == 0) continue;
        // With blocks at 0 of 4096 bytes and then at 65536, the first goes through write_all, the
        // second through write_all_at, and end becomes 65536 plus its size.
        const auto at = static_cast<std::uint64_t>(offset);
        auto written = at == end ? file->write_all(std::span(static_cast<const char*>(block), size))
                                 : file->write_all_at(std::span(static_cast<const char*>(block), size), at);
        if (!written) return failed(unpack_failed(target));
        end = std::max(end, at + size);
    }
    // A sparse file may end in a hole.
    if (archive_entry_size_is_set(e) && static_cast<std::uint64_t>(archive_entry_size(e)) > end)
        if (!file->set_size(static_cast<std::uint64_t>(archive_entry_size(e))))
            return failed(unpack_failed(target));
    if (archive_entry_mtime_is_set(e)) {
        std::int64_t seconds = archive_entry_mtime(e);
        long nanos = archive_entry_mtime_nsec(e);
        // An mtime of exactly zero seconds and nanoseconds is set as one second instead.
        if (seconds == 0 && nanos == 0) seconds = 1;
        if (!file->set_times(seconds, nanos)) return failed(unpack_failed(target));
    }
    // The file is made read-only only after its content and times are set.
    if ((archive_entry_mode(e) & S_IWUSR) == 0 && !file->make_read_only()) return failed(unpack_failed(target));
    if (!file->close()) return failed(unpack_failed(target));
    return {};
}

Step TarWriter::symbolic_link(archive_entry* e, const std::filesystem::path& target) {
    const char* raw = archive_entry_symlink(e);
    if (!raw) raw = archive_entry_symlink_utf8(e);
    // The link text is written unchecked. A link that leads outside is caught when a later parent
    // or hard-link source resolves through it.
    const std::string link = with_forward_slashes(raw ? raw : "");
    // On EEXIST the existing entry is unlinked and the link made once more; any other failure
    // fails the entry.
    if (::symlink(link.c_str(), target.c_str()) != 0) {
        if (errno != EEXIST || ::unlink(target.c_str()) != 0 || ::symlink(link.c_str(), target.c_str()) != 0)
            return failed(unpack_failed(target));
    }
    // Parents checked before this link may now lead elsewhere.
    checked_.clear();
    return {};
}

Step TarWriter::hard_link(archive_entry* e, const std::filesystem::path& target) {
    const char* raw = archive_entry_hardlink(e);
    if (!raw) raw = archive_entry_hardlink_utf8(e);
    // The source is resolved through links and must lie in the base, so a hard link cannot reach a
    // file outside it.
    const auto source = base_ / with_forward_slashes(raw ? raw : "");
    const auto inside = inside_base(source);
    if (inside == false) return failed(outside());
    if (!inside) return failed(unpack_failed(target));
    if (::link(source.c_str(), target.c_str()) != 0) {
        if (errno != EEXIST || ::unlink(target.c_str()) != 0 || ::link(source.c_str(), target.c_str()) != 0)
            return failed(unpack_failed(target));
    }
    // Cleared as after a symbolic link, so the next entry checks its parent again.
    checked_.clear();
    return {};
}

Step TarWriter::folder(const HeldFolder& f) {
    // Parents are checked again, since links written after this entry was read may change where
    // they lead.
    if (auto ok = make_parents(f.target); !ok) return ok;
    struct stat st{};
    if (::lstat(f.target.c_str(), &st) == 0) {
        // A link in a folder's place would carry the folder's mode elsewhere.
        if (!S_ISDIR(st.st_mode)) return failed(unpack_failed(f.target));
    } else if (!platform::create_dir_all(f.target)) {
        return failed(unpack_failed(f.target));
    }
    // Read-only is applied only now, after every file below the folder has been written.
    if (f.read_only && !platform::make_dir_read_only(f.target)) return failed(unpack_failed(f.target));
    return {};
}

Step TarWriter::folders() {
    // Folders are handled in archive order; the first failure stops the rest.
    for (const auto& f : folders_) {
        if (auto ok = folder(f); !ok) return ok;
        platform::kill_point("unpack.folder");
    }
    return {};
}

}  // namespace

std::expected<void, std::string> unpack_gzip_tar(const std::filesystem::path& archive_path,
                                                 const std::filesystem::path& target) {
    // O_CLOEXEC keeps the archive's descriptor out of programs started while it is open.
    UniqueFd fd{::open(archive_path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (fd.fd < 0) return std::unexpected(platform::io_error_text(errno));
    auto fail = [](const std::string& text) { return std::unexpected("Bad archive: " + text); };

    // The base is made canonical so that starts_with_path compares it with canonical resolved
    // paths.
    auto base = platform::canonical_path(target);
    if (!base) return fail(fmt::format("{} while canonicalizing {}", base.error(), path_display(target)));

    // Names in pax records are UTF-8; read in another locale each one would be a warning.
    const platform::Utf8ThreadLocale utf8;
    std::unique_ptr<archive, ArchiveFree> a(archive_read_new());
    archive_read_support_filter_gzip(a.get());
    archive_read_support_format_tar(a.get());
    // fd still owns the descriptor; a is declared after fd, so the reader is freed before the
    // descriptor closes.
    if (archive_read_open_fd(a.get(), fd.fd, READ_BLOCK) != ARCHIVE_OK) return fail(ITERATE);
    // Exactly one gzip layer over the tar stream: a plain tar named .tgz is refused too.
    if (archive_filter_count(a.get()) != 2 || archive_filter_code(a.get(), 0) != ARCHIVE_FILTER_GZIP)
        return fail(ITERATE);

    TarWriter writer(a.get(), *base);
    for (;;) {
        archive_entry* e = nullptr;
        const int r = archive_read_next_header(a.get(), &e);
        if (r == ARCHIVE_EOF) break;
        // A warning or retry means a damaged header the reader would step over.
        if (r != ARCHIVE_OK) return fail(ITERATE);
        // The first failing entry stops the unpack; what was already written stays, and
        // install_archive removes "game.new".
        if (auto ok = writer.entry(e); !ok) return fail(ok.error());
        platform::kill_point("unpack.entry");
    }
    // Runs only after every entry has been read, so the deferred folder modes come last.
    if (auto ok = writer.folders(); !ok) return fail(ok.error());
    return {};
}

}  // namespace orvane
