#pragma once

namespace orvane::platform {

// Opens a closed standard input, output or error on /dev/null, so that no file or socket the
// launcher opens later takes its number and receives what is meant for the stream. Run first
// thing at start-up, while the process has one thread.
void reserve_standard_streams();

}  // namespace orvane::platform
