#include "CommandTable.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace kestrel {

namespace {

// The builders run as the session runs them: with the arguments of the
// call, one per slot of the row.
class CommandTableTest : public ::testing::Test {
protected:
    // The command buffer, followed by guard bytes that no build may touch.
    struct Output {
        char buffer[COMMAND_BUFFER_SIZE];
        char guard[32];
    };

    // Fills the row's slots by position (ints for flag and number slots,
    // text for the text slot) and runs its builder the way the engine does.
    bool Build(int id, std::array<int, 3> values, const char* text = nullptr) {
        const CommandEntry* row = FindCommandEntry(id);
        EXPECT_NE(row, nullptr) << "id " << id;
        if (row == nullptr) {
            return false;
        }
        std::vector<CommandArg> args;
        for (int slot = 0; slot < row->argCount; ++slot) {
            const int type = row->args[slot].type;
            args.push_back(
                {type, type == ARG_TEXT ? 0 : values[slot], type == ARG_TEXT ? text : nullptr});
        }
        return BuildRow(*row, args.data());
    }

    bool BuildRow(const CommandEntry& row, const CommandArg* args) {
        return BuildRow(row, row.argCount, args);
    }

    bool BuildRow(const CommandEntry& row, int argCount, const CommandArg* args) {
        std::memset(&output, 'x', sizeof output);
        output.buffer[COMMAND_BUFFER_SIZE - 1] = '\0';
        const bool built = row.build(output.buffer, argCount, args);
        EXPECT_EQ(std::string(output.guard, sizeof output.guard),
                  std::string(sizeof output.guard, 'x'));
        return built;
    }

    std::string Text() const { return output.buffer; }

    Output output{};
};

TEST_F(CommandTableTest, LookupFindsEveryCommandAndNothingElse) {
    for (const CommandEntry* row = CommandTable; row->id != CMD_END; ++row) {
        EXPECT_EQ(FindCommandEntry(row->id), row);
    }
    for (int id : {CMD_END, 4, -1, 16, 42, 256}) {
        EXPECT_EQ(FindCommandEntry(id), nullptr) << "id " << id;
    }
}

struct TextCase {
    int id;
    // Values left out of a case become 0, so {1} means 1, 0, 0.
    std::array<int, 3> values;
    const char* text;
    std::string expected;
};

TEST_F(CommandTableTest, BuildersWriteTheExactConsoleTexts) {
    // For CMD_SHOW_ACCOUNT, a first flag of exactly 1 wins, then a second flag of exactly 1 gives
    // "all", and otherwise the number is used: {2, 1, 4} gives "all" and {2, 2, 4} gives 4.
    // Anonymous numbers are padded to two digits but not cut, as 7 and 123 show. The password with
    // percent signs must come out literally, not be treated as a format.
    const std::vector<TextCase> cases = {
        {CMD_EMPTY, {}, nullptr, ""},
        {CMD_DUMMY, {}, nullptr, "kxdummy\r"},
        {CMD_PASSWORD, {}, "s3cret", "s3cret\r"},
        {CMD_PASSWORD, {}, "", "\r"},
        {CMD_PASSWORD, {}, "% %s %d", "% %s %d\r"},
        {CMD_CONTINUE, {}, nullptr, " "},
        {CMD_ADMINISTRATOR, {}, nullptr, "administrator\r"},
        {CMD_CONNECT, {-1}, nullptr, "connect -1\r"},
        {CMD_CONNECT, {12}, nullptr, "connect 12\r"},
        {CMD_CONSOLE_INFO, {0}, nullptr, "console info off\r"},
        {CMD_CONSOLE_INFO, {1}, nullptr, "console info on\r"},
        {CMD_CONSOLE_INFO, {2}, nullptr, "no console info\r"},
        {CMD_DISCONNECT, {0, 5}, nullptr, "disconnect 5\r"},
        {CMD_DISCONNECT, {1, 7}, nullptr, "disconnect anonymous07\r"},
        {CMD_DISCONNECT, {1, 123}, nullptr, "disconnect anonymous123\r"},
        {CMD_DISCONNECT, {2, 9}, nullptr, "disconnect anonymous\r"},
        {CMD_DISCONNECT, {3, 9}, nullptr, "disconnect all\r"},
        {CMD_EXIT, {}, nullptr, "exit\r"},
        {CMD_SHOW_ACCOUNT, {1, 0, 4}, nullptr, "show account\n"},
        {CMD_SHOW_ACCOUNT, {1, 1, 4}, nullptr, "show account\n"},
        {CMD_SHOW_ACCOUNT, {0, 1, 4}, nullptr, "show account all\n"},
        {CMD_SHOW_ACCOUNT, {2, 1, 4}, nullptr, "show account all\n"},
        {CMD_SHOW_ACCOUNT, {2, 2, 4}, nullptr, "show account 4\n"},
        {CMD_SHOW_ACCOUNT, {0, 0, -3}, nullptr, "show account -3\n"},
        {CMD_SHOW_STATUS_ANALOG, {}, nullptr, "show status analog\r"},
        {CMD_SHOW_STATUS_BRI, {}, nullptr, "show status bri\r"},
        {CMD_SHOW_TFTP, {}, nullptr, "show tftp\r"},
        {CMD_TFTP_HOST, {0}, nullptr, "tftp host none\r"},
        {CMD_TFTP_HOST, {1}, "192.168.0.10", "tftp host 192.168.0.10\r"},
        {CMD_TFTP_HOST, {2}, nullptr, "tftp host any\r"},
        {CMD_HTTPD_SERVICE, {0}, nullptr, "httpd service on\r"},
        {CMD_HTTPD_SERVICE, {1}, nullptr, "httpd service off\r"},
        {CMD_UPNP_USE, {0}, nullptr, "upnp use on\r"},
        {CMD_UPNP_USE, {1}, nullptr, "upnp use off\r"},
        {CMD_SAVE, {}, nullptr, "save\r"},
        {CMD_SHOW_CONFIG, {}, nullptr, "show config\r"},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE("id " + std::to_string(c.id) + " expecting \"" + c.expected + "\"");
        // CMD_EMPTY also has to return true: an empty text can be a success, so only the return
        // value tells it from a refusal.
        EXPECT_TRUE(Build(c.id, c.values, c.text));
        EXPECT_EQ(Text(), c.expected);
    }
}

// Arguments that give no text leave an empty buffer, never a half-built
// command or the previous command's text, and never write past the buffer.
TEST_F(CommandTableTest, ArgumentsWithoutATextLeaveTheBufferEmpty) {
    const std::string longest(COMMAND_BUFFER_SIZE - 2, 'p');  // with CR and NUL: 256
    const std::string tooLong(COMMAND_BUFFER_SIZE - 1, 'p');
    // The prefix has 10 characters, so 10 + (size - 11) + CR + NUL comes to size + 1, one byte too
    // many.
    const std::string hostTooLong(COMMAND_BUFFER_SIZE - 11, 'h');  // "tftp host " + CR + NUL
    const std::string farTooLong(4 * COMMAND_BUFFER_SIZE, 'q');
    const std::vector<TextCase> cases = {
        {CMD_CONSOLE_INFO, {3}, nullptr, ""},
        {CMD_CONSOLE_INFO, {-1}, nullptr, ""},
        {CMD_DISCONNECT, {4, 1}, nullptr, ""},
        {CMD_DISCONNECT, {-1, 1}, nullptr, ""},
        {CMD_TFTP_HOST, {3}, "10.0.0.1", ""},
        {CMD_TFTP_HOST, {-1}, "10.0.0.1", ""},
        {CMD_TFTP_HOST, {1}, nullptr, ""},
        {CMD_TFTP_HOST, {1}, hostTooLong.c_str(), ""},
        {CMD_HTTPD_SERVICE, {2}, nullptr, ""},
        {CMD_HTTPD_SERVICE, {-1}, nullptr, ""},
        {CMD_UPNP_USE, {2}, nullptr, ""},
        {CMD_UPNP_USE, {-1}, nullptr, ""},
        {CMD_PASSWORD, {}, nullptr, ""},
        {CMD_PASSWORD, {}, tooLong.c_str(), ""},
        {CMD_PASSWORD, {}, farTooLong.c_str(), ""},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE("id " + std::to_string(c.id) + " choice " + std::to_string(c.values[0]));
        EXPECT_FALSE(Build(c.id, c.values, c.text));
        EXPECT_EQ(Text(), "");
    }

    // One byte shorter than the refused texts still fits exactly.
    ASSERT_TRUE(Build(CMD_PASSWORD, {}, longest.c_str()));
    EXPECT_EQ(Text(), longest + "\r");
    // One character less makes 10 + (size - 12) + 2, exactly the buffer size.
    const std::string host(hostTooLong.size() - 1, 'h');
    ASSERT_TRUE(Build(CMD_TFTP_HOST, {1}, host.c_str()));
    EXPECT_EQ(Text(), "tftp host " + host + "\r");
}

// A builder handed fewer slots than it reads refuses instead of reading
// past the list.
TEST_F(CommandTableTest, BuildersRefuseAShortArgumentList) {
    for (const CommandEntry* row = CommandTable; row->id != CMD_END; ++row) {
        if (row->argCount == 0) {
            continue;
        }
        SCOPED_TRACE("id " + std::to_string(row->id));
        const std::vector<CommandArg> args(static_cast<std::size_t>(row->argCount),
                                           CommandArg{ARG_INT, 1, "x"});
        EXPECT_FALSE(BuildRow(*row, row->argCount - 1, args.data()));
        EXPECT_FALSE(BuildRow(*row, nullptr));
        EXPECT_EQ(Text(), "");
    }
}

}  // namespace

}  // namespace kestrel
