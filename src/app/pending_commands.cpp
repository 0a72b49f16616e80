// Commands whose bodies have not landed yet answer a clear error.
#include "app/commands.hpp"

namespace orvane {
namespace {
CommandResult not_yet(const char* name) { return std::unexpected(std::string(name) + " is not available in this build yet"); }
}  // namespace

CommandResult install(AppHandle&, App&) { return not_yet("install"); }
CommandResult update_launcher(AppHandle&, App&) { return not_yet("update_launcher"); }

}  // namespace orvane
