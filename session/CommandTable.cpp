#include "CommandTable.h"

#include <cstdarg>
#include <cstdio>

namespace kestrel {

namespace {

bool NoText(char* buffer) {
    buffer[0] = '\0';
    return false;
}

// Bounded formatting into the command buffer. A text that does not fit
// (terminating NUL included) is not sent cut short: the build gives no text.
[[gnu::format(printf, 2, 3)]] bool Format(char* buffer, const char* format, ...) {
    va_list values;
    va_start(values, format);
    const int length = std::vsnprintf(buffer, COMMAND_BUFFER_SIZE, format, values);
    va_end(values);
    if (length < 0 || length >= COMMAND_BUFFER_SIZE) {
        return NoText(buffer);
    }
    return true;
}

// A builder reads its slots by position; a list shorter than that is
// refused rather than read past its end.
bool HasSlots(int argCount, const CommandArg* args, int needed) {
    return args != nullptr && argCount >= needed;
}

bool IsSet(const CommandArg& flag) {
    return flag.nValue == 1;
}

// Sends nothing: the exchange only waits for what the console prints.
bool BuildEmpty(char* buffer, int, const CommandArg*) {
    buffer[0] = '\0';
    return true;
}

bool BuildDummy(char* buffer, int, const CommandArg*) {
    return Format(buffer, "kxdummy\r");
}

bool BuildPassword(char* buffer, int argCount, const CommandArg* args) {
    if (!HasSlots(argCount, args, 1) || args[0].pszText == nullptr) {
        return NoText(buffer);
    }
    return Format(buffer, "%s\r", args[0].pszText);
}

// The pager's continuation: one space, no line ending.
bool BuildContinue(char* buffer, int, const CommandArg*) {
    return Format(buffer, " ");
}

bool BuildAdministrator(char* buffer, int, const CommandArg*) {
    return Format(buffer, "administrator\r");
}

bool BuildConnect(char* buffer, int argCount, const CommandArg* args) {
    if (!HasSlots(argCount, args, 1)) {
        return NoText(buffer);
    }
    return Format(buffer, "connect %d\r", args[0].nValue);
}

// Choice 0 is off here, the opposite of the two on/off settings.
bool BuildConsoleInfo(char* buffer, int argCount, const CommandArg* args) {
    if (!HasSlots(argCount, args, 1)) {
        return NoText(buffer);
    }
    switch (args[0].nValue) {
        case 0:
            return Format(buffer, "console info off\r");
        case 1:
            return Format(buffer, "console info on\r");
        case 2:
            return Format(buffer, "no console info\r");
        default:
            return NoText(buffer);
    }
}

bool BuildDisconnect(char* buffer, int argCount, const CommandArg* args) {
    if (!HasSlots(argCount, args, 2)) {
        return NoText(buffer);
    }
    // Compared unsigned, so a negative choice is never one of the cases.
    switch (static_cast<unsigned>(args[0].nValue)) {
        case 0:
            return Format(buffer, "disconnect %d\r", args[1].nValue);
        case 1:
            return Format(buffer, "disconnect anonymous%02d\r", args[1].nValue);
        case 2:
            return Format(buffer, "disconnect anonymous\r");
        case 3:
            return Format(buffer, "disconnect all\r");
        default:
            return NoText(buffer);
    }
}

bool BuildExit(char* buffer, int, const CommandArg*) {
    return Format(buffer, "exit\r");
}

// The account listing ends in LF, not CR. Slot 1 is tested before slot 2,
// and only the value 1 counts as set.
bool BuildShowAccount(char* buffer, int argCount, const CommandArg* args) {
    if (!HasSlots(argCount, args, 3)) {
        return NoText(buffer);
    }
    if (IsSet(args[0])) {
        return Format(buffer, "show account\n");
    }
    if (IsSet(args[1])) {
        return Format(buffer, "show account all\n");
    }
    return Format(buffer, "show account %d\n", args[2].nValue);
}

bool BuildShowStatusAnalog(char* buffer, int, const CommandArg*) {
    return Format(buffer, "show status analog\r");
}

bool BuildShowStatusBri(char* buffer, int, const CommandArg*) {
    return Format(buffer, "show status bri\r");
}

bool BuildShowTftp(char* buffer, int, const CommandArg*) {
    return Format(buffer, "show tftp\r");
}

bool BuildTftpHost(char* buffer, int argCount, const CommandArg* args) {
    if (!HasSlots(argCount, args, 2)) {
        return NoText(buffer);
    }
    switch (args[0].nValue) {
        case 0:
            return Format(buffer, "tftp host none\r");
        case 1:
            if (args[1].pszText == nullptr) {
                return NoText(buffer);
            }
            return Format(buffer, "tftp host %s\r", args[1].pszText);
        case 2:
            return Format(buffer, "tftp host any\r");
        default:
            return NoText(buffer);
    }
}

// Choice 0 is on: the dialog passes the index of its radio button, ON first.
bool BuildHttpdService(char* buffer, int argCount, const CommandArg* args) {
    if (!HasSlots(argCount, args, 1)) {
        return NoText(buffer);
    }
    switch (args[0].nValue) {
        case 0:
            return Format(buffer, "httpd service on\r");
        case 1:
            return Format(buffer, "httpd service off\r");
        default:
            return NoText(buffer);
    }
}

bool BuildUpnpUse(char* buffer, int argCount, const CommandArg* args) {
    if (!HasSlots(argCount, args, 1)) {
        return NoText(buffer);
    }
    switch (args[0].nValue) {
        case 0:
            return Format(buffer, "upnp use on\r");
        case 1:
            return Format(buffer, "upnp use off\r");
        default:
            return NoText(buffer);
    }
}

bool BuildSave(char* buffer, int, const CommandArg*) {
    return Format(buffer, "save\r");
}

bool BuildShowConfig(char* buffer, int, const CommandArg*) {
    return Format(buffer, "show config\r");
}

// Argument lists: each row's slots, then the end slot, with the values 0
// and null; a call brings its own values.
const CommandArg EmptyArgs[] = {{ARG_END, 0, nullptr}};
const CommandArg DummyArgs[] = {{ARG_END, 0, nullptr}};
const CommandArg PasswordArgs[] = {{ARG_TEXT, 0, nullptr}, {ARG_END, 0, nullptr}};
const CommandArg ContinueArgs[] = {{ARG_END, 0, nullptr}};
const CommandArg AdministratorArgs[] = {{ARG_END, 0, nullptr}};
const CommandArg ConnectArgs[] = {{ARG_INT, 0, nullptr}, {ARG_END, 0, nullptr}};
const CommandArg ConsoleInfoArgs[] = {{ARG_INT, 0, nullptr}, {ARG_END, 0, nullptr}};
const CommandArg DisconnectArgs[] = {
    {ARG_INT, 0, nullptr}, {ARG_INT, 0, nullptr}, {ARG_END, 0, nullptr}};
const CommandArg ExitArgs[] = {{ARG_END, 0, nullptr}};
const CommandArg ShowAccountArgs[] = {
    {ARG_FLAG, 0, nullptr}, {ARG_FLAG, 0, nullptr}, {ARG_INT, 0, nullptr}, {ARG_END, 0, nullptr}};
const CommandArg ShowStatusAnalogArgs[] = {{ARG_END, 0, nullptr}};
const CommandArg ShowStatusBriArgs[] = {{ARG_END, 0, nullptr}};
const CommandArg ShowTftpArgs[] = {{ARG_END, 0, nullptr}};
const CommandArg TftpHostArgs[] = {
    {ARG_INT, 0, nullptr}, {ARG_TEXT, 0, nullptr}, {ARG_END, 0, nullptr}};
const CommandArg HttpdServiceArgs[] = {{ARG_INT, 0, nullptr}, {ARG_END, 0, nullptr}};
const CommandArg UpnpUseArgs[] = {{ARG_INT, 0, nullptr}, {ARG_END, 0, nullptr}};
const CommandArg SaveArgs[] = {{ARG_END, 0, nullptr}};
const CommandArg ShowConfigArgs[] = {{ARG_END, 0, nullptr}};

}  // namespace

// The tool sends the first five rows and the settings (console info,
// httpd, UPnP, save). The others are the rest of the same console
// vocabulary, kept with their texts so that any command of it can be run
// by id like these.
const CommandEntry CommandTable[] = {
    {CMD_EMPTY, 0, EmptyArgs, BuildEmpty},
    {CMD_DUMMY, 0, DummyArgs, BuildDummy},
    {CMD_PASSWORD, 1, PasswordArgs, BuildPassword},
    {CMD_CONTINUE, 0, ContinueArgs, BuildContinue},
    {CMD_ADMINISTRATOR, 0, AdministratorArgs, BuildAdministrator},
    {CMD_CONNECT, 1, ConnectArgs, BuildConnect},
    {CMD_CONSOLE_INFO, 1, ConsoleInfoArgs, BuildConsoleInfo},
    {CMD_DISCONNECT, 2, DisconnectArgs, BuildDisconnect},
    {CMD_EXIT, 0, ExitArgs, BuildExit},
    {CMD_SHOW_ACCOUNT, 3, ShowAccountArgs, BuildShowAccount},
    {CMD_SHOW_STATUS_ANALOG, 0, ShowStatusAnalogArgs, BuildShowStatusAnalog},
    {CMD_SHOW_STATUS_BRI, 0, ShowStatusBriArgs, BuildShowStatusBri},
    {CMD_SHOW_TFTP, 0, ShowTftpArgs, BuildShowTftp},
    {CMD_TFTP_HOST, 2, TftpHostArgs, BuildTftpHost},
    {CMD_HTTPD_SERVICE, 1, HttpdServiceArgs, BuildHttpdService},
    {CMD_UPNP_USE, 1, UpnpUseArgs, BuildUpnpUse},
    {CMD_SAVE, 0, SaveArgs, BuildSave},
    {CMD_SHOW_CONFIG, 0, ShowConfigArgs, BuildShowConfig},
    {CMD_END, 0, nullptr, nullptr},
};

const CommandEntry* FindCommandEntry(int id) {
    // The end row is tested first, so asking for CMD_END finds nothing.
    for (const CommandEntry* entry = CommandTable; entry->id != CMD_END; ++entry) {
        if (entry->id == id) {
            return entry;
        }
    }
    return nullptr;
}

}  // namespace kestrel
