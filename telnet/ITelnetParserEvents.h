#pragma once

namespace kestrel {

// Where a CTelnetParser hands what it made of a chunk. Either call may
// destroy the parser (its owner may be deleted inside a notification): it
// then returns false, and the parser touches nothing more.
class ITelnetParserEvents {
public:
    // Bytes for the peer: the opening request before the first chunk, then
    // each chunk's answers in one piece. False: stop, the parser is gone or
    // the connection failed.
    virtual bool SendToPeer(const unsigned char* bytes, int length) = 0;
    // A chunk's console text, NUL-terminated and free of NULs, valid until
    // the next chunk is fed. False: stop.
    virtual bool TextReceived(const char* text, int length) = 0;

protected:
    ~ITelnetParserEvents() = default;
};

}  // namespace kestrel
