#pragma once

#include <cstddef>
#include <string>

#include "CCommandLog.h"

namespace kestrel {

// The one line that shows a single run's progress on a terminal while it
// waits for the router (a wait can last 15 or 20 s): connecting, logging
// in, administrator mode, each setting, saving. It is rewritten in place
// and erased before the outcome's message, so what stays on the terminal
// is what stays without it. Nothing at all is written when standard error
// is not a terminal, or when the line is not wanted (--json).
class CStatusLine {
public:
    explicit CStatusLine(bool wanted);

    // `address` is the one being connected to.
    void Update(const CCommandLog& log, const std::string& address);
    void Erase();
    // What erases the line now, for text written past this object (a
    // signal's record); empty when no line is shown.
    std::string Eraser() const;

    // The words for where the run is.
    static std::string Describe(const CCommandLog& log, const std::string& address);

private:
    void Show(const std::string& text);
    // The terminal itself, in CStatusLineTerminal.cpp of each system.
    static bool IsTerminal();
    std::string ClearSequence() const;
    static void Write(const std::string& bytes);

    bool m_bActive;
    std::string m_strShown;  // empty: no line on the terminal
};

}  // namespace kestrel
