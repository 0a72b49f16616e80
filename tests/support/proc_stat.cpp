/*
 * Reads a process's state letter and parent pid from /proc/<pid>/stat. children_of scans every
 * all-digit /proc entry and keeps those whose parent matches.
 */
#include "proc_stat.hpp"

#include "test_support.hpp"

#include <filesystem>
#include <sstream>
#include <string>

namespace orvane::test {

std::optional<ProcStat> proc_stat(pid_t pid) {
    // "pid (comm) state ppid ...": the name may hold blanks and brackets, the last ")" ends it.
    const std::string text = read_file(std::filesystem::path("/proc") / std::to_string(pid) / "stat");
    // Splitting after the last ')' skips the command name even when it holds ')' or blanks: "42
    // (a) b) S 1 ..." yields state S and parent 1.
    const auto close = text.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(text.substr(close + 1));
    ProcStat s;
    if (!(fields >> s.state >> s.parent)) return std::nullopt;
    return s;
}

bool process_runs(pid_t pid) {
    const auto s = proc_stat(pid);
    return s && s->state != 'Z' && s->state != 'X';
}

std::set<pid_t> children_of(pid_t parent) {
    std::set<pid_t> out;
    std::error_code ec;
    // If /proc cannot be opened, ec is set and the loop runs zero times, giving an empty set.
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        // Only all-digit names are processes; entries such as self or sys are skipped.
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        const auto pid = static_cast<pid_t>(std::stol(name));
        if (const auto s = proc_stat(pid); s && s->parent == parent) out.insert(pid);
    }
    return out;
}

}  // namespace orvane::test
