// A gzip tar archive unpacked into a fresh folder. Inputs that are no gzip stream are
// taken as the tar archive itself and compressed first, so that mutations reach the tar
// reader instead of breaking the gzip checksum.
#include "install/unpack_tar.hpp"
#include "unpack_sandbox.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <zlib.h>

namespace {

std::string gzip(const std::uint8_t* data, std::size_t size) {
    z_stream z{};
    if (deflateInit2(&z, 1, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) std::abort();
    std::string out(deflateBound(&z, size), '\0');
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = static_cast<uInt>(size);
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) std::abort();
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static orvane::fuzz::UnpackSandbox sandbox;
    std::string compressed;
    if (size < 2 || data[0] != 0x1f || data[1] != 0x8b) {
        compressed = gzip(data, size);
        data = reinterpret_cast<const std::uint8_t*>(compressed.data());
        size = compressed.size();
    }
    const auto& archive = sandbox.prepare(data, size, "build.tar.gz");
    (void)orvane::unpack_gzip_tar(archive, sandbox.target());
    sandbox.check();
    return 0;
}
