// kestrel.exe: the tool on the Windows screen. The main dialog runs on the
// Win32 window system; the application object shows it modally and the
// program ends when it is closed.
#include "CToolApp.h"
#include "CWin32WindowSystem.h"

int main() {
    CWin32WindowSystem windowSystem;
    CToolApp tool(windowSystem);
    tool.InitInstance();
    return 0;
}
