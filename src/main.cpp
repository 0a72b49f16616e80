// Start-up: the console mode (--status, --update) or the window.
#include "app/http_client.hpp"
#include "app/run_mode.hpp"
#include "install/console.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    const orvane::RunMode mode = orvane::parse_run_mode(args);
    if (mode.console) {
        auto client = orvane::build_http_client();
        if (!client) {
            std::fprintf(stderr, "http client: %s\n", client.error().c_str());
            return 101;
        }
        const int code = orvane::run_command_line(*client, mode.update);
        std::fflush(stdout);
        std::fflush(stderr);
        std::exit(code);
    }
    std::fprintf(stderr, "orvane-launcher: the window is not part of this build yet; use --status or --update\n");
    return 1;
}
