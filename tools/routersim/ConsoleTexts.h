#pragma once

#include "routersim/Charset.h"

namespace kestrel {

namespace routersim {

// The console's fixed texts in one charset. The markers are what clients
// look for; the messages around them are free text that contains neither a
// marker nor a prompt ("> ", "# ") by accident.
struct ConsoleTexts {
    const char* errorMarker;
    const char* moreMarker;
    const char* greeting;
    const char* loginOk;
    const char* wrongPassword;
    const char* loginFailed;
    const char* unknownCommand;
    const char* commandFailed;
    const char* adminRequired;
    const char* adminBusy;
    const char* alreadyAdmin;
    const char* saved;
    const char* configHeader;
    const char* goodbye;
    const char* extraPage;

    static const ConsoleTexts& For(Charset charset);
};

}  // namespace routersim

}  // namespace kestrel
