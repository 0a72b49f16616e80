/*
 * Computes SHA-256 digests through OpenSSL's EVP interface and spells them in lower-case hex. A
 * Sha256 owns one digest context from construction, takes bytes through update and is used up by
 * finish_hex. The path overload opens a regular file and hands it to the descriptor overload. That
 * overload reads 8192-byte blocks until end of file and feeds each one to update.
 */
#include "install/sha256.hpp"

#include "common/unique_fd.hpp"
#include "platform/error_text.hpp"
#include "platform/file_read.hpp"

#include <cerrno>
#include <cstdlib>
#include <openssl/evp.h>
#include <unistd.h>

namespace orvane {

void Sha256::Free::operator()(EVP_MD_CTX* ctx) const noexcept { EVP_MD_CTX_free(ctx); }

Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) {
    // Without a digest context nothing can be verified; this is no user error.
    if (!ctx_ || EVP_DigestInit_ex(ctx_.get(), EVP_sha256(), nullptr) != 1) std::abort();
}

void Sha256::update(std::span<const char> bytes) {
    // An empty span adds nothing, so it is not passed on.
    if (!bytes.empty()) EVP_DigestUpdate(ctx_.get(), bytes.data(), bytes.size());
}

std::string Sha256::finish_hex() {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx_.get(), digest.data(), &len);
    // len is 32 for SHA-256, so 64 characters come out.
    return hex_lower(std::span(digest.data(), len));
}

std::string hex_lower(std::span<const unsigned char> bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char b : bytes) {
        // High nibble first: the byte 0xA5 gives "a5".
        out += digits[b >> 4];
        out += digits[b & 0x0F];
    }
    return out;
}

std::expected<std::string, std::string> sha256_file_hex(const std::filesystem::path& path) {
    const auto opened = platform::open_regular_file(path);
    if (!opened) return std::unexpected(platform::io_error_text(opened.error()));
    return sha256_file_hex(*opened);
}

std::expected<std::string, std::string> sha256_file_hex(const UniqueFd& file) {
    Sha256 sha;
    char buf[8192];
    for (;;) {
        const ssize_t n = ::read(file.fd, buf, sizeof buf);
        if (n < 0) {
            // A read cut off by a signal is retried rather than reported.
            if (errno == EINTR) continue;
            return std::unexpected(platform::io_error_text(errno));
        }
        // A read of zero bytes is end of file.
        if (n == 0) break;
        sha.update(std::span<const char>(buf, static_cast<std::size_t>(n)));
    }
    return sha.finish_hex();
}

}  // namespace orvane
