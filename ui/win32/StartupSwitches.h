#pragma once

// kestrel.exe's command line: --version prints "Kestrel Version 1.01",
// --help the usage, each to standard output when it is redirected, else to
// the console it was started from, else in a message box. Returns the exit
// status when one of them was given, -1 when the window is to be shown.
int HandleStartupSwitches();
