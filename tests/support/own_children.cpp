#include "own_children.hpp"

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>

namespace orvane::test {
namespace {

struct ProcStat {
    char state = '?';
    pid_t parent = 0;
};

// The state and parent from /proc/<pid>/stat; the name before them is in parentheses and may
// hold spaces or parentheses itself, so the fields are read after its last ')'.
std::optional<ProcStat> proc_stat(const std::filesystem::path& dir) {
    std::ifstream in(dir / "stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(text.substr(close + 1));
    ProcStat s;
    if (!(fields >> s.state >> s.parent)) return std::nullopt;
    return s;
}

std::set<pid_t> children(bool running_only) {
    std::set<pid_t> out;
    const pid_t self = ::getpid();
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        const auto s = proc_stat(entry.path());
        if (!s || s->parent != self) continue;
        if (running_only && (s->state == 'Z' || s->state == 'X')) continue;
        out.insert(static_cast<pid_t>(std::stol(name)));
    }
    return out;
}

}  // namespace

std::set<pid_t> own_children() { return children(false); }

std::set<pid_t> NewChildren::running() const {
    std::set<pid_t> out;
    for (pid_t pid : children(true))
        if (!before_.contains(pid)) out.insert(pid);
    return out;
}

bool NewChildren::wait_ended(std::chrono::milliseconds limit) const {
    return eventually([&] { return running().empty(); }, limit, std::chrono::milliseconds(10));
}

}  // namespace orvane::test
