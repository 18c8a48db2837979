#include "CTerminalPrompt.h"

namespace kestrel {

bool CTerminalPrompt::ReadBoth(CSecretText& login, CSecretText& admin, std::string& error) {
    return ReadHidden(kLoginPrompt, login, error) && ReadHidden(kAdminPrompt, admin, error);
}

}  // namespace kestrel
