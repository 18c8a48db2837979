#include "routersim/ConfigStore.h"

namespace kestrel {

namespace routersim {

RouterState ConfigStore::Running() const {
    std::lock_guard lock(m_mutex);
    return m_running;
}

RouterState ConfigStore::Saved() const {
    std::lock_guard lock(m_mutex);
    return m_saved;
}

void ConfigStore::Set(bool RouterState::*field, bool value) {
    std::lock_guard lock(m_mutex);
    m_running.*field = value;
}

void ConfigStore::Save() {
    std::lock_guard lock(m_mutex);
    m_saved = m_running;
}

}  // namespace routersim

}  // namespace kestrel
