#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "routersim/RouterState.h"

namespace kestrel {

namespace routersim {

// What one connection looked like from the router's side.
struct Transcript {
    std::size_t connection = 0;  // 1 for the first accepted connection, and so on
    // Every byte received from the client, Telnet commands included.
    std::string raw;
    // The received bytes with the Telnet commands taken out (IAC IAC gives one
    // byte 255): exactly the text the client typed, line endings included.
    std::string input;
    // The Telnet commands received, in order: "DO SGA", "WONT TTYPE", "DONT 39",
    // "SB NAWS 0 80 0 24", "NOP", ... (options ECHO, SGA, TTYPE and NAWS by
    // name, the others as numbers).
    std::vector<std::string> telnetCommands;
    // The lines typed, without their line endings. Passwords are included; a
    // key pressed at a pager stop is one line of its own (" " for a space).
    std::vector<std::string> lines;
    // Indexes into `lines` of the lines typed at a "Password:" prompt.
    std::vector<std::size_t> passwordLines;
    // The router's state when the connection ended.
    RouterState running;
    RouterState saved;
    // true when the router ended the connection ("exit", three wrong
    // passwords, a drop fault, Stop()); false when the client did.
    bool closedByRouter = false;
    bool reset = false;  // the router ended it with a reset
    // Recording stopped at its limit; the connection itself went on.
    bool truncated = false;
};

// One line of JSON without a line ending. Byte strings are written with one
// character per byte: bytes 0x00-0x1F and 0x7F-0xFF as \u00XX, so a reader
// gets the bytes back by taking each character's code point.
std::string ToJson(const Transcript& transcript);

}  // namespace routersim

}  // namespace kestrel
