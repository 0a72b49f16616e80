/*
 * Swaps a C.UTF-8 character-type locale in for the calling thread and puts the earlier one back on
 * destruction.
 */
#include "platform/thread_locale.hpp"

namespace orvane::platform {

Utf8ThreadLocale::Utf8ThreadLocale() {
    utf8_ = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (utf8_) previous_ = ::uselocale(utf8_);
}

Utf8ThreadLocale::~Utf8ThreadLocale() {
    if (!utf8_) return;
    ::uselocale(previous_);
    ::freelocale(utf8_);
}

}  // namespace orvane::platform
