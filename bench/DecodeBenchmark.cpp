// Decoding speed of the Telnet stream handling over 80-byte chunks, the
// size of one read. The connection's parser runs with no socket: its
// answers go to a send that takes them at once and its text to nobody.
#include <benchmark/benchmark.h>

#include <initializer_list>
#include <string>

#include "CTelnetParser.h"
#include "CTelnetSocket.h"
#include "ITelnetParserEvents.h"

namespace kestrel {

namespace {

constexpr int IAC = 255, DO = 253, WILL = 251;

std::string Bytes(std::initializer_list<int> values) {
    std::string bytes;
    for (int v : values) {
        bytes.push_back(static_cast<char>(v));
    }
    return bytes;
}

std::string Repeat(const std::string& piece, std::size_t length) {
    std::string text;
    while (text.size() < length) {
        text += piece;
    }
    text.resize(length);
    return text;
}

std::string PlainText() {
    return Repeat("Router> show status\r\nLAN1: up 100BASE-TX full\r\nUptime 12 days\r\n",
                  CTelnetSocket::CHUNK_SIZE);
}

// A router's opening: option requests among the login banner.
std::string WithNegotiations() {
    const std::string requests =
        Bytes({IAC, WILL, 1, IAC, WILL, 3, IAC, DO, 24, IAC, DO, 31, IAC, DO, 39, IAC, DO, 1});
    return Repeat(requests + "\r\nLogin banner\r\nPassword: ", CTelnetSocket::CHUNK_SIZE);
}

// "ログインしてください" and similar console text in Shift_JIS, with CR LF.
std::string ShiftJis() {
    const std::string line =
        Bytes({0x83, 0x8D, 0x83, 0x4F, 0x83, 0x43, 0x83, 0x93, 0x82, 0xB5, 0x82, 0xC4,
               0x82, 0xAD, 0x82, 0xBE, 0x82, 0xB3, 0x82, 0xA2, 0x81, 0x42, '\r', '\n'});
    return Repeat(line, CTelnetSocket::CHUNK_SIZE);
}

class TakeEverything : public ITelnetParserEvents {
public:
    bool SendToPeer(const unsigned char*, int) override { return true; }
    bool TextReceived(const char*, int) override { return true; }
};

void DecodeChunks(benchmark::State& state, const std::string& chunk) {
    TakeEverything events;
    CTelnetParser parser(CTelnetSocket::OptionPolicy, events);
    const auto* data = reinterpret_cast<const unsigned char*>(chunk.data());
    const int length = static_cast<int>(chunk.size());
    for (auto _ : state) {
        parser.Feed(data, length);
        benchmark::DoNotOptimize(parser.TextLength());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(length));
}

BENCHMARK_CAPTURE(DecodeChunks, PlainText, PlainText());
BENCHMARK_CAPTURE(DecodeChunks, WithNegotiations, WithNegotiations());
BENCHMARK_CAPTURE(DecodeChunks, ShiftJis, ShiftJis());

}  // namespace

}  // namespace kestrel

BENCHMARK_MAIN();
