/*
 * Fills the files the planning pass left empty, on the calling thread plus up to workers - 1
 * helper threads. The jobs are sorted biggest first and handed out through one atomic counter, so
 * each runs once; each Worker opens its own libzip handle and folder tree on its first job and
 * reuses its copy buffer. Failures go to FirstError, which keeps only the lowest entry index, and
 * jobs past that index are skipped, so the error returned is that of the failing entry that comes
 * first in the archive.
 */
#include "install/zip_workers.hpp"

#include "install/zip_entry.hpp"
#include "platform/kill_point.hpp"

#include <algorithm>
#include <atomic>
#include <limits>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace orvane {
namespace {

// Keeps the failure with the lowest entry index so far; cutoff_ mirrors that index so workers can
// test it without the lock, and starts at the largest value so no job is past it before a failure.
class FirstError {
public:
    void record(std::uint64_t index, std::string text) {
        std::lock_guard lock(mutex_);
        // A lower index replaces the kept failure; e.g. after entry 9 fails, a failure of entry 4
        // lowers the cutoff to 4, while one of entry 12 is dropped.
        if (error_ && error_->index <= index) return;
        error_ = EntryError{index, std::move(text)};
        cutoff_.store(index, std::memory_order_relaxed);
    }
    // Work on entries after a failed one changes nothing.
    bool past(std::uint64_t index) const { return index > cutoff_.load(std::memory_order_relaxed); }
    std::optional<EntryError> take() {
        std::lock_guard lock(mutex_);
        return std::move(error_);
    }

private:
    std::mutex mutex_;
    std::optional<EntryError> error_;
    std::atomic<std::uint64_t> cutoff_{std::numeric_limits<std::uint64_t>::max()};
};

struct Shared {
    Shared(int fd, const platform::FolderTree& t, const std::vector<ZipFileJob>& j) : archive_fd(fd), tree(t), jobs(j) {}
    int archive_fd;
    const platform::FolderTree& tree;
    const std::vector<ZipFileJob>& jobs;  // biggest first
    std::atomic<std::size_t> next{0};
    FirstError first_error;
};

class Worker {
public:
    explicit Worker(Shared& shared) : shared_(shared), buffer_(new char[ZIP_COPY_BUFFER]) {}

    void run() {
        for (;;) {
            // The increment only has to hand out distinct positions; the jobs vector is not
            // changed while the threads run.
            const std::size_t k = shared_.next.fetch_add(1, std::memory_order_relaxed);
            if (k >= shared_.jobs.size()) return;
            const ZipFileJob& job = shared_.jobs[k];
            // Skipping saves work only: a job past the cutoff could not change the reported error.
            if (shared_.first_error.past(job.index)) continue;
            if (auto done = fill(job); !done) shared_.first_error.record(job.index, std::move(done.error()));
            platform::kill_point("unpack.file");
        }
    }

private:
    std::expected<void, std::string> fill(const ZipFileJob& job) {
        // The handle and the tree are opened on the first job, so a thread that gets no job opens
        // neither, and an open failure is charged to the job that needed it.
        if (!zip_) {
            auto zip = open_zip_reader(shared_.archive_fd);
            if (!zip) return std::unexpected(zip.error());
            zip_ = std::move(*zip);
        }
        if (!tree_) {
            auto tree = shared_.tree.duplicate();
            if (!tree) return std::unexpected(tree.error());
            tree_.emplace(std::move(*tree));
        }
        auto entry = open_zip_entry(zip_.get(), job.index);
        if (!entry) return std::unexpected(entry.error());
        const std::span<char> buffer(buffer_.get(), ZIP_COPY_BUFFER);
        // A file that a later entry of the same name overwrites is not written, but its content is
        // still read and checked, so bad data fails as it would in order.
        if (job.replaced) return copy_zip_entry(entry->get(), job.crc, nullptr, buffer);
        auto file = tree_->open_file(job.relative);
        if (!file) return std::unexpected(file.error());
        if (auto copied = copy_zip_entry(entry->get(), job.crc, &*file, buffer); !copied) return copied;
        // The flush before the swap then finds most of the build on the disk already.
        file->start_writeback();
        return file->close();
    }

    Shared& shared_;
    std::unique_ptr<char[]> buffer_;
    ZipHandle zip_;
    std::optional<platform::FolderTree> tree_;
};

}  // namespace

std::optional<EntryError> fill_zip_files(int archive_fd, const platform::FolderTree& tree,
                                         std::vector<ZipFileJob> jobs, unsigned workers) {
    if (jobs.empty()) return std::nullopt;
    // The big entries start first, so no thread is left with one at the end.
    std::stable_sort(jobs.begin(), jobs.end(), [](const ZipFileJob& a, const ZipFileJob& b) { return a.size > b.size; });
    Shared shared(archive_fd, tree, jobs);
    // At least the calling thread, and never more threads than jobs.
    const unsigned threads = static_cast<unsigned>(std::min<std::size_t>(std::max(workers, 1u), jobs.size()));
    std::vector<std::thread> helpers;
    for (unsigned t = 1; t < threads; ++t) {
        try {
            // Each helper holds shared by reference; all are joined below before shared goes out
            // of scope.
            helpers.emplace_back([&shared] { Worker(shared).run(); });
        } catch (const std::system_error&) {
            break;  // fewer threads do the same work
        }
    }
    // The calling thread works too, so every job is still done when no helper could be started.
    Worker(shared).run();
    for (auto& h : helpers) h.join();
    return shared.first_error.take();
}

}  // namespace orvane
