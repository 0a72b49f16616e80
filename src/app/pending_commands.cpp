// Commands whose bodies have not landed yet answer a clear error.
#include "app/commands.hpp"

namespace orvane {
namespace {
CommandResult not_yet(const char* name) { return std::unexpected(std::string(name) + " is not available in this build yet"); }
}  // namespace

CommandResult status(AppHandle&, App&) { return not_yet("status"); }
CommandResult check(AppHandle&, App&) { return not_yet("check"); }
CommandResult play(AppHandle&, App&) { return not_yet("play"); }
CommandResult open_path(const std::string&) { return not_yet("open_path"); }
CommandResult open_site(const std::string&) { return not_yet("open_site"); }
CommandResult install(AppHandle&, App&) { return not_yet("install"); }
CommandResult update_launcher(AppHandle&, App&) { return not_yet("update_launcher"); }

}  // namespace orvane
