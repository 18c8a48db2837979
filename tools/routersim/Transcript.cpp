#include "routersim/Transcript.h"

#include <cstdio>

namespace kestrel {

namespace routersim {
namespace {

void AppendByteString(std::string& out, const std::string& bytes) {
    out += '"';
    for (const char c : bytes) {
        // Plain char may be signed; without the cast, byte 0xFF could be negative, fail the range
        // test and be formatted with more than four digits.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte >= 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04X", byte);
            out += escape;
        } else {
            out += c;
        }
    }
    out += '"';
}

void AppendStringList(std::string& out, const std::vector<std::string>& list) {
    out += '[';
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i > 0) {
            out += ',';
        }
        AppendByteString(out, list[i]);
    }
    out += ']';
}

void AppendIndexList(std::string& out, const std::vector<std::size_t>& list) {
    out += '[';
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i > 0) {
            out += ',';
        }
        out += std::to_string(list[i]);
    }
    out += ']';
}

const char* Bool(bool value) {
    return value ? "true" : "false";
}

void AppendState(std::string& out, const RouterState& state) {
    out += "{\"consoleInfo\":";
    out += Bool(state.consoleInfo);
    out += ",\"httpd\":";
    out += Bool(state.httpd);
    out += ",\"upnp\":";
    out += Bool(state.upnp);
    out += '}';
}

}  // namespace

std::string ToJson(const Transcript& transcript) {
    std::string out = "{\"connection\":" + std::to_string(transcript.connection);
    out += ",\"raw\":";
    AppendByteString(out, transcript.raw);
    out += ",\"input\":";
    AppendByteString(out, transcript.input);
    out += ",\"telnetCommands\":";
    AppendStringList(out, transcript.telnetCommands);
    out += ",\"lines\":";
    AppendStringList(out, transcript.lines);
    out += ",\"passwordLines\":";
    AppendIndexList(out, transcript.passwordLines);
    out += ",\"running\":";
    AppendState(out, transcript.running);
    out += ",\"saved\":";
    AppendState(out, transcript.saved);
    out += ",\"closedBy\":";
    out += transcript.closedByRouter ? "\"router\"" : "\"client\"";
    out += ",\"reset\":";
    out += Bool(transcript.reset);
    out += ",\"truncated\":";
    out += Bool(transcript.truncated);
    out += '}';
    return out;
}

}  // namespace routersim

}  // namespace kestrel
