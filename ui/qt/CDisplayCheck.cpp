#include "CDisplayCheck.h"

#include <cstdio>
#include <cstdlib>

namespace kestrel {

QtMessageHandler CDisplayCheck::s_previous = nullptr;
std::vector<std::pair<QtMsgType, QString>> CDisplayCheck::s_held;

namespace {

bool Named(const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr && value[0] != '\0';
}

}  // namespace

void CDisplayCheck::SayNoDisplay() {
    std::fputs(
        "kestrel: needs a display (an X server or Wayland); kestrel-cli does the same "
        "without one\n",
        stderr);
}

int CDisplayCheck::BeforeApplication(bool platformNamed) {
    if (platformNamed || Named("QT_QPA_PLATFORM") || Named("DISPLAY") || Named("WAYLAND_DISPLAY")) {
        return 0;
    }
    SayNoDisplay();
    return 1;
}

CDisplayCheck::CDisplayCheck() {
    s_previous = qInstallMessageHandler(&CDisplayCheck::Hold);
}

CDisplayCheck::~CDisplayCheck() {
    qInstallMessageHandler(s_previous);
    const QMessageLogContext context;
    for (const auto& [type, text] : s_held) {
        if (s_previous != nullptr) {
            s_previous(type, context, text);
        } else {
            std::fprintf(stderr, "%s\n", qPrintable(text));
        }
    }
    s_held.clear();
}

// A fatal message while the application is constructed is Qt failing to
// open the display or its platform plugin.
void CDisplayCheck::Hold(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type == QtFatalMsg) {
        SayNoDisplay();
        std::_Exit(1);
    }
    s_held.emplace_back(type, text);
}

}  // namespace kestrel
