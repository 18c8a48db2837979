/*
 * Drives the main dialog through real native windows for tests. Input is posted to the native
 * queue, and the pump methods carry it through that queue and the program's own until a condition
 * holds or nothing is left. A message box opened on the way reaches the observer set in the
 * constructor, which records it in `boxes` and has it answered, so one pump call can span a whole
 * execution. The free functions at the end read boxes and picture windows as they appear on the
 * screen.
 */
#include "Win32DialogHarness.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "CMessageLoop.h"
#include "CMessageTarget.h"
#include "NativeQueue.h"
#include "WideText.h"

// After the program's own headers, always.
#include "NativeWindows.h"

namespace kestrel {

namespace {

// Keeps the loop waking up while a test waits.
class Ticker : public CMessageTarget {
public:
    // Without a tick every 10 ms, PumpUntil could sit in PumpMessage on an empty queue and not get
    // back to its deadline check.
    Ticker() { SetTimer(GetSafeHwnd(), 1, 10); }
    LRESULT WindowProc(UINT, WPARAM, LPARAM) override { return 0; }
};

constexpr int kLockedControls[] = {IDC_ADDRESS, IDC_LOGIN_PASSWORD, IDC_ADMIN_PASSWORD,
                                   IDC_EXECUTE, IDC_HTTPD_ON,       IDC_HTTPD_OFF,
                                   IDC_UPNP_ON, IDC_UPNP_OFF,       IDCANCEL};

// `::HWND` is the native handle, `HWND` in this namespace the program's own. Text beyond 1023
// characters is cut off.
std::string TextOf(::HWND window) {
    wchar_t text[1024] = {};
    ::GetWindowTextW(window, text, 1024);
    return Utf8FromWide(text);
}

}  // namespace

Win32DialogHarness::Win32DialogHarness() {
    // The observer captures `this`, so the harness must stay where it was constructed. The box is
    // recorded before the hook runs, so a hook already finds it at the end of `boxes`.
    ws.SetMessageBoxObserver([this](const CWin32WindowSystem::MessageBoxRecord&, void* box) {
        boxes.push_back(ReadBox(box, Native()));
        if (!(onMessageBox && onMessageBox(box))) {
            AnswerBox(box);
        }
    });
    app.m_pMainWnd = &dialog;
    dialog.Create();
    ws.ShowDialogWindow(Hwnd(), false);
    PumpPending();
}

Win32DialogHarness::~Win32DialogHarness() {
    // `dialog` is destroyed before `app`, which would otherwise still point to it.
    app.m_pMainWnd = nullptr;
}

void* Win32DialogHarness::Control(int controlId) const {
    return ::GetDlgItem(static_cast<::HWND>(Native()), controlId);
}

void Win32DialogHarness::Type(int controlId, const std::string& utf8) {
    auto* control = static_cast<::HWND>(Control(controlId));
    // One WM_CHAR for each UTF-16 unit, sent straight to the control, so the focus need not be
    // there. Nothing is cleared first: the text joins what the field holds.
    for (wchar_t c : WideFromUtf8(utf8)) {
        ::PostMessageW(control, WM_CHAR, c, 1);
    }
    PumpPending();
}

// Only posts, as Click does: nothing happens until the caller pumps. Type, in contrast, pumps
// before it returns.
void Win32DialogHarness::PressKey(int controlId, unsigned virtualKey) {
    ::PostMessageW(static_cast<::HWND>(Control(controlId)), WM_KEYDOWN, virtualKey, 1);
    ::PostMessageW(static_cast<::HWND>(Control(controlId)), WM_KEYUP, virtualKey,
                   static_cast<LPARAM>(0xC0000001u));
}

// BM_CLICK presses the button as the mouse does (down and up inside it).
void Win32DialogHarness::Click(int controlId) {
    ::PostMessageW(static_cast<::HWND>(Control(controlId)), BM_CLICK, 0, 0);
}

void Win32DialogHarness::Fill(const std::string& address, const std::string& login,
                              const std::string& admin) {
    Type(IDC_ADDRESS, address);
    Type(IDC_LOGIN_PASSWORD, login);
    Type(IDC_ADMIN_PASSWORD, admin);
}

// `done` is tested before the clock, so a condition met late still counts. The limit is checked
// only between messages; one that runs a loop of its own, such as a message box's, can overrun it.
bool Win32DialogHarness::PumpUntil(const std::function<bool()>& done,
                                   std::chrono::milliseconds limit) {
    Ticker ticker;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    CMessageLoop& loop = CMessageLoop::Current();
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        loop.PumpMessage();
    }
    return true;
}

// Pumps until neither queue holds anything: a native message dispatched
// may queue one of the program's, and the other way round.
void Win32DialogHarness::PumpPending() {
    CMessageLoop& loop = CMessageLoop::Current();
    // The bound keeps windows that go on queuing messages from hanging the test; after 100 rounds
    // it returns with whatever is left.
    for (int round = 0; round < 100; ++round) {
        NativeQueue::DispatchPending(&CWin32WindowSystem::FilterNativeMessage);
        MSG msg;
        // Only looks, without removing, so that PumpMessage below is called just when a message is
        // there and cannot block.
        if (!loop.PeekMessage(&msg, false)) {
            ::MSG native;
            if (!::PeekMessageW(&native, nullptr, 0, 0, PM_NOREMOVE)) {
                return;
            }
            continue;
        }
        loop.PumpMessage();
    }
}

bool Win32DialogHarness::ExecutionFinished() const {
    // Idle alone would also hold while the key that starts the execution is still queued.
    return dialog.Outcome().finished && dialog.Step() == STEP_IDLE;
}

// True only if all the listed controls are in the asked state; when some are enabled and some not,
// both `true` and `false` give false. A disabled parent does not count, as IsWindowEnabled looks
// at the control's own state.
bool Win32DialogHarness::ControlsEnabled(bool enabled) const {
    for (int id : kLockedControls) {
        if ((::IsWindowEnabled(static_cast<::HWND>(Control(id))) != FALSE) != enabled) {
            return false;
        }
    }
    return true;
}

ShownBox ReadBox(void* box, void* mainWindow) {
    auto* window = static_cast<::HWND>(box);
    ShownBox shown;
    shown.caption = TextOf(window);
    // `mainWindow` must be a real handle: a box without an owner yields null here.
    shown.ownedByMainWindow = ::GetWindow(window, GW_OWNER) == mainWindow;
    // The text is the static control with id 0xFFFF; the icon a static
    // with SS_ICON; the buttons are the box's push buttons.
    for (::HWND child = ::GetWindow(window, GW_CHILD); child != nullptr;
         child = ::GetWindow(child, GW_HWNDNEXT)) {
        wchar_t className[32] = {};
        ::GetClassNameW(child, className, 32);
        const LONG style = ::GetWindowLongW(child, GWL_STYLE);
        if (::lstrcmpiW(className, L"Button") == 0) {
            ++shown.buttonCount;
            shown.buttonText = TextOf(child);
        } else if (::lstrcmpiW(className, L"Static") == 0) {
            // The static type is a number in the low style bits, not a flag, so it is masked out
            // before comparing.
            if ((style & SS_TYPEMASK) == SS_ICON) {
                shown.hasIcon = ::SendMessageW(child, STM_GETICON, 0, 0) != 0;
            } else if (::GetDlgCtrlID(child) == 0xFFFF) {
                shown.text = TextOf(child);
            }
        }
    }
    return shown;
}

// Posted, not sent, so the observer can return first and the box's own loop then closes it.
void AnswerBox(void* box) {
    ::PostMessageW(static_cast<::HWND>(box), WM_COMMAND, IDOK, 0);
}

bool WriteScreenshot(void* window, const std::string& path) {
    auto* native = static_cast<::HWND>(window);
    RECT frame{};
    if (!::GetWindowRect(native, &frame)) {
        return false;
    }
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    // The whole screen's DC, so the window must be visible and uncovered, and the frame's screen
    // coordinates serve as the source position.
    const HDC screen = ::GetDC(nullptr);
    const HDC memory = ::CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;  // bottom-up, as BMP files store it
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    const HBITMAP bitmap = ::CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    const HGDIOBJ previous = ::SelectObject(memory, bitmap);
    ::RedrawWindow(native, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    // What the screen shows there: the window as drawn, frame included.
    const bool copied =
        ::BitBlt(memory, 0, 0, width, height, screen, frame.left, frame.top, SRCCOPY) != FALSE;
    ::GdiFlush();
    // At 32 bits a pixel, rows need no padding to a multiple of four bytes: 300 x 200 pixels take
    // 240000 bytes.
    const std::size_t size = static_cast<std::size_t>(width) * height * 4;
    const auto* pixels = static_cast<const std::uint32_t*>(bits);
    // Text, frames and icons give many colours; an empty area one or two.
    std::vector<std::uint32_t> colours;
    for (std::size_t i = 0; copied && i < size / 4 && colours.size() < 8; ++i) {
        // The top byte is no part of the colour and would make equal colours look different.
        const std::uint32_t colour = pixels[i] & 0xFFFFFF;
        if (std::find(colours.begin(), colours.end(), colour) == colours.end()) {
            colours.push_back(colour);
        }
    }
    // A picture with seven colours or fewer is still written, but the result is false.
    const bool varied = colours.size() >= 8;
    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42;  // "BM"
    // 14 + 40 = 54 bytes of headers come before the pixels, so the 300 x 200 picture makes a file
    // of 240054 bytes.
    file.bfOffBits = sizeof file + sizeof info.bmiHeader;
    file.bfSize = static_cast<DWORD>(file.bfOffBits + size);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(&file), sizeof file);
    out.write(reinterpret_cast<const char*>(&info.bmiHeader), sizeof info.bmiHeader);
    out.write(static_cast<const char*>(bits), static_cast<std::streamsize>(size));
    const bool written = out.good();
    ::SelectObject(memory, previous);
    ::DeleteObject(bitmap);
    ::DeleteDC(memory);
    ::ReleaseDC(nullptr, screen);
    return copied && written && varied;
}

// Runs in another font or at another DPI picture to names of their own.
std::string ScreenshotPath(const std::string& name) {
    std::filesystem::create_directories(KESTREL_SCREENSHOT_DIR);
    const char* suffix = std::getenv("KESTREL_SCREENSHOT_SUFFIX");
    // `name` needs an extension, since `substr` throws when there is no dot. With the suffix
    // "-large", "win32-main-dialog.bmp" splits at 17 and becomes "win32-main-dialog-large.bmp".
    const std::size_t dot = name.rfind('.');
    return std::string(KESTREL_SCREENSHOT_DIR) + "/" + name.substr(0, dot) +
           (suffix != nullptr ? suffix : "") + name.substr(dot);
}

}  // namespace kestrel
