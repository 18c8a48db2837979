#pragma once

#include <cstdint>

#include "WindowMessages.h"

namespace kestrel {

// Names the dialogs and the window systems share beyond the message loop's
// vocabulary: keys, button notifications, system commands and icons.

using INT_PTR = std::intptr_t;

// An icon, named by its resource id; 0 is none.
using HICON = int;

// Virtual keys carried in the wParam of WM_KEYDOWN.
constexpr WPARAM VK_TAB = 0x09;
constexpr WPARAM VK_RETURN = 0x0D;
constexpr WPARAM VK_MENU = 0x12;
constexpr WPARAM VK_ESCAPE = 0x1B;
constexpr WPARAM VK_SPACE = 0x20;

// Notification code of a button press, in the high word of WM_COMMAND's wParam.
constexpr UINT BN_CLICKED = 0;

// System commands (WM_SYSCOMMAND's wParam). The low four bits are reserved
// for the window system, so a command is compared with them cleared.
constexpr UINT SC_CLOSE = 0xF060;
constexpr UINT SC_COMMAND_MASK = 0xFFF0;

constexpr WPARAM MAKEWPARAM(unsigned low, unsigned high) {
    return static_cast<WPARAM>((low & 0xFFFFu) | ((high & 0xFFFFu) << 16));
}
constexpr unsigned LOWORD(WPARAM value) {
    return static_cast<unsigned>(value & 0xFFFFu);
}
constexpr unsigned HIWORD(WPARAM value) {
    return static_cast<unsigned>((value >> 16) & 0xFFFFu);
}

}  // namespace kestrel
