#include "Xdotool.h"

#include <chrono>
#include <regex>
#include <sstream>

#include "ChildProcess.h"

namespace kestrel {

namespace {

constexpr std::chrono::seconds kCommandLimit{20};
// Between two key events, so the program sees each press on its own.
constexpr const char* kKeyDelayMs = "30";

}  // namespace

Xdotool::Xdotool(std::string program, std::string display)
    : m_program(std::move(program)), m_display(std::move(display)) {}

// Titles are compared here, as UTF-8, with each window's name as xdotool
// prints it (the window manager's UTF-8 name). xdotool's own --name match
// reads the legacy name property, which a program in the C locale (no LANG)
// cannot write in Japanese.
std::vector<unsigned long> Xdotool::Windows(const std::string& titlePattern) const {
    std::vector<unsigned long> windows;
    // No match is exit status 1, which gives no output here either.
    const std::optional<std::string> output = Run({"search", "--onlyvisible", "--name", "."});
    std::istringstream lines(output.value_or(""));
    const std::regex title(titlePattern);
    unsigned long window = 0;
    while (lines >> window) {
        std::string name = Run({"getwindowname", std::to_string(window)}).value_or("");
        while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) {
            name.pop_back();
        }
        if (std::regex_search(name, title)) {
            windows.push_back(window);
        }
    }
    return windows;
}

std::optional<QRect> Xdotool::Geometry(unsigned long window) const {
    const std::optional<std::string> output =
        Run({"getwindowgeometry", "--shell", std::to_string(window)});
    if (!output) {
        return std::nullopt;
    }
    // The -1 marks a value not printed. For the line "WIDTH=640", `equals` is 5 and the number is
    // read from index 6.
    int x = -1, y = -1, width = -1, height = -1;
    std::istringstream lines(*output);
    std::string line;
    while (std::getline(lines, line)) {
        const auto equals = line.find('=');
        if (equals == std::string::npos) {
            continue;
        }
        const std::string name = line.substr(0, equals);
        const int value = std::atoi(line.c_str() + equals + 1);
        if (name == "X") {
            x = value;
        } else if (name == "Y") {
            y = value;
        } else if (name == "WIDTH") {
            width = value;
        } else if (name == "HEIGHT") {
            height = value;
        }
    }
    // Only the size is checked, since a window partly off the screen can have a negative position.
    if (width <= 0 || height <= 0) {
        return std::nullopt;
    }
    return QRect(x, y, width, height);
}

// With --sync the pointer has arrived before the click is sent, so the click lands at the new
// position.
bool Xdotool::Click(const QPoint& screenPosition, int button) const {
    return Run({"mousemove", "--sync", std::to_string(screenPosition.x()),
                std::to_string(screenPosition.y()), "click", std::to_string(button)})
        .has_value();
}

bool Xdotool::Type(const std::string& text) const {
    // The "--" ends the options, so text starting with a dash is typed and not parsed.
    return Run({"type", "--delay", kKeyDelayMs, "--", text}).has_value();
}

bool Xdotool::Keys(const std::vector<std::string>& keys) const {
    std::vector<std::string> args = {"key", "--delay", kKeyDelayMs, "--"};
    args.insert(args.end(), keys.begin(), keys.end());
    return Run(args).has_value();
}

std::optional<std::string> Xdotool::Run(std::vector<std::string> args) const {
    args.insert(args.begin(), m_program);
    // Window names are printed as UTF-8 also where the test runs without LANG.
    return ChildProcess::Output(args, {"DISPLAY=" + m_display, "LC_ALL=C.UTF-8"}, kCommandLimit);
}

}  // namespace kestrel
