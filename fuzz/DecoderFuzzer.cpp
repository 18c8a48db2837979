// The Telnet stream decoder on arbitrary bytes in arbitrary chunk splits of
// 1 to 80 bytes. Checked after every input:
// - the console text handed to the owner never holds a NUL and is always
//   terminated and within its capacity;
// - the text is the same whatever the split: it equals the text of the whole
//   input read at once by the rules of the stream (NUL dropped, IAC IAC is
//   one 255, IAC and a verb below WILL dropped, IAC, a verb from WILL to DONT
//   and an option dropped, a command cut by the end of the input held back,
//   and everything from IAC SB to IAC SE or the next other command dropped);
// - every answer sent is IAC, the policy's verb for the option asked about
//   and that option, in the order of the requests (the first chunk answers
//   each option once at most, so answers may be fewer than requests);
// - the owner may delete the parser inside any event; nothing is touched
//   afterwards (AddressSanitizer watches).
// The parser is driven directly, with no socket.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "CTelnetParser.h"
#include "CTelnetSocket.h"
#include "ITelnetParserEvents.h"

namespace kestrel {

namespace {

constexpr unsigned char IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251;

void Check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

// Takes every send and the text of every chunk, as the connection does,
// and deletes the parser inside the event it was told to.
class Owner : public ITelnetParserEvents {
public:
    bool SendToPeer(const unsigned char* bytes, int length) override {
        sends.emplace_back(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
        return Survives();
    }
    bool TextReceived(const char* chunkText, int length) override {
        Check(length > 0 && length <= CTelnetParser::TEXT_CAPACITY, "text length in range");
        Check(chunkText == parser->Text() && length == parser->TextLength(), "the parser's text");
        Check(chunkText[length] == '\0', "text terminated");
        Check(std::memchr(chunkText, 0, static_cast<std::size_t>(length)) == nullptr,
              "no NUL in the text");
        text.append(chunkText, static_cast<std::size_t>(length));
        return Survives();
    }

    CTelnetParser* parser = nullptr;
    int deleteAtEvent = -1;
    std::string text;
    std::vector<std::string> sends;

private:
    bool Survives() {
        if (++m_nEvents != deleteAtEvent) {
            return true;
        }
        delete parser;
        parser = nullptr;
        return false;
    }

    int m_nEvents = 0;
};

struct Request {
    unsigned char verb;
    unsigned char option;
};

// The whole input read at once by the rules of the stream.
void ReadWhole(const std::vector<unsigned char>& input, std::string& text,
               std::vector<Request>& requests) {
    constexpr unsigned char SB = 250;
    bool parameters = false;  // inside a subnegotiation
    std::size_t i = 0;
    while (i < input.size()) {
        const unsigned char b = input[i];
        if (b == 0) {
            ++i;
        } else if (b != IAC) {
            if (!parameters) {
                text += static_cast<char>(b);
            }
            ++i;
        } else if (i + 1 == input.size()) {
            break;
        } else if (input[i + 1] == IAC) {
            if (!parameters) {
                text += static_cast<char>(IAC);
            }
            i += 2;
        } else if (input[i + 1] < WILL) {
            parameters = input[i + 1] == SB;
            i += 2;
        } else if (i + 2 == input.size()) {
            break;
        } else {
            parameters = false;
            requests.push_back({input[i + 1], input[i + 2]});
            i += 3;
        }
    }
}

bool IsPolicyAnswer(const Request& request, unsigned char verb) {
    if (request.option >= CTelnetParser::OPTION_COUNT) {
        return verb == DONT || verb == WONT;  // a refusal of an option we do not know
    }
    const bool accepted = CTelnetSocket::OptionPolicy[request.option] == 1;
    switch (request.verb) {
        case WILL:
            return verb == (accepted ? DO : DONT);
        case WONT:
            return verb == DONT;
        case DO:
            return verb == (accepted ? WILL : WONT);
        default:
            return verb == WONT;
    }
}

// Every sent triple must answer a later request than the one before it.
void CheckAnswers(const std::vector<std::string>& sends, const std::vector<Request>& requests) {
    std::size_t next = 0;
    bool first = true;
    for (const std::string& send : sends) {
        Check(send.size() % 3 == 0, "answers are whole commands");
        if (first) {
            first = false;
            const std::string opening(reinterpret_cast<const char*>(CTelnetParser::OpeningRequest),
                                      sizeof CTelnetParser::OpeningRequest);
            Check(send == opening, "the opening request goes first");
            continue;
        }
        for (std::size_t k = 0; k < send.size(); k += 3) {
            Check(static_cast<unsigned char>(send[k]) == IAC, "an answer starts with IAC");
            const auto verb = static_cast<unsigned char>(send[k + 1]);
            const auto option = static_cast<unsigned char>(send[k + 2]);
            while (next < requests.size() &&
                   !(requests[next].option == option && IsPolicyAnswer(requests[next], verb))) {
                ++next;
            }
            Check(next < requests.size(), "each answer answers a request, in order");
            ++next;
        }
    }
}

// A small generator so that the split is part of the input.
std::uint32_t NextRandom(std::uint32_t& state) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

}  // namespace

int FuzzOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider provider(data, size);
    const int deleteAt = provider.ConsumeIntegralInRange<int>(0, 63);  // 0: never
    std::uint32_t splitState = provider.ConsumeIntegral<std::uint32_t>() | 1u;
    const std::vector<unsigned char> input = provider.ConsumeRemainingBytes<unsigned char>();

    Owner owner;
    owner.deleteAtEvent = deleteAt == 0 ? -1 : deleteAt;
    owner.parser = new CTelnetParser(CTelnetSocket::OptionPolicy, owner);

    std::size_t offset = 0;
    while (offset < input.size() && owner.parser != nullptr) {
        const std::size_t piece = std::min<std::size_t>(
            1 + NextRandom(splitState) % CTelnetParser::CHUNK_SIZE, input.size() - offset);
        owner.parser->Feed(input.data() + offset, static_cast<int>(piece));
        offset += piece;
    }

    std::string wholeText;
    std::vector<Request> requests;
    if (owner.parser != nullptr) {
        ReadWhole(input, wholeText, requests);
        Check(owner.text == wholeText, "the same text whatever the split");
        CheckAnswers(owner.sends, requests);
        delete owner.parser;
    } else {
        // Deleted part-way: what was told and answered up to then is a prefix.
        std::vector<unsigned char> consumed(input.begin(),
                                            input.begin() + static_cast<std::ptrdiff_t>(offset));
        ReadWhole(consumed, wholeText, requests);
        Check(wholeText.compare(0, owner.text.size(), owner.text) == 0,
              "the text before the deletion is a prefix of the whole text");
        CheckAnswers(owner.sends, requests);
    }
    return 0;
}

}  // namespace kestrel

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return kestrel::FuzzOneInput(data, size);
}
