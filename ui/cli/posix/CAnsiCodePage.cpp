// Linux: text files are UTF-8; no other 8-bit code page is guessed at.
#include "CAnsiCodePage.h"

namespace kestrel {

bool CAnsiCodePage::ToUtf8(std::string_view, const std::function<void(std::string_view)>&) {
    return false;
}

std::string CAnsiCodePage::Name() {
    return std::string();
}

}  // namespace kestrel
