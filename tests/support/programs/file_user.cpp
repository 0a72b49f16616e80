// A program that uses a file without running it: "hold FILE" keeps a descriptor of it open,
// "map FILE" maps it into memory and closes the descriptor. Either way it then creates READY
// and waits. With READY alone it only waits, as a game started through the loader does.
//   file_user READY [hold|map FILE]
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 2 && argc != 4) return 2;
    if (argc == 4) {
        const int fd = ::open(argv[3], O_RDONLY);
        if (fd < 0) return 1;
        if (std::strcmp(argv[2], "map") == 0) {
            if (::mmap(nullptr, 1, PROT_READ, MAP_PRIVATE, fd, 0) == MAP_FAILED) return 1;
            ::close(fd);
        } else if (std::strcmp(argv[2], "hold") != 0) {
            return 2;
        }
    }
    const int ready = ::open(argv[1], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (ready < 0) return 1;
    ::close(ready);
    ::sleep(600);
    return 0;
}
