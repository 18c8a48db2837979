#pragma once

namespace kestrel {

// The whole of kestrel-cli, from its arguments (UTF-8) to its exit status.
// Each system's main() gets the arguments in its own way and calls this
// (posix/main.cpp, win32/WindowsMain.cpp).
int KestrelCliMain(int argc, char** argv);

}  // namespace kestrel
