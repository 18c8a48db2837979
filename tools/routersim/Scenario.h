#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "routersim/Charset.h"

namespace kestrel {

namespace routersim {

// Where the router drops the connection on purpose.
enum class DropPoint {
    Never,
    AfterLoginPassword,  // the first line typed at the login "Password:"
    AfterCommand,        // the command line `Drop::command`
    AfterBytes,          // the `Drop::bytes`-th byte received (Telnet commands count)
    AfterConnect,        // right after accepting (and the AfterConnect injections)
    AfterReply,          // once the whole reply to the command line `Drop::command` is out
    // Once the opening (greeting and "Password:") is out, the router ends
    // its side, as a console that hangs up; what still comes is read and
    // recorded, unanswered, until the client goes.
    AfterOpening,
};

// A deliberate end of the connection, with no reply to what triggered it
// (AfterReply: with the whole reply).
struct Drop {
    DropPoint point = DropPoint::Never;
    bool reset = false;     // true: SO_LINGER 0 then close, so the client sees a reset
    std::string command;    // for AfterCommand
    std::size_t bytes = 0;  // for AfterBytes
};

// A reply far beyond what a client's reply buffer holds.
struct LargeReply {
    std::string command;  // the command line that gets it; empty: never
    // Bytes of filler text after the echo; the prompt, if any, is not counted.
    std::size_t size = 40000;
    // false: no prompt follows, the console just waits. true: the filler's
    // last line ends with CR LF (cut short where the size falls inside a
    // line), so the prompt starts a line of its own.
    bool withPrompt = false;
};

// The prompt printed once more, `delay` after the reply to one command line,
// as a console does that reprints its prompt; the next line is read only
// `delay` after that.
struct Reprint {
    std::string command;  // empty: never
    std::chrono::milliseconds delay{150};
};

// After the echo of one command line (or after its whole reply) the console
// sends filler for ever, until the client goes away: one byte per `pause`,
// or as fast as the client takes it when the pause is 0. It begins `delay`
// after the echo or the reply.
struct EndlessOutput {
    std::string command;  // empty: never
    std::chrono::milliseconds pause{0};
    bool afterReply = false;
    std::chrono::milliseconds delay{0};
};

enum class InjectPoint {
    AfterConnect,      // first thing on the wire, before the negotiation
    BeforeReply,       // before the echo of the command line `Injection::command`
    BeforeEachPrompt,  // before every user or administrator prompt (not "Password:")
    InsideEcho,        // in the middle of the echoed text of `Injection::command`
    AfterEcho,         // right after the echo (its line end included) of `Injection::command`
};

// Raw bytes written unchanged into the output stream, Telnet commands included.
struct Injection {
    InjectPoint point = InjectPoint::AfterConnect;
    std::string bytes;
    std::string command;  // for BeforeReply, InsideEcho and AfterEcho
    // AfterEcho: the rest of the reply is written this long after the
    // injected bytes (0: all in one write).
    std::chrono::milliseconds restAfter{0};
};

// How the console echoes a typed command line (passwords are never echoed;
// their line end is).
enum class EchoForm {
    CrLf,             // line CR LF
    Cr,               // line CR
    Lf,               // line LF
    CrNul,            // line CR NUL
    ControlSequence,  // line ESC [ K CR LF
    Redraw,           // CR ESC [ K, the prompt, line, CR LF: a console with line editing
    None,             // nothing: the console does not echo
};

// A console notice ("[INFO] ...") in the reply to one typed line (a command
// line or a password), as consoles print them until "console info off".
enum class NoticePlace {
    AfterReply,       // after the reply's prompt: the notice line, then the prompt again
    BeforeEcho,       // before the echo: the notice line and the prompt, then the echo
    BeforeEchoAlone,  // before the echo: the notice line alone, then the echo
    // After the echo of a command line: the notice line and the prompt, then
    // the reply itself (the prompt alone for a setting).
    AfterEcho,
};

struct Notice {
    std::string line;  // the typed line whose reply carries it
    NoticePlace place = NoticePlace::AfterReply;
    std::string text = "[INFO] LAN port 1 link up";
    // BeforeEcho and AfterEcho: what follows the notice and its prompt is
    // written this long after them (0: all in one write).
    std::chrono::milliseconds restAfter{0};
};

// A console notice at a moment of its own rather than in the reply to a
// line: `text` CR LF and what the console shows at that moment (the prompt,
// or "Password:" or the pager's marker), written `delay` after the session's
// first prompt went out, whatever line is being answered then. While a line
// is being answered (see Pacing::lineDelay) that is what the console showed
// before the line, so the notice may land between an echo and its reply.
struct TimedNotice {
    bool enabled = false;
    std::chrono::milliseconds delay{0};
    std::string text = "[INFO] LAN port 1 link up";
};

// A command line whose reply, echo included, begins only `delay` after the
// line was read: a console busy with it (writing its flash for "save").
struct SlowCommand {
    std::string command;
    std::chrono::milliseconds delay{1500};
};

// A command line whose reply comes in `pages` pages with the pager's marker
// between them, the error marker on page `errorPage` (1 for the first), and
// the prompt after the last; the command is not carried out.
struct PagedError {
    std::string command;  // empty: never
    std::size_t pages = 2;
    std::size_t errorPage = 1;
};

// How fast and in what pieces the output reaches the client.
struct Pacing {
    // Waited before every write: each reply, the opening output, and the
    // negotiation answers that no reply takes along.
    std::chrono::milliseconds replyDelay{0};
    // 0: each reply in one write. Otherwise writes of at most this many bytes,
    // with `piecePause` after each, so that the client's reads see the pieces.
    // Piece size 1 with a pause drips the output byte by byte.
    std::size_t pieceSize = 0;
    std::chrono::milliseconds piecePause{2};
    // Each typed line is answered this long after it is read, as a router
    // takes time to carry a command out; its echo (for a password, its line
    // end) goes out at once, as a terminal echoes. Pager keys are not lines.
    // A reply that a notice or an injection already pauses after the echo
    // keeps that pause instead.
    std::chrono::milliseconds lineDelay{0};
};

// Everything a simulated router does differently from the plain default.
// The defaults are a well-behaved console; each fault below is off unless set.
struct Scenario {
    std::string loginPassword = "demo-login";
    std::string adminPassword = "demo-admin";
    std::string hostname = "kestrel-router";  // the prompt is hostname + "> " (or "# ")
    Charset charset = Charset::Ascii;

    // When a connection ends, its transcript is appended to this file as one
    // JSON object per line. Empty: no file.
    std::string transcriptFile;

    // false: no login password is asked; the first output ends with the prompt.
    bool askPassword = true;
    // Lines printed after the greeting, before the opening's "Password:"
    // (each followed by CR LF).
    std::vector<std::string> bannerLines;
    // The opening's "Password:" (or what else ends it) comes this long after
    // the greeting and banner lines. The Telnet negotiation is answered
    // meanwhile; a line typed before the request is read as its answer once
    // the request is out, as a console reads typed-ahead input.
    std::chrono::milliseconds passwordDelay{0};
    // Lines printed after the login message, before the session's first
    // prompt (each followed by CR LF).
    std::vector<std::string> welcomeLines;
    // The session's first prompt printed twice on one line; later ones once.
    bool doubledFirstPrompt = false;
    // ESC [ H ESC [ 2 J (cursor home, clear the screen) before the session's
    // first prompt.
    bool clearScreenBeforeFirstPrompt = false;
    // Not empty: the console asks for a user name with this prompt first
    // ("router login: "); an empty line asks again, any other is the user
    // name, echoed, and "Password:" follows.
    std::string userPrompt;
    EchoForm echo = EchoForm::CrLf;
    // Nothing is sent after connect, not even the Telnet negotiation (only
    // AfterConnect injections); input is still read and recorded.
    bool silentAfterConnect = false;
    // "administrator" is answered with the error marker: another user holds it.
    bool adminBusy = false;
    // Command lines whose reply starts with a page of extra output and the
    // pager's marker; the real reply follows a space. ("show config" is always
    // paged.)
    std::vector<std::string> pagedCommands;
    // Every space at a pager stop gives one more page with the marker.
    bool endlessPager = false;
    // Waited before each page that a space asks for.
    std::chrono::milliseconds pageDelay{0};
    // A space at a pager stop erases the marker (BS, space and BS again, once
    // per byte of the marker) and the next page follows on that line, instead
    // of after CR LF.
    bool pagerErasesMarker = false;
    // "administrator" gives the administrator prompt at once, asking no password.
    bool adminWithoutPassword = false;
    // "save" is carried out and answered with the prompt alone, without the
    // message that it saved, as consoles that say nothing on success do.
    bool quietSave = false;
    // Command lines answered with the echo and the prompt alone; nothing is
    // carried out ("administrator" then stays at the user prompt).
    std::vector<std::string> promptOnlyCommands;
    // Command lines answered with the echo, the error marker and the prompt.
    std::vector<std::string> rejectedCommands;
    // Command lines that get no reply at all, not even the echo.
    std::vector<std::string> silentCommands;
    // Command lines answered with the echo and "Password:".
    std::vector<std::string> passwordPromptCommands;
    // After connect, Telnet option requests (IAC DO TERMINAL-TYPE) for ever
    // instead of the opening; nothing else is said.
    bool endlessNegotiation = false;
    // Nothing is read after connect: what the client sends piles up.
    bool neverReads = false;
    // Every option request received (WILL, WONT, DO, DONT) is answered with
    // its acknowledgement (DO, DONT, WILL, WONT), every time, even for a state
    // already in effect, as broken servers do: a client that answers such
    // answers loops with it.
    bool naiveNegotiation = false;
    // Command lines whose reply begins only after a pause of their own.
    std::vector<SlowCommand> slowCommands;

    Drop drop;
    std::vector<Notice> notices;
    TimedNotice timedNotice;
    PagedError pagedError;
    LargeReply largeReply;
    Reprint reprint;
    EndlessOutput endlessOutput;
    std::vector<Injection> injections;
    Pacing pacing;
};

}  // namespace routersim

}  // namespace kestrel
