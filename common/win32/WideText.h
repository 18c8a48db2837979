#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrel {

// Text between the program's UTF-8 and the UTF-16 that Windows' wide
// functions take and give.

// Bytes that are not UTF-8 become U+FFFD.
std::wstring WideFromUtf8(std::string_view utf8);
// Nothing when `utf8` is not UTF-8 throughout.
std::optional<std::wstring> WideFromValidUtf8(std::string_view utf8);
// A lone surrogate becomes U+FFFD.
std::string Utf8FromWide(std::wstring_view wide);

}  // namespace kestrel
