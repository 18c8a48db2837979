#pragma once

#include "CWinApp.h"

namespace kestrel {

// The application: prepares the platform, runs the main dialog modally and
// ends the program when the dialog is closed. The program's main chooses
// the window system (a screen, or none).
class CToolApp : public CWinApp {
public:
    // Starts the socket layer once; true on success.
    using SocketStarter = bool (*)();

    explicit CToolApp(IWindowSystem& windowSystem, SocketStarter startSockets = nullptr);

    // The whole life of the tool. Returns false: there is no loop of the
    // application's own after the dialog.
    bool InitInstance() override;

private:
    SocketStarter m_startSockets;
};

}  // namespace kestrel
