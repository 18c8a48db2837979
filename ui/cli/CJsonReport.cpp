#include "CJsonReport.h"

#include <cstdio>

namespace kestrel {

namespace {

constexpr const char* kReplacementCharacter = "\xEF\xBF\xBD";

const char* OnOff(bool on) {
    return on ? "\"on\"" : "\"off\"";
}

// Where char is signed, bytes from 0x80 up are negative and would pass as ASCII in the comparisons
// below without this cast.
unsigned char Byte(std::string_view text, std::size_t i) {
    return static_cast<unsigned char>(text[i]);
}

}  // namespace

std::string CJsonReport::Format() const {
    const bool notFound = address.empty() && !host.empty();
    std::string out = "{\"address\":" + (notFound ? std::string("null") : Quote(address));
    out += ",\"host\":" + (host.empty() ? std::string("null") : Quote(host));
    out += std::string(",\"httpd\":") + OnOff(httpdOn);
    out += std::string(",\"upnp\":") + OnOff(upnpOn);
    out += std::string(",\"ok\":") + (ok ? "true" : "false");
    out += ",\"result\":" + std::to_string(result);
    out += ",\"outcome\":" + (outcome.empty() ? std::string("null") : Quote(outcome));
    out += ",\"messages\":[";
    for (std::size_t i = 0; i < messages.size(); ++i) {
        out += (i > 0 ? "," : "") + Quote(messages[i]);
    }
    out += "]";
    out += ProgressFields();
    if (!proxyError.empty()) {
        out += ",\"proxy_error\":" + Quote(proxyError);
    }
    for (const auto& [name, value] : extraFields) {
        out += "," + Quote(name) + ":" + value;
    }
    out += "}";
    return out;
}

std::string CJsonReport::ProgressFields() const {
    if (!progressKnown) {
        return ",\"reached\":null,\"commands\":null,\"saved\":null,\"unsaved_changes\":null";
    }
    std::string out = ",\"reached\":" + Quote(reached) + ",\"commands\":[";
    for (std::size_t i = 0; i < commands.size(); ++i) {
        out += std::string(i > 0 ? "," : "") + "{\"command\":" + Quote(commands[i].command) +
               ",\"result\":" + Quote(commands[i].result) + "}";
    }
    out += std::string("],\"saved\":") + (saved ? "true" : "false");
    out += std::string(",\"unsaved_changes\":") + (unsavedChanges ? "true" : "false");
    return out;
}

std::string CJsonReport::Quote(std::string_view text) {
    std::string out = "\"";
    while (!text.empty()) {
        const std::size_t length = WellFormedLength(text);
        if (length == 0) {
            out += kReplacementCharacter;
            // Drops one byte only, so reading resumes at the next possible character: E3 81
            // followed by "A" gives two replacement characters and then the "A".
            text.remove_prefix(1);
        } else if (length == 1) {
            AppendEscaped(out, text.front());
            text.remove_prefix(1);
        } else {
            out.append(text.substr(0, length));
            text.remove_prefix(length);
        }
    }
    out += "\"";
    return out;
}

// The length of the UTF-8 character at the start of `text`, or 0 when the
// bytes there are not one (overlong forms, surrogates and values above
// U+10FFFF are not).
std::size_t CJsonReport::WellFormedLength(std::string_view text) {
    const unsigned char lead = Byte(text, 0);
    if (lead < 0x80) {
        return 1;
    }
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // Only the second byte's range depends on the lead byte. E0 80 would begin an overlong
        // form and ED A0 a surrogate, so both fall outside.
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // The size is tested first, so no byte past the end is read when a character is cut off.
    if (text.size() < length || Byte(text, 1) < low || Byte(text, 1) > high) {
        return 0;
    }
    for (std::size_t i = 2; i < length; ++i) {
        if ((Byte(text, i) & 0xC0) != 0x80) {
            return 0;
        }
    }
    return length;
}

void CJsonReport::AppendEscaped(std::string& out, char c) {
    switch (c) {
        case '"':
            out += "\\\"";
            return;
        case '\\':
            out += "\\\\";
            return;
        case '\b':
            out += "\\b";
            return;
        case '\f':
            out += "\\f";
            return;
        case '\n':
            out += "\\n";
            return;
        case '\r':
            out += "\\r";
            return;
        case '\t':
            out += "\\t";
            return;
        default:
            break;
    }
    if (static_cast<unsigned char>(c) < 0x20) {
        char escaped[8];
        std::snprintf(escaped, sizeof(escaped), "\\u%04x", static_cast<unsigned>(c));
        out += escaped;
        return;
    }
    out += c;
}

}  // namespace kestrel
