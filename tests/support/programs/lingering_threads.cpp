// A program whose main thread ends while another of its threads runs on, as some games do:
// the system then names no executable for the process, only for its remaining thread.
#include <pthread.h>
#include <unistd.h>

namespace {

void* linger(void*) {
    ::sleep(600);
    return nullptr;
}

}  // namespace

int main() {
    pthread_t thread;
    if (::pthread_create(&thread, nullptr, linger, nullptr) != 0) return 1;
    ::pthread_exit(nullptr);
}
