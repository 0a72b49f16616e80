/*
 * Looks up the embedded page files and script hash sources through their perfect-hash maps, and
 * inflates one brotli stream at a time into a string.
 */
#include "shell/page_assets.hpp"

#include <brotli/decode.h>

#include <memory>

namespace orvane {

std::optional<std::span<const unsigned char>> PageAssets::get(std::string_view path) const {
    if (const PageFile* f = file_map.find(path)) return f->data;
    return std::nullopt;
}

std::vector<std::string_view> PageAssets::csp_hashes(std::string_view html_path) const {
    // A path without its own entry gets the shared sources alone.
    std::vector<std::string_view> out(shared_script_hashes.begin(), shared_script_hashes.end());
    if (const PageScriptHashes* own = page_script_hashes.find(html_path))
        out.insert(out.end(), own->hashes.begin(), own->hashes.end());
    return out;
}

std::expected<std::string, std::string> decompress_page_file(std::span<const unsigned char> stream) {
    std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
    if (!state) return std::unexpected("out of memory");
    std::string out;
    const std::uint8_t* next_in = stream.data();
    std::size_t avail_in = stream.size();
    char buffer[16384];
    // The whole stream is given at once; each round drains up to 16 KiB of output, and a need for
    // more output just loops again.
    for (;;) {
        std::uint8_t* next_out = reinterpret_cast<std::uint8_t*>(buffer);
        std::size_t avail_out = sizeof buffer;
        const BrotliDecoderResult r =
            BrotliDecoderDecompressStream(state.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
        out.append(buffer, sizeof buffer - avail_out);
        if (r == BROTLI_DECODER_RESULT_SUCCESS) {
            if (avail_in != 0) return std::unexpected("trailing bytes after the brotli stream");
            return out;
        }
        if (r == BROTLI_DECODER_RESULT_ERROR)
            return std::unexpected(BrotliDecoderErrorString(BrotliDecoderGetErrorCode(state.get())));
        // With all input already handed over, a need for more input means the stream stops early;
        // an empty stream ends here too.
        if (r == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) return std::unexpected("truncated brotli stream");
    }
}

}  // namespace orvane
