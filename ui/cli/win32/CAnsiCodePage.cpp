// Windows: the ANSI code page of the system (GetACP), through the system's
// converter, in fixed buffers that are wiped: the text may be a password.
#include "CAnsiCodePage.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace kestrel {

namespace {

// Bounded pieces: a DBCS lead byte is never split from its trail byte.
constexpr std::size_t kPiece = 256;

std::size_t PieceLength(std::string_view bytes, UINT codePage) {
    if (bytes.size() <= kPiece) {
        return bytes.size();
    }
    std::size_t length = 0;
    while (length < kPiece) {
        const bool lead = ::IsDBCSLeadByteEx(codePage, static_cast<BYTE>(bytes[length])) != FALSE;
        if (lead && length + 2 > kPiece) {
            break;
        }
        length += lead ? 2 : 1;
    }
    return length;
}

}  // namespace

bool CAnsiCodePage::ToUtf8(std::string_view bytes,
                           const std::function<void(std::string_view)>& sink) {
    const UINT codePage = ::GetACP();
    wchar_t wide[kPiece];
    char utf8[kPiece * 3];
    bool ok = true;
    while (ok && !bytes.empty()) {
        const std::size_t length = PieceLength(bytes, codePage);
        const int units = ::MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(),
                                                static_cast<int>(length), wide, kPiece);
        const int count = units > 0 ? ::WideCharToMultiByte(CP_UTF8, 0, wide, units, utf8,
                                                            sizeof utf8, nullptr, nullptr)
                                    : 0;
        ok = count > 0;
        if (ok) {
            sink(std::string_view(utf8, static_cast<std::size_t>(count)));
        }
        bytes.remove_prefix(length);
    }
    SecureZeroMemory(wide, sizeof wide);
    SecureZeroMemory(utf8, sizeof utf8);
    return ok;
}

std::string CAnsiCodePage::Name() {
    return "code page " + std::to_string(::GetACP());
}

}  // namespace kestrel
