/*
 * Accepts whatever inet_aton can parse and throws the parsed address away.
 */
#include "ClassicAddressText.h"

#include <arpa/inet.h>

bool ReadsAsClassicAddress(const char* text) {
    in_addr ignored{};
    return ::inet_aton(text, &ignored) != 0;
}
