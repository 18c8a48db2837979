#include "ClassicAddressText.h"

#include <arpa/inet.h>

namespace kestrel {

bool ReadsAsClassicAddress(const char* text) {
    in_addr ignored{};
    return ::inet_aton(text, &ignored) != 0;
}

}  // namespace kestrel
