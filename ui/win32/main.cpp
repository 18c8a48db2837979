// kestrel.exe: the tool on the Windows screen. The main dialog runs on the
// Win32 window system; the application object shows it modally and the
// program ends when it is closed. --version and --help print their text
// instead, as kestrel does on Linux (StartupSwitches.cpp).
#include "CToolApp.h"
#include "CWin32WindowSystem.h"
#include "StartupSwitches.h"

namespace kestrel {

int Main() {
    if (const int status = HandleStartupSwitches(); status >= 0) {
        return status;
    }
    CWin32WindowSystem windowSystem;
    CToolApp tool(windowSystem);
    tool.InitInstance();
    return 0;
}

}  // namespace kestrel

int main() {
    return kestrel::Main();
}
