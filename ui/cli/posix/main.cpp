#include "CliMain.h"

// The arguments come as the bytes the shell passed: UTF-8 on the systems
// kestrel-cli runs on.
int main(int argc, char** argv) {
    return kestrel::KestrelCliMain(argc, argv);
}
