#pragma once
// The C library's idea of text on one thread.
#include <locale.h>

namespace orvane::platform {

// While alive, the calling thread's C library reads and writes text as UTF-8, whatever
// the process's locale is; where the system has no UTF-8 locale nothing changes.
class Utf8ThreadLocale {
public:
    Utf8ThreadLocale();
    ~Utf8ThreadLocale();
    Utf8ThreadLocale(const Utf8ThreadLocale&) = delete;
    Utf8ThreadLocale& operator=(const Utf8ThreadLocale&) = delete;

private:
    locale_t utf8_ = static_cast<locale_t>(0);
    locale_t previous_ = static_cast<locale_t>(0);
};

}  // namespace orvane::platform
