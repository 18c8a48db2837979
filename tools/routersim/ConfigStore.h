#pragma once

#include <mutex>

#include "routersim/RouterState.h"

namespace kestrel {

namespace routersim {

// The router's configuration, shared by all its connections: the running
// state that the setting commands change and the saved copy that only
// "save" replaces. Thread-safe.
class ConfigStore {
public:
    RouterState Running() const;
    RouterState Saved() const;
    void Set(bool RouterState::*field, bool value);
    void Save();

private:
    mutable std::mutex m_mutex;
    RouterState m_running;
    RouterState m_saved;
};

}  // namespace routersim

}  // namespace kestrel
