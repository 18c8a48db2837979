#pragma once

#include <string>
#include <string_view>

namespace kestrel {

// The console text in a stream of Telnet bytes, as a client reads it: NUL
// dropped, IAC IAC one byte 255, option commands and two-byte commands
// dropped, a subnegotiation (IAC SB ... IAC SE) dropped with its parameters.
// The bytes may come in any split: a command cut by the end of one piece is
// finished by the next.
class TelnetTextDecoder {
public:
    void Reset() { m_state = State::Text; }
    // Appends the text of the bytes to text.
    void Feed(std::string_view bytes, std::string& text);

private:
    enum class State { Text, Command, Option, Sub, SubCommand };

    State m_state = State::Text;
};

}  // namespace kestrel
