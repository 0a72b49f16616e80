#pragma once
// One launcher at a time changes a data folder. A download, its unpacking and swap, the state
// save and the clean-up after it all happen under this lock, in the window and in the console.
#include "platform/file_lock.hpp"

#include <expected>
#include <string>

namespace orvane {

using DataFolderLock = platform::FileLock;

// Takes the lock file in the data folder (created when missing, and the folder with it) without
// waiting. "Another download is already running" when another holder has it; "Couldn't create
// {downloads folder}: ..." when the data folder can't be made, as the download would say.
std::expected<DataFolderLock, std::string> lock_data_folder();

}  // namespace orvane
