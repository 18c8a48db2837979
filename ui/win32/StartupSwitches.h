#pragma once

#include <string>

namespace kestrel {

// kestrel.exe's command line: --version prints "Kestrel Version 1.1.0",
// --help the usage, each to standard output when it is redirected, else to
// the console it was started from, else in a message box. Returns the exit
// status when one of them was given, -1 when the window is to be shown.
int HandleStartupSwitches();

// The usage text. For a console or a file it is wrapped at 79 columns (a
// Japanese character takes two); for a message box each paragraph is one
// line, which the box wraps to its own width.
std::string HelpText(bool forMessageBox);

}  // namespace kestrel
