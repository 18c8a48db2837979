// --version and --help of kestrel.exe: the version as kestrel on Linux
// prints it, and the usage of the Windows window.
// clang-format off
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <string>

#include "StartupSwitches.h"
#include "VersionInfo.h"
#include "WideText.h"

namespace kestrel {

namespace {

// Paragraphs, and the option lines, which are never joined.
constexpr const char* kUsageParagraphs[] = {
    "Usage: kestrel.exe [--help] [--version]",
    "",
    "Switches a router's web server (\"httpd service\") and UPnP (\"upnp use\") on or off "
    "through its Telnet console and saves the setting. Type the router's IPv4 address and its "
    "two passwords in the window, choose ON or OFF and press 実行; the outcome is shown in a "
    "message box. For scripts and consoles, use kestrel-cli.exe.",
    "",
    "Keys: Enter runs 実行 from any field or ON/OFF button, Tab moves between the controls, the "
    "arrow keys between ON and OFF, Esc closes the window. The window menu (Alt+Space, or a "
    "right click on the title bar) holds バージョン情報 Kestrel. While 実行中 is shown the "
    "controls and that item are locked and the window does not close.",
    "",
    "  --help     show this text and exit",
    "  --version  show the version and exit",
};

constexpr int kConsoleColumns = 79;

// Columns a UTF-8 character takes on a console: two for the Japanese ones
// (three-byte forms), one for the rest.
int ColumnsOf(unsigned char lead) {
    return lead >= 0xE0 ? 2 : 1;
}

// Breaks a paragraph at spaces so that no line is wider than the console.
std::string Wrapped(const std::string& paragraph) {
    std::string text;
    std::string line;
    int lineColumns = 0;
    std::size_t start = 0;
    while (start <= paragraph.size()) {
        std::size_t end = paragraph.find(' ', start);
        if (end == std::string::npos) {
            end = paragraph.size();
        }
        const std::string word = paragraph.substr(start, end - start);
        int wordColumns = 0;
        for (const char c : word) {
            if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
                wordColumns += ColumnsOf(static_cast<unsigned char>(c));
            }
        }
        if (!line.empty() && lineColumns + 1 + wordColumns > kConsoleColumns) {
            text += line + "\n";
            line.clear();
            lineColumns = 0;
        }
        line += (line.empty() ? "" : " ") + word;
        lineColumns += (lineColumns == 0 ? 0 : 1) + wordColumns;
        start = end + 1;
    }
    return text + line + "\n";
}

}  // namespace

std::string HelpText(bool forMessageBox) {
    std::string text;
    for (const char* paragraph : kUsageParagraphs) {
        const std::string p = paragraph;
        const bool optionLine = p.rfind("  --", 0) == 0;
        text += forMessageBox || optionLine || p.empty() ? p + "\n" : Wrapped(p);
    }
    return text;
}

namespace {

// A window program has no console of its own. Redirected to a file or pipe,
// the UTF-8 bytes go there; started from a console, the text goes to that
// console; started from the desktop, it is shown in a message box.
void Show(const std::string& text, const std::string& boxText) {
    const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD written = 0;
    if (output != nullptr && output != INVALID_HANDLE_VALUE &&
        ::GetFileType(output) != FILE_TYPE_CHAR && ::GetFileType(output) != FILE_TYPE_UNKNOWN) {
        ::WriteFile(output, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        return;
    }
    std::wstring wide = WideFromUtf8(text);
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
    wide = WideFromUtf8(boxText);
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
            Show(std::string(kAboutVersionText) + "\n", kAboutVersionText);
            status = 0;
        } else if (arg == L"--help" || arg == L"-h") {
            Show(HelpText(false), HelpText(true));
            status = 0;
        }
    }
    ::LocalFree(args);
    return status;
}

}  // namespace kestrel
