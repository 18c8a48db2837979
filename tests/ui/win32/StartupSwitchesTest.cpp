// kestrel.exe's usage text: the Windows window's (no F1, no right-click
// menu on the background), wrapped for a console, unwrapped for a box.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "StartupSwitches.h"

namespace kestrel {

namespace {

int Columns(const std::string& line) {
    int columns = 0;
    for (const char c : line) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte & 0xC0) != 0x80) {
            columns += byte >= 0xE0 ? 2 : 1;
        }
    }
    return columns;
}

TEST(StartupSwitchesTest, TheUsageIsTheWindowsOneWrappedForAConsoleAndNotForABox) {
    const std::string console = HelpText(false);
    const std::string box = HelpText(true);
    EXPECT_EQ(console.rfind("Usage: kestrel.exe [--help] [--version]\n", 0), 0u);
    for (const std::string& text : {console, box}) {
        EXPECT_EQ(text.find("F1"), std::string::npos);
        EXPECT_EQ(text.find("right click on the\nwindow's background"), std::string::npos);
        EXPECT_NE(text.find("Alt+Space"), std::string::npos);
        EXPECT_NE(text.find("kestrel-cli.exe"), std::string::npos);
    }
    std::istringstream consoleLines(console);
    int lines = 0;
    for (std::string line; std::getline(consoleLines, line); ++lines) {
        EXPECT_LE(Columns(line), 79) << line;
    }
    // The box's paragraphs are one line each; the box wraps them itself.
    std::istringstream boxLines(box);
    int boxLineCount = 0;
    for (std::string line; std::getline(boxLines, line); ++boxLineCount) {
    }
    EXPECT_EQ(boxLineCount, 8);
    EXPECT_GT(lines, boxLineCount);
    EXPECT_NE(box.find("Switches a router's web server (\"httpd service\") and UPnP (\"upnp use\") "
                       "on or off through"),
              std::string::npos);
}

}  // namespace

}  // namespace kestrel
