#pragma once

namespace kestrel {

// The window's command line before Qt sees it: the program's own --help and
// --version, the options QApplication takes (-platform, -display, -style,
// ...), and nothing else. An unknown option or a stray argument is refused
// with the usage line and exit status 1, like kestrel-cli, instead of
// being ignored while the window opens.
class CStartupArguments {
public:
    // 0 when every argument is known, otherwise the usage error's exit
    // status after the message on standard error.
    static int Check(int argc, char** argv, const char* usageLine);

    // Whether the command line chooses Qt's platform (-platform NAME).
    static bool NamesPlatform(int argc, char** argv);

private:
    static bool IsQtFlag(const char* name);
    static bool IsQtOptionWithValue(const char* name);
};

}  // namespace kestrel
