// The entry point of kestrel-cli.exe. Windows hands a program its command
// line as UTF-16; the C runtime's char** form of it is in the ANSI code page,
// which cannot hold every character. The arguments are taken from the
// UTF-16 command line and given to the shared entry (CliMain.h) as UTF-8,
// the program's text everywhere.
// clang-format off
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <string>
#include <vector>

#include "CliMain.h"
#include "WideText.h"

namespace kestrel {

int Main() {
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (wide == nullptr) {
        return 1;
    }
    std::vector<std::string> args;
    for (int i = 0; i < count; ++i) {
        args.push_back(Utf8FromWide(wide[i]));
    }
    ::LocalFree(wide);
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    return KestrelCliMain(count, argv.data());
}

}  // namespace kestrel

int main() {
    return kestrel::Main();
}
