/*
 * Feeds libzip an archive through a callback source that reads the file with pread into one block
 * of READ_AHEAD bytes and serves later reads from it. open_zip_buffered sizes the file with fstat,
 * allocates the FileSource state and hands it to zip_source_function_create; from then on the
 * source owns the state, which the callback deletes on ZIP_SOURCE_FREE. Seeks and tells only move
 * or report the logical position pos, so a seek followed by a read inside the cached block costs
 * no system call. Since pread carries its own offset, the descriptor's file offset is never moved.
 */
#include "install/zip_file_source.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace orvane {
namespace {

constexpr std::size_t READ_AHEAD = 256 * 1024;

struct FileSource {
    int fd = -1;
    std::uint64_t size = 0;
    std::uint64_t pos = 0;
    std::vector<char> buffer = std::vector<char>(READ_AHEAD);
    std::uint64_t buffer_start = 0;
    std::size_t buffer_len = 0;
    zip_error_t error;

    // Copies up to len bytes from pos, refilling the block at pos whenever pos lies outside it;
    // e.g. with a block of 262144 bytes at 0, a read of 100 at pos 262100 takes 44 bytes from the
    // block, then refills from 262144 for the other 56. Returns fewer bytes only at the end of the
    // file.
    zip_int64_t read(char* out, std::uint64_t len) {
        std::uint64_t done = 0;
        while (done < len && pos < size) {
            if (pos < buffer_start || pos >= buffer_start + buffer_len) {
                ssize_t n;
                // A signal's interruption is retried; any other failure is kept in error for
                // libzip's ZIP_SOURCE_ERROR query and the read returns -1.
                do n = ::pread(fd, buffer.data(), buffer.size(), static_cast<off_t>(pos));
                while (n < 0 && errno == EINTR);
                if (n < 0) {
                    zip_error_set(&error, ZIP_ER_READ, errno);
                    return -1;
                }
                if (n == 0) break;
                buffer_start = pos;
                buffer_len = static_cast<std::size_t>(n);
            }
            const std::size_t at = static_cast<std::size_t>(pos - buffer_start);
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(len - done, buffer_len - at));
            std::memcpy(out + done, buffer.data() + at, n);
            done += n;
            pos += n;
        }
        return static_cast<zip_int64_t>(done);
    }
};

zip_int64_t callback(void* user, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    auto* s = static_cast<FileSource*>(user);
    switch (cmd) {
    case ZIP_SOURCE_OPEN:
        // Opening only rewinds pos; a block already read stays usable.
        s->pos = 0;
        return 0;
    case ZIP_SOURCE_READ: return s->read(static_cast<char*>(data), len);
    case ZIP_SOURCE_CLOSE: return 0;
    case ZIP_SOURCE_STAT: {
        auto* st = static_cast<zip_stat_t*>(data);
        zip_stat_init(st);
        st->size = s->size;
        st->valid |= ZIP_STAT_SIZE;
        // Only the size is marked valid in the reported stat.
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR: return zip_error_to_data(&s->error, data, len);
    case ZIP_SOURCE_FREE:
        zip_error_fini(&s->error);
        delete s;
        return 0;
    case ZIP_SOURCE_SEEK: {
        // The helper resolves whence and offset from data and fails, filling error, when the
        // target falls outside 0 to size.
        const zip_int64_t to = zip_source_seek_compute_offset(s->pos, s->size, data, len, &s->error);
        if (to < 0) return -1;
        s->pos = static_cast<std::uint64_t>(to);
        return 0;
    }
    case ZIP_SOURCE_TELL: return static_cast<zip_int64_t>(s->pos);
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
                                              ZIP_SOURCE_SUPPORTS, -1);
    // Any command outside the bitmap above fails with ZIP_ER_OPNOTSUPP.
    default: zip_error_set(&s->error, ZIP_ER_OPNOTSUPP, 0); return -1;
    }
}

}  // namespace

zip_t* open_zip_buffered(int fd, zip_error_t* error) {
    struct stat st{};
    if (::fstat(fd, &st) != 0) {
        zip_error_set(error, ZIP_ER_READ, errno);
        return nullptr;
    }
    auto* state = new FileSource{};
    state->fd = fd;
    state->size = static_cast<std::uint64_t>(st.st_size);
    zip_error_init(&state->error);
    zip_source_t* source = zip_source_function_create(callback, state, error);
    if (!source) {
        // Before a source exists the state still belongs to this function and is released here by
        // hand.
        zip_error_fini(&state->error);
        delete state;
        return nullptr;
    }
    zip_t* zip = zip_open_from_source(source, ZIP_RDONLY, error);
    // Once the source exists, freeing it runs ZIP_SOURCE_FREE, so deleting state here as well
    // would free it twice.
    if (!zip) zip_source_free(source);  // frees the state too
    return zip;
}

}  // namespace orvane
