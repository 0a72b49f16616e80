#pragma once
// A libzip source over an open file that reads ahead in large blocks. libzip's own file
// source goes through stdio's small buffer and seeks before most reads, which costs
// hundreds of thousands of system calls on a large build.
#include <zip.h>

namespace orvane {

// The archive over `fd` (which stays the caller's), or null with `error` filled.
zip_t* open_zip_buffered(int fd, zip_error_t* error);

}  // namespace orvane
