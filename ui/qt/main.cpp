// kestrel: the tool on the screen. The main dialog runs on the Qt window
// system; the application object shows it modally and the program ends when
// it is closed.

#include <QApplication>

#include <langinfo.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <optional>

#include "CDisplayCheck.h"
#include "CQtWindowSystem.h"
#include "CStartupArguments.h"
#include "CToolApp.h"
#include "CoreDumps.h"
#include "VersionInfo.h"

namespace kestrel {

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
    "window's background, with Alt+Space, or with Shift+F10 or the Menu key outside\n"
    "a field. Most window managers keep Alt+Space for their own window menu; there,\n"
    "use one of the others or F1.\n"
    "\n"
    "  --help     show this text and exit\n"
    "  --version  show the version and exit\n";

// Returns the exit status when the command line asks for something other
// than the window, -1 when the window is to be shown. Qt's own options
// (-platform, -display, ...) are left to QApplication.
int HandleCommandLine(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("%s\n", kAboutVersionText);
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
    }
    return -1;
}

// Xlib writes a window's old title property (WM_NAME) in the character
// type of the C library's locale, from the bytes Qt hands it, which are
// UTF-8 in every locale. In the POSIX locale (LANG unset) or a non-UTF-8
// one the Japanese titles came out as mojibake there, while _NET_WM_NAME
// was right. Called after QApplication has set the user's locale.
void UseUtf8CharacterType() {
    if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) {
        std::setlocale(LC_CTYPE, "C.UTF-8");
    }
}

}  // namespace

int Main(int argc, char** argv) {
    if (const int status = HandleCommandLine(argc, argv); status >= 0) {
        return status;
    }
    if (const int status =
            CStartupArguments::Check(argc, argv, "Usage: kestrel [--help] [--version]\n");
        status != 0) {
        return status;
    }
    if (const int status =
            CDisplayCheck::BeforeApplication(CStartupArguments::NamesPlatform(argc, argv));
        status != 0) {
        return status;
    }
    // Passwords are typed into the window: no core file may keep them.
    TurnOffCoreDumps();
    std::optional<CDisplayCheck> displayCheck(std::in_place);
    QApplication application(argc, argv);
    displayCheck.reset();
    UseUtf8CharacterType();
    QApplication::setApplicationName(QStringLiteral("Kestrel"));
    QApplication::setDesktopFileName(QStringLiteral("kestrel"));
    QApplication::setWindowIcon(CQtWindowSystem::ApplicationIcon());

    CQtWindowSystem windowSystem;
    CToolApp tool(windowSystem);
    tool.InitInstance();
    return 0;
}

}  // namespace kestrel

int main(int argc, char** argv) {
    return kestrel::Main(argc, argv);
}
