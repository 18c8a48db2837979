#pragma once

#include <string_view>

namespace kestrel {

// Finds the console's echo of a command in a reply that grows chunk by
// chunk, with the result FindEcho gives for the whole text at every length,
// at a cost in proportion to what arrives: a line start that can no longer
// hold the echo, whatever follows, is not looked at again.
class CEchoFinder {
public:
    // A new reply to command; prompt is the console's prompt. Both must
    // outlive the search. A command with nothing to echo is never found.
    void Reset(const char* command, const char* prompt);
    // The reply is now the first length bytes of text; the bytes seen
    // before are unchanged.
    void Update(const char* text, int length);
    bool Found() const { return m_end >= 0; }
    // Offset in the reply just past the echo's line end; -1 when not found.
    int End() const { return m_end; }

private:
    void LookFurther(const char* text, int from, int length);

    std::string_view m_typed;
    std::string_view m_prompt;
    int m_candidate = 0;  // the first line start not ruled out; -1: not found yet
    int m_scanFrom = 0;   // where the next line start is looked for when there is none
    int m_end = -1;
    bool m_final = false;  // the echo found cannot change any more
};

}  // namespace kestrel
