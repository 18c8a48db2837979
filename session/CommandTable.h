#pragma once

namespace kestrel {

// The console vocabulary: every command the tool can say to the router's
// console, one table row per command, with a builder that writes the exact
// console text into the session's command buffer. The table is read only:
// a command is built from the arguments of its call, never from its row.

// Size of the session's command buffer; every builder writes within it.
constexpr int COMMAND_BUFFER_SIZE = 256;

// Command ids.
constexpr int CMD_EMPTY = 0;
constexpr int CMD_DUMMY = 1;
constexpr int CMD_PASSWORD = 2;
constexpr int CMD_CONTINUE = 3;
constexpr int CMD_ADMINISTRATOR = 17;
constexpr int CMD_CONNECT = 18;
constexpr int CMD_CONSOLE_INFO = 19;
constexpr int CMD_DISCONNECT = 20;
constexpr int CMD_EXIT = 21;
constexpr int CMD_SHOW_ACCOUNT = 33;
constexpr int CMD_SHOW_STATUS_ANALOG = 34;
constexpr int CMD_SHOW_STATUS_BRI = 35;
constexpr int CMD_SHOW_TFTP = 36;
constexpr int CMD_TFTP_HOST = 37;
constexpr int CMD_SHOW_CONFIG = 38;
constexpr int CMD_HTTPD_SERVICE = 39;
constexpr int CMD_SAVE = 40;
constexpr int CMD_UPNP_USE = 41;
constexpr int CMD_END = 255;

// Type tags of the argument slots. They document the slots; builders and
// callers know the slots by position and do not test them.
constexpr int ARG_END = 0;
constexpr int ARG_FLAG = 1;
constexpr int ARG_INT = 2;
constexpr int ARG_TEXT = 3;

// One argument of a call: nValue for ARG_FLAG and ARG_INT, pszText for
// ARG_TEXT. The text belongs to the caller and must outlive the build.
struct CommandArg {
    int type;
    int nValue;
    const char* pszText;
};

// Writes the command's NUL-terminated text at the start of a buffer of
// COMMAND_BUFFER_SIZE bytes and returns true. Returns false, leaving an empty
// string in the buffer, when the arguments give no text: a choice outside
// the command's cases, a text slot that is null, a text that would not fit
// the buffer, or fewer slots than the command reads.
using CommandBuilder = bool (*)(char* buffer, int argCount, const CommandArg* args);

// One row of the table. args describes the argCount slots a call gives, in
// order, followed by one ARG_END slot; their values are 0 and null. It is
// static storage of the row and is null only in the end row.
struct CommandEntry {
    int id;
    int argCount;
    const CommandArg* args;
    CommandBuilder build;
};

// The eighteen commands, ended by the row {CMD_END, 0, nullptr, nullptr}.
extern const CommandEntry CommandTable[];

// The row with this id, or null. The end row is never returned, so
// CMD_END gives null.
const CommandEntry* FindCommandEntry(int id);

}  // namespace kestrel
