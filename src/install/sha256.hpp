#pragma once
// SHA-256 through OpenSSL's EVP interface, and the digest of a whole file.
#include "common/unique_fd.hpp"

#include <array>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

typedef struct evp_md_ctx_st EVP_MD_CTX;

namespace orvane {

class Sha256 {
public:
    Sha256();
    void update(std::span<const char> bytes);
    // The digest as 64 lower-case hexadecimal characters; the state is used up.
    std::string finish_hex();

private:
    struct Free {
        void operator()(EVP_MD_CTX* ctx) const noexcept;
    };
    std::unique_ptr<EVP_MD_CTX, Free> ctx_;
};

std::string hex_lower(std::span<const unsigned char> bytes);

// The digest of the file's whole content, or the system's error text.
std::expected<std::string, std::string> sha256_file_hex(const std::filesystem::path& path);
// The same for a file open for reading, from where it stands to its end.
std::expected<std::string, std::string> sha256_file_hex(const UniqueFd& file);

}  // namespace orvane
