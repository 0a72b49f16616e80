#pragma once
#include <filesystem>

namespace orvane {

// Whether a GPU can draw for this program: a render node in the folder (a kernel graphics
// driver that takes drawing work) and software drawing not forced (LIBGL_ALWAYS_SOFTWARE).
// Without one, OpenGL is Mesa's drawing on the processor, which costs more than it saves.
bool has_gpu(const std::filesystem::path& dri_dir = "/dev/dri");

}  // namespace orvane
