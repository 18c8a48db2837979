#pragma once

#include <string>

namespace kestrel {

// Moves this process into a network and mount namespace of its own, with
// its loopback interface up and its mounts private, so that what a test
// binds or mounts there is seen by it and its children only. Empty when it
// worked, else what the system refused.
std::string EnterPrivateNamespace();

// Shows `content` in place of the file `target` (a bind mount over it), in
// the namespace EnterPrivateNamespace made. Empty when it worked, else why not.
std::string MountFileOver(const char* target, const std::string& content);

}  // namespace kestrel
