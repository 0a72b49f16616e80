#include "platform/window_module.hpp"

#include "platform/process.hpp"

#include <dlfcn.h>
#include <filesystem>

namespace orvane::platform {

std::expected<WindowMain, std::string> load_window_module(const std::string& file_name) {
    const auto exe = current_exe_path();
    if (!exe) return std::unexpected(std::string("cannot find the launcher's own folder"));
    const auto path = exe->parent_path() / file_name;
    // Kept loaded for the rest of the process: the window runs until the process ends.
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) return std::unexpected(std::string(::dlerror()));
    void* entry = ::dlsym(module, "orvane_window_main");
    if (!entry) return std::unexpected(std::string(::dlerror()));
    return reinterpret_cast<WindowMain>(entry);
}

}  // namespace orvane::platform
