#pragma once

namespace kestrel {

namespace routersim {

// The three switches the console can change. The router keeps a running copy,
// which the setting commands change, and a saved copy, which only "save"
// changes.
struct RouterState {
    bool consoleInfo = true;
    bool httpd = true;
    bool upnp = true;

    bool operator==(const RouterState&) const = default;
};

}  // namespace routersim

}  // namespace kestrel
