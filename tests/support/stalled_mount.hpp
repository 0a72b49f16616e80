#pragma once
// A FUSE file system whose server never answers: whatever asks it anything waits until the
// mount is aborted. The test owns the server's side (the /dev/fuse descriptor) and aborts
// the mount when dropped, so that nothing is left waiting.
#include <filesystem>

namespace orvane::test {

class StalledMount {
public:
    // Mounts at `at` (made if missing); made() is false where the system refuses (no
    // /dev/fuse, no root's rights).
    explicit StalledMount(std::filesystem::path at);
    ~StalledMount();
    StalledMount(const StalledMount&) = delete;
    StalledMount& operator=(const StalledMount&) = delete;

    bool made() const { return mounted_; }
    // Ends every wait on the mount (with "Transport endpoint is not connected") and takes it away.
    void abort();

private:
    std::filesystem::path at_;
    int server_ = -1;
    bool mounted_ = false;
};

}  // namespace orvane::test
