// kestrel-cli --inventory on Windows. Running every router as a child of its
// own needs the process and signal handling of the POSIX build, which has no
// Windows counterpart here yet: the option is refused as a usage error,
// before any password is asked or anything is sent.
#include "CBatchMode.h"

#include <iostream>

#include "ExitStatus.h"

int CBatchMode::Run(const PasswordReader& /*readPasswords*/) {
    std::cerr << "kestrel-cli: --inventory is not available in the Windows build; run one "
                 "router at a time with --address\n";
    return EXIT_STATUS_USAGE;
}
