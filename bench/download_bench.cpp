// Download + verify of one artifact, for run_benchmarks.py.
//   bench_download serve FILE            serve FILE to every GET (sendfile), print the port
//   bench_download fetch URL SIZE SHA256 DATA_DIR
#include "commands/progress_report.hpp"
#include "install/download.hpp"
#include "net/http_client.hpp"

#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <string>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A plain HTTP/1.1 server that answers every request with the file; one connection at a time.
int serve(const char* file) {
    // The listener binds to loopback with the port left at zero, so the kernel picks a free port;
    // getsockname then reads that port back so it can be printed.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener, 16) != 0) return 1;
    socklen_t len = sizeof addr;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    std::printf("%d\n", ntohs(addr.sin_port));
    // Flushing right away lets a process reading this output through a pipe get the port before
    // the first connection arrives, instead of when the buffer fills.
    std::fflush(stdout);
    for (;;) {
        const int c = ::accept(listener, nullptr, nullptr);
        // A failed accept is skipped, and the loop waits for the next connection.
        if (c < 0) continue;
        std::string request;
        char buf[4096];
        // Reads only until the blank line that ends the request headers. The request itself is
        // never looked at, and a closed or failed read stops the wait early.
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = ::read(c, buf, sizeof buf);
            if (n <= 0) break;
            request.append(buf, static_cast<size_t>(n));
        }
        const int fd = ::open(file, O_RDONLY);
        struct stat st{};
        ::fstat(fd, &st);
        const auto head = fmt::format("HTTP/1.1 200 OK\r\nContent-Length: {}\r\nContent-Type: application/octet-stream\r\n"
                                      "Connection: close\r\n\r\n", st.st_size);
        // The body is sent only when the whole header went out in one write.
        if (::write(c, head.data(), head.size()) == static_cast<ssize_t>(head.size())) {
            off_t offset = 0;
            // sendfile moves offset forward by what it sent, so each pass asks only for the bytes
            // still left. A zero or negative return ends the loop.
            while (offset < st.st_size)
                if (::sendfile(c, fd, &offset, static_cast<size_t>(st.st_size - offset)) <= 0) break;
        }
        ::close(fd);
        ::shutdown(c, SHUT_WR);
        // After the write side is shut, the server drains the client's data until it closes, so
        // the close below does not drop bytes the client has not yet read.
        while (::read(c, buf, sizeof buf) > 0) {}
        ::close(c);
    }
}

// Points ORVANE_HOME at DATA_DIR before anything else runs, then downloads and checks one
// artifact. Returns 0 on success; on failure it prints the error and returns 1.
int fetch(const char* url, const char* size, const char* sha, const char* data_dir) {
    ::setenv("ORVANE_HOME", data_dir, 1);
    auto client = orvane::HttpClient::build();
    if (!client) return 1;
    orvane::Artifact artifact{"artifact.bin", url, std::strtoull(size, nullptr, 10), sha};
    // Progress goes to /dev/null, so the only output is an error line.
    std::FILE* null = std::fopen("/dev/null", "w");
    auto path = orvane::download_artifact(*client, artifact, orvane::report_progress_to_console(null));
    if (!path) {
        std::fprintf(stderr, "error: %s\n", path.error().c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    // Each mode is chosen only with its exact argument count; anything else prints the usage and
    // returns 2.
    if (mode == "serve" && argc == 3) return serve(argv[2]);
    if (mode == "fetch" && argc == 6) return fetch(argv[2], argv[3], argv[4], argv[5]);
    std::fprintf(stderr, "usage: bench_download serve FILE | fetch URL SIZE SHA256 DATA_DIR\n");
    return 2;
}
