#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace kestrel {

// The 8-bit code page for text files that are not UTF-8: on Windows the
// system's (code page 932 for a Japanese user, 1252 for a western one), in
// which Notepad, PowerShell and Excel's "CSV" write text. Linux has none of
// its own and reads CP932, so that a file from a Japanese office gives the
// same run on both systems.
class CAnsiCodePage {
public:
    // Hands the UTF-8 of `bytes` to `sink` piece by piece; false when the
    // bytes are not text in the code page.
    static bool ToUtf8(std::string_view bytes, const std::function<void(std::string_view)>& sink);
    // The code page's name for messages ("code page 932").
    static std::string Name();
};

}  // namespace kestrel
