#pragma once

#include "KestrelVersion.h"

namespace kestrel {

// The program's version resource.
struct VersionInfo {
    int fileVersion[4];
    int productVersion[4];
    int languageId;  // 0x0411: Japanese
    int codePage;    // 932: the texts' 8-bit code page
};

const VersionInfo& ApplicationVersion();

// The line the About box and --version show.
constexpr const char* kAboutVersionText = "Kestrel Version " KESTREL_VERSION_STRING;

}  // namespace kestrel
