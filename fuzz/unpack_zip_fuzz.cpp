// A ZIP archive unpacked into a fresh folder; its entry names pass safe_entry_path.
#include "install/entry_path.hpp"
#include "install/unpack_zip.hpp"
#include "unpack_sandbox.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

// What safe_entry_path lets through stays below the folder it is joined to.
void check_entry_path(std::string_view name) {
    const auto path = orvane::safe_entry_path(name);
    if (!path) return;
    if (name.find('\0') != std::string_view::npos || path->is_absolute() || path->has_root_path()) __builtin_trap();
    // Backslashes separate in entry names, so none may reach the disk inside a name.
    for (const auto& part : *path)
        if (part == ".." || part.native().find_first_of(std::string_view("\\\0", 2)) != std::string::npos)
            __builtin_trap();
    const auto joined = (std::filesystem::path("/base") / *path).lexically_normal().string();
    if (joined.rfind("/base", 0) != 0 || (joined.size() > 5 && joined[5] != '/')) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static orvane::fuzz::UnpackSandbox sandbox;
    check_entry_path(std::string_view(reinterpret_cast<const char*>(data), size));
    const auto& archive = sandbox.prepare(data, size, "build.zip");
    (void)orvane::extract_zip_archive(archive, sandbox.target());
    sandbox.check();
    return 0;
}
