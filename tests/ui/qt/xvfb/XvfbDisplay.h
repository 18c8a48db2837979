#pragma once

#include <string>

#include "ChildProcess.h"

namespace kestrel {

// A virtual X server of the test's own (Xvfb), on the first free display
// number, with one 24-bit screen and no window manager.
class XvfbDisplay {
public:
    // The server's messages go to `logFile`.
    bool Start(const std::string& xvfbPath, const std::string& logFile);
    // ":N", empty before Start succeeded.
    const std::string& Name() const { return m_name; }

private:
    ChildProcess m_server;
    std::string m_name;
};

}  // namespace kestrel
