/*
 * Runs a scripted HTTP responder on a loopback port, and a listener whose accept queue is kept
 * full. The ScriptedServer constructor opens the socket and a stop pipe, then starts a thread that
 * polls both. That thread accepts one client at a time and passes it to serve, which reads the
 * request head, plays the script and holds the connection. The counters are atomics, read from the
 * test's thread. The destructor writes to the pipe so every poll in the thread returns, then joins
 * before closing descriptors. FullListener fills its own zero-length queue with non-blocking
 * connects.
 */
#include "scripted_server.hpp"

#include "test_support.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace orvane::test {
namespace {

// A listening socket on 127.0.0.1 at a free port, or -1.
int listen_on_loopback(int backlog, int& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // Port 0 lets the kernel pick a free port; getsockname then reads back the port it chose.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, backlog) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(fd);
        return -1;
    }
    port = ntohs(addr.sin_port);
    return fd;
}

}  // namespace

ScriptedServer::ScriptedServer(std::vector<Piece> script, std::chrono::milliseconds hold)
    : script_(std::move(script)), hold_(hold) {
    listener_ = listen_on_loopback(16, port_);
    if (listener_ < 0 || ::pipe2(stop_pipe_, O_CLOEXEC) != 0) throw std::runtime_error("cannot start a scripted server");
    // One connection at a time: each test makes its requests one after the other.
    thread_ = std::thread([this] {
        for (;;) {
            pollfd fds[2] = {{listener_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
            // A failed poll, for instance one interrupted by a signal, simply retries.
            if (::poll(fds, 2, -1) < 0) continue;
            // The stop pipe is checked before the listener, so a pending client is dropped once
            // the destructor has written.
            if (fds[1].revents) return;
            const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            serve(client);
            ::close(client);
        }
    });
}

ScriptedServer::~ScriptedServer() {
    (void)!::write(stop_pipe_[1], "x", 1);
    thread_.join();
    ::close(listener_);
    ::close(stop_pipe_[0]);
    ::close(stop_pipe_[1]);
}

std::string ScriptedServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::string ScriptedServer::head(std::size_t length) {
    return "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " + std::to_string(length) +
           "\r\n\r\n";
}

std::vector<ScriptedServer::Piece> ScriptedServer::repeated(std::chrono::milliseconds pause, const std::string& bytes,
                                                           int times) {
    // For example, repeated(100ms, "x", 3) gives three pieces, each sending x after a 100 ms
    // pause.
    return std::vector<Piece>(static_cast<std::size_t>(times), Piece{pause, bytes});
}

ScriptedServer::Wait ScriptedServer::wait_on(int client, std::chrono::milliseconds limit) const {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // The time left is recomputed each round, so a poll that wakes early or times out never
        // stretches the total past limit.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return Wait::Quiet;
        pollfd fds[2] = {{client, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
        if (::poll(fds, 2, static_cast<int>(left.count())) <= 0) continue;
        if (fds[1].revents) return Wait::Stopping;
        // Any readiness on the client, whether data or a hangup, counts as ClientDone; nothing is
        // read here to tell them apart.
        if (fds[0].revents) return Wait::ClientDone;
    }
}

void ScriptedServer::serve(int client) {
    // The request's head; a client that sends more before the answer is not expected here.
    std::string request;
    char buf[4096];
    // Reads until the blank line that ends the head; bytes after it are kept in request but never
    // answered.
    while (request.find("\r\n\r\n") == std::string::npos) {
        // A client that stays silent for 10 seconds or closes, or a server that is stopping, ends
        // the connection with no counter changed.
        if (wait_on(client, std::chrono::seconds(10)) != Wait::ClientDone) return;
        const ssize_t n = ::read(client, buf, sizeof buf);
        if (n <= 0) return;
        request.append(buf, static_cast<std::size_t>(n));
    }
    // An empty script counts as played out at once, before the hold.
    if (script_.empty()) ++played_out_;
    for (std::size_t i = 0; i < script_.size(); ++i) {
        const auto& piece = script_[i];
        const Wait w = wait_on(client, piece.pause);
        if (w == Wait::Stopping) return;
        if (w == Wait::ClientDone) {
            ++hung_up_by_client_;
            return;
        }
        // Counted before the last piece leaves, so that a client holding all of it sees the count.
        if (i + 1 == script_.size()) ++played_out_;
        if (::send(client, piece.bytes.data(), piece.bytes.size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(piece.bytes.size()))
            return;
    }
    switch (wait_on(client, hold_)) {
    case Wait::Quiet: ++let_go_; break;
    case Wait::ClientDone: ++hung_up_by_client_; break;
    case Wait::Stopping: break;
    }
}

FullListener::FullListener() {
    listener_ = listen_on_loopback(0, port_);
    if (listener_ < 0) throw std::runtime_error("cannot start a full listener");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port_));
    // A queue of length 0 holds one connection; the others wait for room, which never comes.
    for (int i = 0; i < 3; ++i) {
        // Non-blocking, so connect returns at once instead of stalling on a connection the full
        // queue will not take.
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        (void)::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        queued_.push_back(fd);
    }
    // The handshakes may finish after connect() returns. The queue is full once it holds more
    // than its length; for a listener, TCP_INFO's unacked is the queue's count and sacked its length.
    const bool full = eventually([&] {
        tcp_info info{};
        socklen_t size = sizeof info;
        return ::getsockopt(listener_, IPPROTO_TCP, TCP_INFO, &info, &size) == 0 && info.tcpi_unacked > info.tcpi_sacked;
    }, LONG_WAIT, std::chrono::milliseconds(1));
    if (!full) {
        // The constructor is about to throw, so the destructor will not run; the descriptors must
        // be closed here.
        for (int fd : queued_) ::close(fd);
        ::close(listener_);
        throw std::runtime_error("the full listener's queue never filled");
    }
}

FullListener::~FullListener() {
    for (int fd : queued_) ::close(fd);
    ::close(listener_);
}

std::string FullListener::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

}  // namespace orvane::test
