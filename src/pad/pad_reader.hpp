#pragma once
#include "app/app_handle.hpp"

#include <memory>

namespace orvane {

// Reads gamepads until the process ends and sends "pad" events through the handle.
// Prints one line to standard error and returns when the gamepad library cannot start.
void pad_reader_thread(std::shared_ptr<AppHandle> handle);

}  // namespace orvane
