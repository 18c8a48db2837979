#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace kestrel {

// The system's 8-bit code page for text files that are not UTF-8: Windows
// has one (code page 932 for a Japanese user, 1252 for a western one), and
// Notepad and PowerShell write text in it. Linux has none: its text files
// are UTF-8.
class CAnsiCodePage {
public:
    // Hands the UTF-8 of `bytes` to `sink` piece by piece; false when the
    // system has no such code page or the bytes are not text in it.
    static bool ToUtf8(std::string_view bytes, const std::function<void(std::string_view)>& sink);
    // The code page's name for messages ("code page 932"), empty when none.
    static std::string Name();
};

}  // namespace kestrel
