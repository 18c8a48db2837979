#include "TelnetTextDecoder.h"

namespace kestrel {

namespace {

constexpr unsigned char IAC = 255, SB = 250, WILL = 251;

}  // namespace

void TelnetTextDecoder::Feed(std::string_view bytes, std::string& text) {
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        switch (m_state) {
            case State::Text:
                if (b == IAC) {
                    m_state = State::Command;
                } else if (b != 0) {
                    text += c;
                }
                break;
            case State::Command:
                if (b == IAC) {
                    text += c;
                    m_state = State::Text;
                } else if (b == SB) {
                    m_state = State::Sub;
                } else {
                    m_state = b >= WILL ? State::Option : State::Text;
                }
                break;
            case State::Option:
                m_state = State::Text;
                break;
            case State::Sub:
                if (b == IAC) {
                    m_state = State::SubCommand;
                }
                break;
            case State::SubCommand:
                // IAC IAC is a parameter byte 255 and IAC SB starts the
                // parameters again; any other command ends them (SE as it
                // should, the others for a subnegotiation without its SE).
                if (b == IAC || b == SB) {
                    m_state = State::Sub;
                } else {
                    m_state = b >= WILL ? State::Option : State::Text;
                }
                break;
        }
    }
}

}  // namespace kestrel
