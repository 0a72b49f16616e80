#pragma once
// A raw HTTP server on 127.0.0.1 for the transfers that cpp-httplib will not play: one that
// never answers, or stops in the middle. It reads each request's head, sends the pieces of its
// script, each after its pause, and then holds the connection open in silence until the client
// hangs up or `hold` has passed.
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace orvane::test {

class ScriptedServer {
public:
    struct Piece {
        std::chrono::milliseconds pause;
        std::string bytes;
    };

    ScriptedServer(std::vector<Piece> script, std::chrono::milliseconds hold);
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    std::string url(const std::string& path) const;
    // Connections whose client hung up during the silence, before the server let go.
    int hung_up_by_client() const { return hung_up_by_client_; }
    // Connections the server closed at the end of the silence.
    int let_go() const { return let_go_; }
    // Connections that got the whole script: the client did not give up while it went on.
    int played_out() const { return played_out_; }

    // A response head announcing a body of `length` bytes.
    static std::string head(std::size_t length);
    // `bytes` sent `times` times, each after `pause`: a server that keeps a head from ending.
    static std::vector<Piece> repeated(std::chrono::milliseconds pause, const std::string& bytes, int times);

private:
    void serve(int client);
    // Waits up to `limit` for the client to send or hang up; false when the server stops.
    enum class Wait { Quiet, ClientDone, Stopping };
    Wait wait_on(int client, std::chrono::milliseconds limit) const;

    std::vector<Piece> script_;
    std::chrono::milliseconds hold_;
    int listener_ = -1;
    int stop_pipe_[2] = {-1, -1};
    int port_ = 0;
    std::atomic<int> hung_up_by_client_{0};
    std::atomic<int> let_go_{0};
    std::atomic<int> played_out_{0};
    std::thread thread_;
};

// A listener on 127.0.0.1 whose queue its own connections fill, so that the system drops the
// next client's connection request: connecting to it waits without an answer.
class FullListener {
public:
    FullListener();
    ~FullListener();
    FullListener(const FullListener&) = delete;
    FullListener& operator=(const FullListener&) = delete;
    std::string url(const std::string& path) const;

private:
    int listener_ = -1;
    std::vector<int> queued_;
    int port_ = 0;
};

}  // namespace orvane::test
