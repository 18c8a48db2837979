#include "VersionInfo.h"

namespace kestrel {

const VersionInfo& ApplicationVersion() {
    static constexpr VersionInfo kVersion = {{1, 0, 1, 0}, {1, 0, 1, 0}, 0x0411, 932};
    return kVersion;
}

}  // namespace kestrel
