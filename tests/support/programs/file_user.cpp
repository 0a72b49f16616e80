// A program that uses a file without running it: "hold FILE" keeps a descriptor of it open,
// "map FILE" maps it into memory and closes the descriptor. Either way it then creates READY
// and waits. With READY alone it only waits, as a game started through the loader does.
// Two more states a game may take: "root DIR" makes DIR its root folder (its working folder
// stays where it was) and blanks DIR on its command line, as programs that set their title
// do; "undumpable" makes it non-dumpable, as anti-cheat does, so that the files of its /proc
// entry belong to root: its program, folders, descriptors and memory are hidden from its own
// user, its command line is not.
//   file_user READY [hold FILE | map FILE | root DIR | undumpable]
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 2 || argc > 4) return 2;
    // READY is created through its folder, opened first: after a change of root its path
    // would lead elsewhere.
    const std::string ready = argv[1];
    const auto slash = ready.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : ready.substr(0, slash);
    const int ready_dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (ready_dir < 0) return 1;
    if (argc == 3) {
        if (std::strcmp(argv[2], "undumpable") != 0) return 2;
        if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) return 1;
    } else if (argc == 4 && std::strcmp(argv[2], "root") == 0) {
        if (::chroot(argv[3]) != 0) return 1;
        std::memset(argv[3], 0, std::strlen(argv[3]));
    } else if (argc == 4) {
        const int fd = ::open(argv[3], O_RDONLY);
        if (fd < 0) return 1;
        if (std::strcmp(argv[2], "map") == 0) {
            if (::mmap(nullptr, 1, PROT_READ, MAP_PRIVATE, fd, 0) == MAP_FAILED) return 1;
            ::close(fd);
        } else if (std::strcmp(argv[2], "hold") != 0) {
            return 2;
        }
    }
    const int created = ::openat(ready_dir, ready.c_str() + (slash == std::string::npos ? 0 : slash + 1),
                                 O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (created < 0) return 1;
    ::close(created);
    ::close(ready_dir);
    ::sleep(600);
    return 0;
}
