#include "platform/localzone.h"

#include <cstdlib>
#include <ctime>

namespace kelvora {

void PinLocalTimeZone() {
    if (std::getenv("TZ") != nullptr) return;
    // The leading colon names a zone file; Qt reads this value as "the
    // system's zone" too.
    ::setenv("TZ", ":/etc/localtime", 1);
    ::tzset();
}

}  // namespace kelvora
