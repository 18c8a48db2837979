#include "VersionInfo.h"

namespace kestrel {

const VersionInfo& ApplicationVersion() {
    static constexpr VersionInfo kVersion = {
        {KESTREL_VERSION_MAJOR, KESTREL_VERSION_MINOR, KESTREL_VERSION_PATCH, 0},
        {KESTREL_VERSION_MAJOR, KESTREL_VERSION_MINOR, KESTREL_VERSION_PATCH, 0},
        0x0411,
        932};
    return kVersion;
}

}  // namespace kestrel
