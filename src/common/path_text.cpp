#include "common/path_text.hpp"

#include "common/utf8.hpp"

namespace orvane {

std::string path_display(const std::filesystem::path& path) { return lossy_utf8(path.native()); }

}  // namespace orvane
