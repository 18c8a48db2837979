#pragma once

#include <QPoint>
#include <QRect>

#include <optional>
#include <string>
#include <vector>

namespace kestrel {

// The mouse and keyboard of an X display, worked with xdotool through the
// XTEST extension: the X server delivers each event as it would a real
// device's, to the window under the pointer or the one with the focus.
class Xdotool {
public:
    Xdotool(std::string program, std::string display);

    // The visible windows whose title matches the regular expression.
    std::vector<unsigned long> Windows(const std::string& titlePattern) const;
    // The window's area on the screen.
    std::optional<QRect> Geometry(unsigned long window) const;

    bool Click(const QPoint& screenPosition, int button = 1) const;
    bool Type(const std::string& text) const;
    // Key names as X knows them: "Tab", "Return", "space", "shift+F10".
    bool Keys(const std::vector<std::string>& keys) const;

private:
    std::optional<std::string> Run(std::vector<std::string> args) const;

    std::string m_program;
    std::string m_display;
};

}  // namespace kestrel
