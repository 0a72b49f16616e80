#pragma once
// A command line for test::StartedGame: an interpreter that maps a file, closes its descriptor
// and waits, as a game loading a library does. Its command line names no file: it is told the
// file as "map:PATH". It maps through the C library, since Python's own mmap keeps a copy of
// the descriptor.
#include <string>
#include <vector>

namespace orvane::test {

inline std::vector<std::string> quiet_mapper(const std::string& file) {
    return {"/usr/bin/python3", "-c",
            "import ctypes, os, sys, time\n"
            "libc = ctypes.CDLL(None, use_errno=True)\n"
            "libc.mmap.restype = ctypes.c_void_p\n"
            "libc.mmap.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_int, ctypes.c_int, ctypes.c_int,"
            " ctypes.c_long]\n"
            "fd = os.open(sys.argv[2].removeprefix('map:'), os.O_RDONLY)\n"
            "if libc.mmap(None, 1, 1, 2, fd, 0) in (None, ctypes.c_void_p(-1).value): sys.exit(1)\n"
            "os.close(fd)\n"
            "open(sys.argv[1], 'w').close()\n"
            "time.sleep(600)\n",
            "{ready}", "map:" + file};
}

}  // namespace orvane::test
