#pragma once
// A command line for test::StartedGame: an interpreter that maps a file, closes its descriptor
// and waits, as a game loading a library does. Its command line names no file: it is told the
// file as "map:PATH". It maps through the C library, since Python's own mmap keeps a copy of
// the descriptor.
#include <string>
#include <vector>

namespace orvane::test {

// Python that defines map_quietly(path, length, offset): maps that part of the file read-only
// through the C library and closes the descriptor; the script exits when the mapping fails.
inline constexpr const char* MAP_QUIETLY_PY =
    "import ctypes, os, sys\n"
    "libc = ctypes.CDLL(None, use_errno=True)\n"
    "libc.mmap.restype = ctypes.c_void_p\n"
    "libc.mmap.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_int, ctypes.c_int, ctypes.c_int,"
    " ctypes.c_long]\n"
    "def map_quietly(path, length, offset):\n"
    "    fd = os.open(path, os.O_RDONLY)\n"
    "    if libc.mmap(None, length, 1, 2, fd, offset) in (None, ctypes.c_void_p(-1).value):\n"
    "        sys.exit('mmap failed')\n"
    "    os.close(fd)\n";

inline std::vector<std::string> quiet_mapper(const std::string& file) {
    return {"/usr/bin/python3", "-c",
            std::string(MAP_QUIETLY_PY) +
                "import time\n"
                "map_quietly(sys.argv[2].removeprefix('map:'), 1, 0)\n"
                "open(sys.argv[1], 'w').close()\n"
                "time.sleep(600)\n",
            "{ready}", "map:" + file};
}

}  // namespace orvane::test
