#pragma once
#include "net/http_client.hpp"

#include <cstdio>

namespace orvane {

// The console mode: prints the status lines and, with `update`, brings the game up to date.
// Returns the process exit code, 0 or 1.
int run_command_line(const HttpClient& client, bool update, std::FILE* out = stdout, std::FILE* err = stderr);

}  // namespace orvane
