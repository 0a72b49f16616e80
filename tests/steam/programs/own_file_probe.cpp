// Prints the launcher's own file as the Steam code finds it, once its standard input ends,
// so that a test can replace this program's file while it runs.
#include "steam/steam_locate.hpp"

#include <cstdio>
#include <iostream>
#include <string>

int main() {
    std::string line;
    std::getline(std::cin, line);
    const auto own = orvane::own_executable_path();
    std::fputs(own ? own->c_str() : "none", stdout);
    return 0;
}
