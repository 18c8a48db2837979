// Linux: no system code page, but the same file must give the same run as
// on a Japanese Windows, where Excel's "CSV" and Notepad's "ANSI" are code
// page 932. Text that is not UTF-8 is read as CP932 through the tool's own
// table (CTextCodec), which converts as Windows does.
#include "CAnsiCodePage.h"

#include <string>

#include "CTextCodec.h"
#include "SecureWipe.h"

namespace kestrel {

// The converter reserves its output at once, so no part of the text (it
// may be a password) is left behind in a block given up while growing.
bool CAnsiCodePage::ToUtf8(std::string_view bytes,
                           const std::function<void(std::string_view)>& sink) {
    std::string utf8;
    const bool ok = CTextCodec::AnsiToUtf8(bytes, utf8);
    if (ok) {
        sink(utf8);
    }
    SecureWipe(utf8.data(), utf8.size());
    return ok;
}

std::string CAnsiCodePage::Name() {
    return "CP932";
}

}  // namespace kestrel
