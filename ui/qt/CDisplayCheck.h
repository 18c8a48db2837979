#pragma once

#include <QString>
#include <QtGlobal>

#include <utility>
#include <vector>

namespace kestrel {

// Says in one line, with exit status 1, that the window needs a display and
// that kestrel-cli works without one: before QApplication when no display
// is named at all, and while it is constructed when Qt cannot open the one
// named (Qt would otherwise print several lines and abort). Qt's other
// messages of that time are passed on once the application stands.
class CDisplayCheck {
public:
    // 0 when a display is named (DISPLAY, WAYLAND_DISPLAY) or Qt's platform
    // is chosen (QT_QPA_PLATFORM, -platform); otherwise 1, after the line.
    static int BeforeApplication(bool platformNamed);

    // Holds Qt's messages from here until the destructor.
    CDisplayCheck();
    ~CDisplayCheck();
    CDisplayCheck(const CDisplayCheck&) = delete;
    CDisplayCheck& operator=(const CDisplayCheck&) = delete;

private:
    static void Hold(QtMsgType type, const QMessageLogContext& context, const QString& text);
    static void SayNoDisplay();

    static QtMessageHandler s_previous;
    static std::vector<std::pair<QtMsgType, QString>> s_held;
};

}  // namespace kestrel
