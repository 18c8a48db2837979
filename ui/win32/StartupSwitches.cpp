// --version and --help of kestrel.exe: the same texts as kestrel on Linux.
// clang-format off
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <string>

#include "StartupSwitches.h"
#include "VersionInfo.h"

namespace {

constexpr const char* kUsage =
    "Usage: kestrel [--help] [--version]\n"
    "\n"
    "Switches a router's web server (\"httpd service\") and UPnP (\"upnp use\") on or\n"
    "off through its Telnet console and saves the setting. Type the router's IPv4\n"
    "address and its two passwords in the window and press 実行. For scripts and\n"
    "consoles without a display, use kestrel-cli.\n"
    "\n"
    "Keys: Enter runs 実行 from any field or ON/OFF button, Tab moves between the\n"
    "controls, Esc closes the window, F1 shows the version (バージョン情報).\n"
    "The window's own menu (閉じる, バージョン情報) opens with a right click on the\n"
    "window's background or with Alt+Space.\n"
    "\n"
    "  --help     show this text and exit\n"
    "  --version  show the version and exit\n";

std::wstring Widen(const std::string& utf8) {
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length > 1 ? length : 1), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, wide.data(), length);
    wide.resize(wide.size() - 1);
    return wide;
}

// A window program has no console of its own. Redirected to a file or pipe,
// the UTF-8 bytes go there; started from a console, the text goes to that
// console; started from the desktop, it is shown in a message box.
void Show(const std::string& text) {
    const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD written = 0;
    if (output != nullptr && output != INVALID_HANDLE_VALUE &&
        ::GetFileType(output) != FILE_TYPE_CHAR && ::GetFileType(output) != FILE_TYPE_UNKNOWN) {
        ::WriteFile(output, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        return;
    }
    const std::wstring wide = Widen(text);
    if (::AttachConsole(ATTACH_PARENT_PROCESS)) {
        const HANDLE console = ::CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr,
                                             OPEN_EXISTING, 0, nullptr);
        if (console != INVALID_HANDLE_VALUE) {
            ::WriteConsoleW(console, wide.data(), static_cast<DWORD>(wide.size()), &written,
                            nullptr);
            ::CloseHandle(console);
            ::FreeConsole();
            return;
        }
        ::FreeConsole();
    }
    ::MessageBoxW(nullptr, wide.c_str(), L"Kestrel", MB_OK | MB_ICONINFORMATION);
}

}  // namespace

int HandleStartupSwitches() {
    int count = 0;
    wchar_t** args = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (args == nullptr) {
        return -1;
    }
    int status = -1;
    for (int i = 1; i < count && status < 0; ++i) {
        const std::wstring arg = args[i];
        if (arg == L"--version") {
            Show(std::string(kAboutVersionText) + "\n");
            status = 0;
        } else if (arg == L"--help" || arg == L"-h") {
            Show(kUsage);
            status = 0;
        }
    }
    ::LocalFree(args);
    return status;
}
