#include "CStartupArguments.h"

#include <cstdio>
#include <cstring>

namespace kestrel {

namespace {

// QGuiApplication's and QApplication's own options, which Qt takes with one
// dash or two, the value after the name or after "=".
constexpr const char* kQtFlags[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};
constexpr const char* kQtOptionsWithValue[] = {"platform",      "platformpluginpath",
                                               "platformtheme", "plugin",
                                               "qmljsdebugger", "qwindowgeometry",
                                               "qwindowicon",   "qwindowtitle",
                                               "session",       "display",
                                               "geometry",      "name",
                                               "title",         "style",
                                               "stylesheet"};

// The option's name without its dashes and without "=value".
bool NameIs(const char* argument, const char* name) {
    const char* text = argument + (argument[1] == '-' ? 2 : 1);
    const std::size_t length = std::strlen(name);
    return std::strncmp(text, name, length) == 0 && (text[length] == '\0' || text[length] == '=');
}

bool HasValue(const char* argument) {
    return std::strchr(argument, '=') != nullptr;
}

}  // namespace

bool CStartupArguments::IsQtFlag(const char* name) {
    for (const char* flag : kQtFlags) {
        if (NameIs(name, flag)) {
            return true;
        }
    }
    return false;
}

bool CStartupArguments::IsQtOptionWithValue(const char* name) {
    for (const char* option : kQtOptionsWithValue) {
        if (NameIs(name, option)) {
            return true;
        }
    }
    return false;
}

int CStartupArguments::Check(int argc, char** argv, const char* usageLine) {
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (argument[0] == '-' && argument[1] != '\0') {
            if (IsQtFlag(argument)) {
                continue;
            }
            if (IsQtOptionWithValue(argument)) {
                if (!HasValue(argument) && ++i >= argc) {
                    std::fprintf(stderr, "kestrel: %s needs a value\n%s", argument, usageLine);
                    return 1;
                }
                continue;
            }
            std::fprintf(stderr, "kestrel: unknown option %s\n%s", argument, usageLine);
            return 1;
        }
        std::fprintf(stderr, "kestrel: unexpected argument %s\n%s", argument, usageLine);
        return 1;
    }
    return 0;
}

bool CStartupArguments::NamesPlatform(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] == '-' && NameIs(argv[i], "platform")) {
            return true;
        }
    }
    return false;
}

}  // namespace kestrel
