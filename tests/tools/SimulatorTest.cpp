/*
 * Runs the router simulator on a loopback address and talks to it over raw telnet connections,
 * comparing the bytes received with the console output a Scenario should give. A test fills in a
 * Scenario, passes it to StartRouter(), connects one or more RawClients and plays lines against
 * expected replies. It may then fetch the Transcript through Finished() to check what the router
 * recorded. StartRouter() has to come before Connect(), and a connection has to end before
 * Finished() can return its transcript. Tables of cases drive the parameterised suites, which
 * share the SimulatorTest fixture and its router; the remaining tests cover timing, saved state,
 * shutdown and the transcript file.
 */
#include "routersim/Simulator.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "RawClient.h"
#include "TestAddress.h"

namespace kestrel {

namespace {

using routersim::Scenario;
using routersim::Simulator;
using routersim::Transcript;
using namespace std::string_literals;
using Ending = RawClient::Ending;

// Limit for the wait in Finished(). It is reached only if a connection has not ended, so a passing
// test does not spend it.
constexpr auto kWait = std::chrono::seconds(5);

// Names the parameterised cases after their `name` field.
struct CaseName {
    // Works for any case type with a `name` member that converts to std::string. GoogleTest
    // accepts only letters, digits and underscores in the result, and a name may occur once per
    // instantiation.
    template <typename Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& param) const {
        return param.param.name;
    }
};

// What the router sends on connect: WILL ECHO, WILL SGA, DO TTYPE, DO NAWS.
const std::string kOffers = "\xFF\xFB\x01\xFF\xFB\x03\xFF\xFD\x18\xFF\xFD\x1F";
// Stays below kOffers: strings at namespace scope are built from top to bottom, so using one
// defined further down would read an unbuilt string. The text ends in "Password:" with no line
// end, which is why the tests read by size or up to a marker, not by lines.
const std::string kOpening = kOffers + "Kestrel router console\r\nPassword:";
// Starts with a bare line end because the console does not echo a password: of "demo-login\r" only
// the line end comes back.
const std::string kLoggedIn = "\r\nLogged in.\r\nkestrel-router> ";
const std::string kUserPrompt = "kestrel-router> ";
const std::string kAdminPrompt = "kestrel-router# ";
// This is also the text a notice gets when a scenario names only the command, as {"demo-admin"}
// does in NoticesBetweenPrompts.
const std::string kNotice = "[INFO] LAN port 1 link up\r\n";
// Back over "---more---", blank it, and back again.
const std::string kMarkerErased =
    std::string(10, '\b') + std::string(10, ' ') + std::string(10, '\b');

// GoogleTest builds a new fixture for each test, so no router state, transcript or connection
// count passes from one test to the next.
class SimulatorTest : public ::testing::Test {
protected:
    // A failed ASSERT here returns from this helper only; the calling test runs on and fails at
    // its next step. StartError() is streamed so that the log gives the reason for the failed
    // start.
    void StartRouter(Scenario scenario = {}) {
        router = std::make_unique<Simulator>(std::move(scenario));
        ASSERT_TRUE(router->Start(TestLoopbackAddress())) << router->StartError();
    }

    // 23 is the telnet port. The address has to be the one StartRouter() gave to Start(), so both
    // take it from TestLoopbackAddress().
    void Connect(RawClient& client) { ASSERT_TRUE(client.Connect(TestLoopbackAddress(), 23)); }

    // Sends `line` and expects exactly `reply` back.
    static void Exchange(RawClient& client, const std::string& line, const std::string& reply) {
        // Only reply.size() bytes are asked for, so surplus output is not noticed here but turns
        // up as a mismatch in the next read. Several tests end with one more exchange for that
        // reason.
        ASSERT_TRUE(client.Send(line));
        EXPECT_EQ(client.Read(reply.size()), reply) << "after sending " << line;
    }

    // Fits only scenarios that keep the default opening and login reply. With a changed banner,
    // welcome line or first prompt the fixed sizes no longer match, and such tests spell out their
    // own login.
    void LogIn(RawClient& client) {
        Connect(client);
        EXPECT_EQ(client.Read(kOpening.size()), kOpening);
        Exchange(client, "demo-login\r", kLoggedIn);
    }

    // Expects a logged-in client at the user prompt. The command is echoed but the password is
    // not, so the second reply is just a line end and the administrator prompt.
    void EnterAdministrator(RawClient& client) {
        Exchange(client, "administrator\r", "administrator\r\nPassword:");
        Exchange(client, "demo-admin\r", "\r\n" + kAdminPrompt);
    }

    // `count` is one-based: Finished(2) waits for two ended connections and returns
    // transcripts[1]. On a timeout the EXPECT records the failure and an empty Transcript comes
    // back, so the index never runs past the vector.
    Transcript Finished(std::size_t count = 1) {
        EXPECT_TRUE(router->WaitForFinishedConnections(count, kWait));
        const std::vector<Transcript> transcripts = router->Transcripts();
        return transcripts.size() >= count ? transcripts[count - 1] : Transcript{};
    }

    // Null until StartRouter(). It belongs to the fixture, so it outlives the RawClients that are
    // local to a test body: they are destroyed first, while the router still runs.
    std::unique_ptr<Simulator> router;
};

// One session that touches each part of the transcript: a telnet command, an unknown command, a
// setting refused in user mode, and the same setting accepted in administrator mode.
TEST_F(SimulatorTest, RecordsLinesInputCommandsAndStateOfASession) {
    StartRouter();
    RawClient client;
    Connect(client);
    EXPECT_EQ(client.Read(kOpening.size()), kOpening);
    // The client's opening IAC DO SGA confirms the router's offer: no answer.
    Exchange(client, "\xFF\xFD\x03"s + "demo-login\r", kLoggedIn);
    Exchange(client, "kxdummy\r", "kxdummy\r\nError: Unknown command.\r\n" + kUserPrompt);
    Exchange(client, "httpd service off\r",
             "httpd service off\r\nError: Administrator mode required.\r\n" + kUserPrompt);
    EnterAdministrator(client);
    Exchange(client, "httpd service off\r", "httpd service off\r\n" + kAdminPrompt);
    client.Close();

    const Transcript t = Finished();
    // Connections are numbered from 1, not 0.
    EXPECT_EQ(t.connection, 1u);
    EXPECT_EQ(t.lines,
              (std::vector<std::string>{"demo-login", "kxdummy", "httpd service off",
                                        "administrator", "demo-admin", "httpd service off"}));
    // Indexes into `lines`: 0 is "demo-login" and 4 is "demo-admin". The other four entries are
    // commands.
    EXPECT_EQ(t.passwordLines, (std::vector<std::size_t>{0, 4}));
    // `input` keeps the line ends but not the telnet commands, whereas `raw` below has both: here
    // the three bytes of IAC DO SGA and then the same text.
    EXPECT_EQ(t.input,
              "demo-login\rkxdummy\rhttpd service off\radministrator\rdemo-admin\rhttpd service "
              "off\r");
    EXPECT_EQ(t.raw, "\xFF\xFD\x03"s + t.input);
    EXPECT_EQ(t.telnetCommands, (std::vector<std::string>{"DO SGA"}));
    // The second "httpd service off" took effect in the running state. No "save" followed, so the
    // saved state still has the service on.
    EXPECT_FALSE(t.running.httpd);
    EXPECT_TRUE(t.saved.httpd);
    EXPECT_FALSE(t.closedByRouter);
    EXPECT_FALSE(t.reset);
    EXPECT_EQ(router->ConnectionCount(), 1u);
}

// One conversation per case: the client's view, byte for byte, and who ends.
struct Step {
    std::string send;  // empty: just read (the opening)
    // Its size decides how much is read. An empty reply therefore compares nothing by itself;
    // where another step follows, unexpected bytes would show up there, and where the router ends
    // the connection, in the Unread() check.
    std::string reply;
};

struct ConversationCase {
    const char* name;
    // May be null, which leaves the Scenario at its defaults.
    std::function<void(Scenario&)> setUp;
    std::vector<Step> steps;
    Ending ending;  // Open: the client closes after the last step
};

// Sends nothing, because the router speaks first. It has to be the first step wherever the default
// opening is expected.
const Step kOpen{"", kOpening};
const Step kLogin{"demo-login\r", kLoggedIn};
const Step kAdministrator{"administrator\r", "administrator\r\nPassword:"};
// Valid only right after kAdministrator, when the console is waiting for the password; anywhere
// else the same line would be taken as a command.
const Step kAdminPassword{"demo-admin\r", "\r\n" + kAdminPrompt};

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// the case type. Without it a failure would print the struct as raw bytes.
void PrintTo(const ConversationCase& c, std::ostream* os) {
    *os << c.name;
}

// Adds GetParam() to the fixture, so that the parameterised test can use the same helpers as the
// plain ones.
class ConversationTest : public SimulatorTest,
                         public ::testing::WithParamInterface<ConversationCase> {};

// Plays the steps in order on one connection, then checks the ending twice: as the client saw it
// and as the transcript recorded it.
TEST_P(ConversationTest, RepliesAndEndsAsTheConsoleWould) {
    const ConversationCase& c = GetParam();
    Scenario scenario;
    // A std::function made from nullptr is empty, and calling it would throw
    // std::bad_function_call.
    if (c.setUp) {
        c.setUp(scenario);
    }
    StartRouter(scenario);
    RawClient client;
    Connect(client);
    for (const Step& step : c.steps) {
        // An empty `send` reads without typing. That serves the opening and also output that comes
        // on its own, such as the second prompt in PromptPrintedAgain.
        if (!step.send.empty()) {
            ASSERT_TRUE(client.Send(step.send));
        }
        EXPECT_EQ(client.Read(step.reply.size()), step.reply) << "after sending " << step.send;
    }
    // For Open the router keeps the connection up, so the client has to close it or Finished()
    // below would run into its time limit.
    if (c.ending == Ending::Open) {
        client.Close();
    } else {
        EXPECT_EQ(client.WaitForEnd(), c.ending);
        // Nothing may arrive between the last step's reply and the end of the stream; this catches
        // a stray prompt after "Closing the connection.".
        EXPECT_EQ(client.Unread(), "");
    }
    const Transcript t = Finished();
    // A reset also counts as closed by the router, so Closed and Reset both set this flag, and
    // `reset` on the next line tells them apart.
    EXPECT_EQ(t.closedByRouter, c.ending != Ending::Open);
    EXPECT_EQ(t.reset, c.ending == Ending::Reset);
}

// The rows copy the strings and steps defined above, so the table has to stay below them in the
// file.
const ConversationCase kConversations[] = {
    {"AdministratorModeSettingsAndExit",
     nullptr,
     {kOpen,
      kLogin,
      kAdministrator,
      kAdminPassword,
      {"console info off\r", "console info off\r\n" + kAdminPrompt},
      {"\r", "\r\n" + kAdminPrompt},
      {"administrator\r",
       "administrator\r\nError: Already in administrator mode.\r\n" + kAdminPrompt},
      {"exit\r", "exit\r\nClosing the connection.\r\n"}},
     Ending::Closed},
    {"WrongAdministratorPassword",
     nullptr,
     {kOpen,
      kLogin,
      kAdministrator,
      {"demo-login\r", "\r\nError: Incorrect password.\r\n" + kUserPrompt}},
     Ending::Open},
    {"AdministratorHeldByAnotherUser",
     [](Scenario& s) { s.adminBusy = true; },
     {kOpen,
      kLogin,
      {"administrator\r",
       "administrator\r\nError: Another user is in administrator mode.\r\n" + kUserPrompt}},
     Ending::Open},
    {"ThirdWrongLoginPasswordCloses",
     nullptr,
     {kOpen,
      {"demo-admin\r", "\r\nIncorrect password.\r\nPassword:"},
      {"\r", "\r\nIncorrect password.\r\nPassword:"},
      {"Demo-login\r", "\r\nIncorrect password.\r\nLogin failed; closing the connection.\r\n"}},
     Ending::Closed},
    {"PagerContinuesOnOneSpace",
     nullptr,
     {kOpen,
      kLogin,
      {"show config\r",
       "show config\r\nCurrent configuration:\r\nconsole info on\r\nhttpd service on\r\n"
       "---more---"},
      {" ", "\r\nupnp use on\r\n" + kUserPrompt}},
     Ending::Open},
    {"PagerThatNeverEnds",
     [](Scenario& s) { s.endlessPager = true; },
     {kOpen,
      kLogin,
      {"show config\r",
       "show config\r\nCurrent configuration:\r\nconsole info on\r\nhttpd service on\r\n"
       "---more---"},
      {" ", "\r\nMore output 1\r\n---more---"},
      {" ", "\r\nMore output 2\r\n---more---"}},
     Ending::Open},
    {"PagedReplyToAnyCommand",
     [](Scenario& s) { s.pagedCommands = {"kxdummy"}; },
     {kOpen,
      kLogin,
      {"kxdummy\r", "kxdummy\r\nMore output\r\n---more---"},
      {" ", "\r\nError: Unknown command.\r\n" + kUserPrompt}},
     Ending::Open},
    {"RejectedCommand",
     [](Scenario& s) { s.rejectedCommands = {"save"}; },
     {kOpen, kLogin, {"save\r", "save\r\nError: Command failed.\r\n" + kUserPrompt}},
     Ending::Open},
    {"SilentAfterACommand",
     [](Scenario& s) { s.silentCommands = {"kxdummy"}; },
     // Nothing comes for the silent line: the next bytes are the empty line's reply.
     {kOpen, kLogin, {"kxdummy\r", ""}, {"\r", "\r\n" + kUserPrompt}},
     Ending::Open},
    {"EmptyHostName",
     [](Scenario& s) { s.hostname.clear(); },
     {kOpen, {"demo-login\r", "\r\nLogged in.\r\n> "}, kAdministrator, {"demo-admin\r", "\r\n# "}},
     Ending::Open},
    {"NoLoginPasswordAsked",
     [](Scenario& s) { s.askPassword = false; },
     {{"", kOffers + "Kestrel router console\r\n" + kUserPrompt}, {"\r", "\r\n" + kUserPrompt}},
     Ending::Open},
    {"SilentAfterConnect",
     [](Scenario& s) { s.silentAfterConnect = true; },
     {{"demo-login\r", ""}},
     Ending::Open},
    {"InjectedBytes",
     [](Scenario& s) {
         // An injection holds a point, the bytes and a command, which stays empty where the point
         // is not tied to one. The go-ahead comes before both command prompts but not before
         // "Password:", and the third injection comes ahead of the echo, not between echo and
         // answer.
         s.injections = {{routersim::InjectPoint::AfterConnect, "\xFF\xF1", ""},
                         {routersim::InjectPoint::BeforeEachPrompt, "\xFF\xF9", ""},
                         {routersim::InjectPoint::BeforeReply, "\xFF\xFB\x05", "kxdummy"}};
     },
     {{"", "\xFF\xF1" + kOpening},
      {"demo-login\r", "\r\nLogged in.\r\n\xFF\xF9" + kUserPrompt},
      {"kxdummy\r", "\xFF\xFB\x05kxdummy\r\nError: Unknown command.\r\n\xFF\xF9" + kUserPrompt}},
     Ending::Open},
    {"CloseAfterLoginPassword",
     [](Scenario& s) { s.drop.point = routersim::DropPoint::AfterLoginPassword; },
     {kOpen, {"demo-login\r", ""}},
     Ending::Closed},
    {"ResetAfterACommand",
     [](Scenario& s) {
         // `true` asks for a reset instead of an orderly close. The drop happens before anything
         // is printed, so not even the echo of "administrator" arrives.
         s.drop = {routersim::DropPoint::AfterCommand, true, "administrator", 0};
     },
     {kOpen, kLogin, {"administrator\r", ""}},
     Ending::Reset},
    {"CloseAfterBytes",
     [](Scenario& s) {
         // The four bytes are counted on what the client sends: the opening is far longer and
         // still arrives whole. The "demo" of "demo-login" is enough to reach the limit, so the
         // login gets no reply.
         s.drop = {routersim::DropPoint::AfterBytes, false, "", 4};
     },
     {kOpen, {"demo-login\r", ""}},
     Ending::Closed},
    {"CloseAtConnect",
     [](Scenario& s) { s.drop.point = routersim::DropPoint::AfterConnect; },
     {{"", ""}},
     Ending::Closed},
    {"CloseAfterAReply",
     [](Scenario& s) {
         // Unlike AfterCommand, this point lets the reply go out in full, prompt included, before
         // the close.
         s.drop = {routersim::DropPoint::AfterReply, false, "kxdummy", 0};
     },
     {kOpen, kLogin, {"kxdummy\r", "kxdummy\r\nError: Unknown command.\r\n" + kUserPrompt}},
     Ending::Closed},
    {"PasswordPromptAsAReply",
     [](Scenario& s) { s.passwordPromptCommands = {"kxdummy"}; },
     {kOpen, kLogin, {"kxdummy\r", "kxdummy\r\nPassword:"}},
     Ending::Open},
    {"PromptPrintedAgain",
     [](Scenario& s) {
         // The second prompt comes 50 ms after the first without any input, so the last step reads
         // it with an empty `send`.
         s.reprint = {"kxdummy", std::chrono::milliseconds(50)};
     },
     {kOpen,
      kLogin,
      {"kxdummy\r", "kxdummy\r\nError: Unknown command.\r\n" + kUserPrompt},
      {"", kUserPrompt}},
     Ending::Open},
    {"EndlessOutputAfterTheEcho",
     [](Scenario& s) { s.endlessOutput.command = "kxdummy"; },
     {kOpen,
      kLogin,
      {"kxdummy\r", "kxdummy\r\n" + std::string(4096, 'x') + "\r\n" + std::string(4096, 'x')}},
     Ending::Open},
    {"EndlessOutputAfterTheReply",
     [](Scenario& s) {
         // `true` moves the filler behind the complete reply; in the case before, which sets only
         // the command, it follows the echo. As the output has no end, the step reads four filler
         // bytes as a sample and the client then closes.
         s.endlessOutput = {"kxdummy", std::chrono::milliseconds(1), true,
                            std::chrono::milliseconds(0)};
     },
     {kOpen,
      kLogin,
      {"kxdummy\r", "kxdummy\r\nError: Unknown command.\r\n" + kUserPrompt + "xxxx"}},
     Ending::Open},
    {"EndlessNegotiation",
     [](Scenario& s) { s.endlessNegotiation = true; },
     {{"", "\xFF\xFD\x18\xFF\xFD\x18\xFF\xFD\x18\xFF\xFD\x18"}},
     Ending::Open},
    {"NeverReads",
     [](Scenario& s) { s.neverReads = true; },
     {kOpen, {"demo-login\r", ""}},
     Ending::Open},
    // A notice between two prompts, in the reply to a password and to a
    // command; one before an echo, with the prompt printed after it; and one
    // alone before a reply.
    {"NoticesBetweenPrompts",
     [](Scenario& s) {
         // Notices are tied to the line typed, passwords included. BeforeEchoAlone prints just the
         // text, BeforeEcho adds the current prompt ahead of the echo, and an entry with no place
         // puts the notice after the reply's prompt and then prints the prompt again.
         s.notices = {
             {"demo-login", routersim::NoticePlace::BeforeEchoAlone, "Error: fan 2 failed"},
             {"demo-admin"},
             {"kxdummy"},
             {"save", routersim::NoticePlace::BeforeEcho, "%CONFIG: changed, please save"}};
     },
     {kOpen,
      {"demo-login\r", "Error: fan 2 failed\r\n" + kLoggedIn},
      {"kxdummy\r", "kxdummy\r\nError: Unknown command.\r\n" + kUserPrompt +
                        "\r\n[INFO] LAN port 1 link up\r\n" + kUserPrompt},
      kAdministrator,
      {"demo-admin\r", "\r\n" + kAdminPrompt + "\r\n[INFO] LAN port 1 link up\r\n" + kAdminPrompt},
      {"save\r", "%CONFIG: changed, please save\r\n" + kAdminPrompt +
                     "save\r\nConfiguration saved.\r\n" + kAdminPrompt}},
     Ending::Open},
    {"ErrorOnAChosenPage",
     [](Scenario& s) {
         // Three pages with the error on the second: page 1 has only its filler line, page 2
         // starts with "Error: Command failed.", and page 3 ends in the prompt. The error thus
         // arrives between two pager stops, not at the end of the reply.
         s.pagedError = {"save", 3, 2};
     },
     {kOpen,
      kLogin,
      {"save\r", "save\r\nMore output 1\r\n---more---"},
      {" ", "\r\nError: Command failed.\r\nMore output 2\r\n---more---"},
      {" ", "\r\nMore output 3\r\n" + kUserPrompt}},
     Ending::Open},
    {"EchoWithLfOnly",
     [](Scenario& s) { s.echo = routersim::EchoForm::Lf; },
     {kOpen, kLogin, {"kxdummy\r", "kxdummy\nError: Unknown command.\r\n" + kUserPrompt}},
     Ending::Open},
    {"EchoWithCrOnly",
     [](Scenario& s) { s.echo = routersim::EchoForm::Cr; },
     {kOpen, kLogin, {"kxdummy\r", "kxdummy\rError: Unknown command.\r\n" + kUserPrompt}},
     Ending::Open},
    {"EchoWithCrNul",
     [](Scenario& s) { s.echo = routersim::EchoForm::CrNul; },
     {kOpen,
      kLogin,
      {"kxdummy\r", "kxdummy\r"s + '\0' + "Error: Unknown command.\r\n" + kUserPrompt}},
     Ending::Open},
    {"EchoWithAControlSequence",
     [](Scenario& s) { s.echo = routersim::EchoForm::ControlSequence; },
     {kOpen, kLogin, {"kxdummy\r", "kxdummy\x1b[K\r\nError: Unknown command.\r\n" + kUserPrompt}},
     Ending::Open},
    {"EchoRedrawnWithThePrompt",
     [](Scenario& s) { s.echo = routersim::EchoForm::Redraw; },
     {kOpen,
      kLogin,
      {"kxdummy\r",
       "\r\x1b[K" + kUserPrompt + "kxdummy\r\nError: Unknown command.\r\n" + kUserPrompt}},
     Ending::Open},
    {"NoEcho",
     [](Scenario& s) { s.echo = routersim::EchoForm::None; },
     {kOpen, kLogin, {"kxdummy\r", "\r\nError: Unknown command.\r\n" + kUserPrompt}},
     Ending::Open},
    {"SubnegotiationsInsideText",
     [](Scenario& s) {
         // The first sub-negotiation splits the echo after "kxd". The second carries "> " in its
         // payload, which looks like the end of a prompt to a reader that searches the text before
         // removing telnet commands.
         s.injections = {
             {routersim::InjectPoint::InsideEcho, "\xFF\xFA\x18\x01\xFF\xF0", "kxdummy"},
             {routersim::InjectPoint::AfterEcho, "\xFF\xFA\x18\x01> \xFF\xF0", "kxdummy"}};
     },
     {kOpen,
      kLogin,
      {"kxdummy\r",
       "kxd\xFF\xFA\x18\x01\xFF\xF0ummy\r\n\xFF\xFA\x18\x01> \xFF\xF0"
       "Error: Unknown command.\r\n" +
           kUserPrompt}},
     Ending::Open},
    {"UserNamePrompt",
     [](Scenario& s) { s.userPrompt = "router login: "; },
     {{"", kOffers + "Kestrel router console\r\nrouter login: "},
      {"\r", "\r\nrouter login: "},
      {"admin\r", "admin\r\nPassword:"},
      kLogin},
     Ending::Open},
    {"AdministratorWithoutPassword",
     [](Scenario& s) { s.adminWithoutPassword = true; },
     {kOpen, kLogin, {"administrator\r", "administrator\r\n" + kAdminPrompt}},
     Ending::Open},
    // The notice interrupts the reply after the echo, with the prompt the
    // line was typed at; the reply follows it (a setting's is the prompt).
    {"NoticesAfterEchoes",
     [](Scenario& s) {
         // "console info off" therefore gives two administrator prompts in a row: the first
         // belongs to the notice, the second is the whole reply. For "administrator" the notice
         // still shows the user prompt, since the mode has not changed yet.
         s.notices = {{"kxdummy", routersim::NoticePlace::AfterEcho},
                      {"administrator", routersim::NoticePlace::AfterEcho},
                      {"console info off", routersim::NoticePlace::AfterEcho},
                      {"save", routersim::NoticePlace::AfterEcho}};
     },
     {kOpen,
      kLogin,
      {"kxdummy\r",
       "kxdummy\r\n" + kNotice + kUserPrompt + "Error: Unknown command.\r\n" + kUserPrompt},
      {"administrator\r", "administrator\r\n" + kNotice + kUserPrompt + "Password:"},
      kAdminPassword,
      {"console info off\r", "console info off\r\n" + kNotice + kAdminPrompt + kAdminPrompt},
      {"save\r", "save\r\n" + kNotice + kAdminPrompt + "Configuration saved.\r\n" + kAdminPrompt}},
     Ending::Open},
    // "Password:" inside a line of text, before the real request and after
    // the login.
    {"BannerAndWelcomeLinesNamingThePassword",
     [](Scenario& s) {
         // Banner lines come before the password request and welcome lines after "Logged in.",
         // each with its own CR LF. Only the "Password:" that starts a line, with nothing after
         // it, is the request.
         s.bannerLines = {"Note: the default Password: is printed on the label"};
         s.welcomeLines = {"Change the default Password: with \"password set\""};
     },
     {{"", kOffers + "Kestrel router console\r\nNote: the default Password: is printed on the "
                     "label\r\nPassword:"},
      {"demo-login\r",
       "\r\nLogged in.\r\nChange the default Password: with \"password set\"\r\n" + kUserPrompt},
      {"\r", "\r\n" + kUserPrompt}},
     Ending::Open},
    {"FirstPromptDoubled",
     [](Scenario& s) { s.doubledFirstPrompt = true; },
     {kOpen,
      {"demo-login\r", "\r\nLogged in.\r\n" + kUserPrompt + kUserPrompt},
      {"kxdummy\r", "kxdummy\r\nError: Unknown command.\r\n" + kUserPrompt}},
     Ending::Open},
    {"ScreenClearedBeforeTheFirstPrompt",
     [](Scenario& s) { s.clearScreenBeforeFirstPrompt = true; },
     {kOpen,
      {"demo-login\r", "\r\nLogged in.\r\n\x1b[H\x1b[2J" + kUserPrompt},
      {"\r", "\r\n" + kUserPrompt}},
     Ending::Open},
    // Without a login the opening's prompt is the session's first.
    {"FirstPromptClearedAndDoubledWithoutLogin",
     [](Scenario& s) {
         // With no password asked there is no "Logged in." either; the opening runs straight into
         // the screen clearing and the prompts.
         s.askPassword = false;
         s.clearScreenBeforeFirstPrompt = true;
         // The screen is cleared once, ahead of both prompts. Doubling and clearing apply to the
         // first prompt only, so the empty line that follows gets a single plain one.
         s.doubledFirstPrompt = true;
     },
     {{"", kOffers + "Kestrel router console\r\n\x1b[H\x1b[2J" + kUserPrompt + kUserPrompt},
      {"\r", "\r\n" + kUserPrompt}},
     Ending::Open},
    // The page after the marker starts where the marker was, for a paged
    // setting, a paged listing and a pager that never ends.
    {"PagerErasesItsMarker",
     [](Scenario& s) {
         // A paged setting prints "More output" as its first page, and the rest of its reply is
         // only the prompt. The later "show config" lists httpd as off, so the setting took effect
         // despite the paging.
         s.pagedCommands = {"httpd service off"};
         // The erase sequence takes the place of the CR LF that otherwise starts a continued page,
         // as in PagerContinuesOnOneSpace. It is ten characters long in each part because
         // "---more---" has ten.
         s.pagerErasesMarker = true;
     },
     {kOpen,
      kLogin,
      kAdministrator,
      kAdminPassword,
      {"httpd service off\r", "httpd service off\r\nMore output\r\n---more---"},
      {" ", kMarkerErased + kAdminPrompt},
      {"show config\r",
       "show config\r\nCurrent configuration:\r\nconsole info on\r\nhttpd service off\r\n"
       "---more---"},
      {" ", kMarkerErased + "upnp use on\r\n" + kAdminPrompt}},
     Ending::Open},
    {"EndlessPagerErasesItsMarker",
     [](Scenario& s) {
         // Each space brings another numbered page and another marker, never a prompt, so the case
         // stops at a marker and lets the client close.
         s.endlessPager = true;
         s.pagerErasesMarker = true;
     },
     {kOpen,
      kLogin,
      {"show config\r",
       "show config\r\nCurrent configuration:\r\nconsole info on\r\nhttpd service on\r\n"
       "---more---"},
      {" ", kMarkerErased + "More output 1\r\n---more---"},
      {" ", kMarkerErased + "More output 2\r\n---more---"}},
     Ending::Open},
    {"AdministratorAnsweredWithThePrompt",
     [](Scenario& s) { s.promptOnlyCommands = {"administrator"}; },
     {kOpen,
      kLogin,
      {"administrator\r", "administrator\r\n" + kUserPrompt},
      {"httpd service off\r",
       "httpd service off\r\nError: Administrator mode required.\r\n" + kUserPrompt}},
     Ending::Open},
};

// The case name ends the test's full name, for example
// Conversations/ConversationTest.RepliesAndEndsAsTheConsoleWould/NoEcho, which is what a filter
// has to match.
INSTANTIATE_TEST_SUITE_P(Conversations, ConversationTest, ::testing::ValuesIn(kConversations),
                         CaseName());

// The Japanese markers, byte for byte, with Japanese messages around them.
struct CharsetCase {
    const char* name;
    routersim::Charset charset;
    // Held without the space that follows it on the wire; the test adds that space when it
    // compares.
    std::string errorMarker;
    std::string moreMarker;
};

void PrintTo(const CharsetCase& c, std::ostream* os) {
    *os << c.name;
}

class CharsetTest : public SimulatorTest, public ::testing::WithParamInterface<CharsetCase> {};

// The translated messages are not spelled out here, so the test reads up to known markers and
// checks what surrounds the messages: line ends, prompts, the echo and the two markers.
TEST_P(CharsetTest, MarkersAreInTheConsolesEncoding) {
    Scenario scenario;
    scenario.charset = GetParam().charset;
    StartRouter(scenario);
    RawClient client;
    Connect(client);
    // "Password:" and the prompts stay ASCII in both encodings, so they can serve as the points to
    // read up to.
    const std::string opening = client.ReadUntil("Password:");
    EXPECT_EQ(opening.substr(0, kOffers.size()), kOffers);
    ASSERT_TRUE(client.Send("demo-login\r"));
    const std::string loggedIn = client.ReadUntil(kUserPrompt);
    EXPECT_EQ(loggedIn.substr(0, 2), "\r\n");
    // Together with the check above, this pins both ends of the login reply: a line end first,
    // then a line end and the prompt last. The message between them is left open.
    EXPECT_EQ(loggedIn.substr(loggedIn.size() - 2 - kUserPrompt.size()), "\r\n" + kUserPrompt);

    ASSERT_TRUE(client.Send("kxdummy\r"));
    const std::string error = client.ReadUntil(kUserPrompt);
    // 9 is the echo, seven letters and CR LF; the error marker starts right after it.
    EXPECT_EQ(error.substr(0, 9), "kxdummy\r\n");
    EXPECT_EQ(error.substr(9, GetParam().errorMarker.size() + 1), GetParam().errorMarker + " ");
    // The 3 stands for the space after the marker and the final CR LF. With a marker of 7 bytes
    // and a prompt of 16, the reply has to be longer than 9 + 7 + 3 + 16 = 35 bytes, or there is
    // no message.
    EXPECT_GT(error.size(), 9 + GetParam().errorMarker.size() + 3 + kUserPrompt.size())
        << "a message follows the marker";
    EXPECT_EQ(error.find("Error:"), std::string::npos);

    ASSERT_TRUE(client.Send("show config\r"));
    const std::string page = client.ReadUntil(GetParam().moreMarker);
    const std::string pageEnd = "\r\nhttpd service on\r\n" + GetParam().moreMarker;
    // Guards the subtraction below: sizes are unsigned, so a page shorter than `pageEnd` would
    // wrap round to a huge offset.
    ASSERT_GE(page.size(), pageEnd.size());
    EXPECT_EQ(page.substr(page.size() - pageEnd.size()), pageEnd);
    Exchange(client, " ", "\r\nupnp use on\r\n" + kUserPrompt);
}

INSTANTIATE_TEST_SUITE_P(
    Charsets, CharsetTest,
    ::testing::Values(CharsetCase{"ShiftJis", routersim::Charset::ShiftJis,
                                  "\x83\x47\x83\x89\x81\x5B\x3A",
                                  "\x2D\x2D\x2D\x82\xC2\x82\xC3\x82\xAD\x2D\x2D\x2D"},
                      CharsetCase{"EucJp", routersim::Charset::EucJp,
                                  "\xA5\xA8\xA5\xE9\xA1\xBC\x3A",
                                  "\x2D\x2D\x2D\xA4\xC4\xA4\xC5\xA4\xAF\x2D\x2D\x2D"}),
    CaseName());

// Changes one setting before "save" and another after it, so that the running and the saved state
// end up different and cannot be mistaken for each other.
TEST_F(SimulatorTest, SaveCopiesTheRunningStateAndTheStateOutlivesTheConnection) {
    StartRouter();
    RawClient first;
    LogIn(first);
    EnterAdministrator(first);
    Exchange(first, "upnp use off\r", "upnp use off\r\n" + kAdminPrompt);
    // A setting changes the running state at once; the saved state follows only with "save", as
    // the check after that command shows.
    EXPECT_FALSE(router->Running().upnp);
    EXPECT_TRUE(router->Saved().upnp);
    Exchange(first, "save\r", "save\r\nConfiguration saved.\r\n" + kAdminPrompt);
    EXPECT_FALSE(router->Saved().upnp);
    Exchange(first, "console info off\r", "console info off\r\n" + kAdminPrompt);
    first.Close();
    const Transcript t = Finished();
    // The fields are console info, httpd and upnp, in that order. Running has console info and
    // upnp off; saved has only upnp off, because console info was switched off after the save.
    EXPECT_EQ(t.running, (routersim::RouterState{false, true, false}));
    EXPECT_EQ(t.saved, (routersim::RouterState{true, true, false}));

    // A new connection starts in user mode again but sees the settings left by the first,
    // including the one that was never saved.
    RawClient second;
    LogIn(second);
    Exchange(second, "show config\r",
             "show config\r\nCurrent configuration:\r\nconsole info off\r\nhttpd service on\r\n"
             "---more---");
    Exchange(second, " ", "\r\nupnp use off\r\n" + kUserPrompt);
}

TEST_F(SimulatorTest, TakesEveryLineEndingAsOneLineEnd) {
    StartRouter();
    RawClient client;
    LogIn(client);
    const std::string reply = "kxdummy\r\nError: Unknown command.\r\n" + kUserPrompt;
    // Four line ends in one send: CR LF, LF alone, CR NUL and CR alone. If the LF or the NUL
    // counted as a line of its own, an extra prompt would appear among the four replies.
    ASSERT_TRUE(client.Send("kxdummy\r\nkxdummy\nkxdummy\r"s + '\0' + "kxdummy\r"));
    EXPECT_EQ(client.Read(4 * reply.size()), reply + reply + reply + reply);
    // No empty line was seen: the next reply is the one to "exit".
    Exchange(client, "exit\r", "exit\r\nClosing the connection.\r\n");
    // No Close() is needed first: "exit" makes the router end the connection.
    const Transcript t = Finished();
    EXPECT_EQ(t.lines, (std::vector<std::string>{"demo-login", "kxdummy", "kxdummy", "kxdummy",
                                                 "kxdummy", "exit"}));
}

// The literal below has the `s` suffix because it holds zero bytes, at which a plain literal would
// be cut off. It is split before "du" because `d` is a hex digit and would otherwise be read as
// part of the \xF1 escape.
TEST_F(SimulatorTest, StripsTelnetCommandsFromTheInput) {
    StartRouter();
    RawClient client;
    LogIn(client);
    // NOP, a sub-negotiation and IAC IAC (a data byte 255) inside one line.
    ASSERT_TRUE(
        client.Send("kx\xFF\xF1"
                    "du\xFF\xFA\x1F\x00\x50\x00\x18\xFF\xF0mmy\xFF\xFF\r"s));
    // The 255 stays part of the line, so it appears in the echo, and the command is unknown with
    // or without it.
    EXPECT_EQ(client.ReadUntil(kUserPrompt),
              "kxdummy\xFF\r\nError: Unknown command.\r\n" + kUserPrompt);
    client.Close();
    const Transcript t = Finished();
    EXPECT_EQ(t.input, "demo-login\rkxdummy\xFF\r");
    // The payload 00 50 00 18 is listed byte by byte in decimal, 0 80 0 24: a window of 80 columns
    // by 24 rows. IAC IAC is data and so is not listed as a command.
    EXPECT_EQ(t.telnetCommands, (std::vector<std::string>{"NOP", "SB NAWS 0 80 0 24"}));
}

// The router's answers to the client's option requests: none for a state
// already in effect or an answer to its own offer, so nothing can loop.
struct NegotiationCase {
    const char* name;
    // Whole three-byte requests, each IAC, a verb and an option. NaiveNegotiationTest divides the
    // length by three to count them.
    std::string requests;
    std::string answers;
};

void PrintTo(const NegotiationCase& c, std::ostream* os) {
    *os << c.name;
}

class NegotiationTest : public SimulatorTest,
                        public ::testing::WithParamInterface<NegotiationCase> {};

// The requests and an empty line go out in one send. The answers have to come ahead of that line's
// reply, so an answer too many or too few shifts the bytes and fails the comparison, with no need
// to wait for silence.
TEST_P(NegotiationTest, AnswersOnlyWhatChangesAState) {
    Scenario scenario;
    scenario.askPassword = false;  // an empty line then gives just the prompt
    StartRouter(scenario);
    RawClient client;
    Connect(client);
    // Takes the offers, banner and first prompt off the stream, so that the exchange starts with
    // the first answer.
    client.ReadUntil(kUserPrompt);
    Exchange(client, GetParam().requests + "\r", GetParam().answers + "\r\n" + kUserPrompt);
}

// Two cases show the state at work. In RefusedOfferThenAskedFor, DONT ECHO just turns the offer
// down, while the DO ECHO after it is a real change and gets WILL ECHO. In EnabledThenSwitchedOff,
// DO ECHO confirms the offer silently and DONT ECHO then gets WONT ECHO.
INSTANTIATE_TEST_SUITE_P(
    Negotiation, NegotiationTest,
    ::testing::Values(
        // DO SGA first, then DO ECHO, WONT TTYPE, WONT NAWS, as the tool answers.
        NegotiationCase{"AnswersToTheOffers", "\xFF\xFD\x03\xFF\xFD\x01\xFF\xFC\x18\xFF\xFC\x1F",
                        ""},
        NegotiationCase{"ClientAgreesToTerminalType", "\xFF\xFB\x18\xFF\xFB\x1F", ""},
        NegotiationCase{"RepeatedRequestForAStateInEffect", "\xFF\xFD\x01\xFF\xFD\x01", ""},
        NegotiationCase{"UnknownOptionRefused", "\xFF\xFD\x27", "\xFF\xFC\x27"},
        NegotiationCase{"ClientEchoRefused", "\xFF\xFB\x01", "\xFF\xFE\x01"},
        NegotiationCase{"ClientSgaAgreedOnce", "\xFF\xFB\x03\xFF\xFB\x03", "\xFF\xFD\x03"},
        NegotiationCase{"RefusedOfferThenAskedFor", "\xFF\xFE\x01\xFF\xFD\x01", "\xFF\xFB\x01"},
        NegotiationCase{"EnabledThenSwitchedOff", "\xFF\xFD\x01\xFF\xFE\x01", "\xFF\xFC\x01"}),
    CaseName());

// A naive negotiator acknowledges every request, however often it comes and
// whatever state is in effect.
class NaiveNegotiationTest : public NegotiationTest {};

// Same exchange as in the base suite, but with the setting that makes the router answer without
// looking at its state. The class is separate so that it can have its own table of cases.
TEST_P(NaiveNegotiationTest, AcknowledgesEveryRequest) {
    Scenario scenario;
    scenario.askPassword = false;
    scenario.naiveNegotiation = true;
    StartRouter(scenario);
    RawClient client;
    Connect(client);
    client.ReadUntil(kUserPrompt);
    Exchange(client, GetParam().requests + "\r", GetParam().answers + "\r\n" + kUserPrompt);
    // The transcript is complete only once the connection has ended. Twelve bytes of requests, as
    // in the first case, have to give four recorded commands.
    client.Close();
    // What it received is there to count, so a test can tell a loop.
    EXPECT_EQ(Finished().telnetCommands.size(), GetParam().requests.size() / 3);
}

// DO is answered with WILL, DONT with WONT, WILL with DO and WONT with DONT, whatever the option,
// even the unknown option 39.
INSTANTIATE_TEST_SUITE_P(
    NaiveNegotiation, NaiveNegotiationTest,
    ::testing::Values(NegotiationCase{"AnswersToTheOffersAcknowledgedAgain",
                                      "\xFF\xFD\x03\xFF\xFD\x01\xFF\xFC\x18\xFF\xFC\x1F",
                                      "\xFF\xFB\x03\xFF\xFB\x01\xFF\xFE\x18\xFF\xFE\x1F"},
                      NegotiationCase{"RepeatedRequestAcknowledgedEachTime",
                                      "\xFF\xFD\x01\xFF\xFD\x01", "\xFF\xFB\x01\xFF\xFB\x01"},
                      NegotiationCase{"ClientOffersAcknowledged", "\xFF\xFB\x03\xFF\xFB\x01",
                                      "\xFF\xFD\x03\xFF\xFD\x01"},
                      NegotiationCase{"UnknownOptionAcknowledged", "\xFF\xFD\x27\xFF\xFE\x27",
                                      "\xFF\xFB\x27\xFF\xFC\x27"}),
    CaseName());

// The same conversation must give the same bytes however the output is cut:
// one byte at a time, and pieces that end just before and after the
// client's 80-byte reads.
class PiecesTest : public SimulatorTest, public ::testing::WithParamInterface<std::size_t> {
protected:
    // Plays a fixed session and returns what was received as one string. The results of Send() are
    // not checked, since a lost line would leave its reply out of the string and fail the
    // comparison.
    std::string Conversation(Scenario scenario) {
        // The second call in a test finds the first router still running, so that one is destroyed
        // before another is started on the same address.
        router.reset();
        StartRouter(std::move(scenario));
        RawClient client;
        Connect(client);
        std::string received = client.ReadUntil("Password:");
        client.Send("demo-login\r");
        received += client.ReadUntil(kUserPrompt);
        client.Send("kxdummy\r");
        received += client.ReadUntil(kUserPrompt);
        client.Send("show config\r");
        received += client.ReadUntil("---more---");
        client.Send(" ");
        received += client.ReadUntil(kUserPrompt);
        return received;
    }
};

TEST_P(PiecesTest, OutputInPiecesFormsTheSameBytes) {
    const std::string whole = Conversation({});
    // Makes sure the reference run got as far as the last page. Otherwise two runs that broke off
    // at the same point would compare equal.
    ASSERT_NE(whole.find("upnp use on"), std::string::npos);
    Scenario pieces;
    pieces.pacing.pieceSize = GetParam();
    // The pause keeps the pieces apart in time, so that they are less likely to reach the client
    // joined together.
    pieces.pacing.piecePause = std::chrono::milliseconds(1);
    EXPECT_EQ(Conversation(pieces), whole);
}

INSTANTIATE_TEST_SUITE_P(PieceSizes, PiecesTest, ::testing::Values(1u, 79u, 81u));

// The filler is exactly the size asked for and the prompt after it starts a
// line of its own, wherever the size cuts the filler's 64-byte lines: on a
// line's end, inside one, one byte into one, just before its CR LF.
class LargeReplyTest : public SimulatorTest, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(LargeReplyTest, EndsWithThePromptOnALineOfItsOwnWhenAsked) {
    const std::size_t size = GetParam();
    Scenario scenario;
    // The filler takes the place of the usual answer to "kxdummy"; `true` asks for the prompt
    // after it.
    scenario.largeReply = {"kxdummy", size, true};
    StartRouter(scenario);
    RawClient client;
    LogIn(client);
    ASSERT_TRUE(client.Send("kxdummy\r"));
    // Echo, filler and prompt: for a size of 1000 that is 9 + 1000 + 16 = 1025 bytes. The ASSERT
    // that follows keeps the substr() calls within the string.
    const std::string reply = client.Read(9 + size + kUserPrompt.size());
    ASSERT_EQ(reply.size(), 9 + size + kUserPrompt.size());
    EXPECT_EQ(reply.substr(0, 9), "kxdummy\r\n");
    const std::string filler = reply.substr(9, size);
    EXPECT_EQ(reply.substr(9 + size), kUserPrompt);
    // Looks at the last two bytes, or at the only one. A filler of one byte has no room for CR LF
    // and is just the LF; a filler of two bytes is the line end alone.
    EXPECT_EQ(filler.substr(filler.size() - std::min<std::size_t>(size, 2)),
              size == 1 ? "\n" : "\r\n");
    // Cutting the filler to size must not leave a CR by itself anywhere, since a client could take
    // that for a line end of another form.
    for (std::size_t at = filler.find('\r'); at != std::string::npos;
         at = filler.find('\r', at + 1)) {
        EXPECT_EQ(filler.substr(at, 2), "\r\n") << "a CR without its LF at " << at;
    }
    // The prompt may appear only at the very end; inside the filler it would look like the end of
    // the reply.
    EXPECT_EQ(filler.find(kUserPrompt), std::string::npos);
    EXPECT_EQ(reply.find("Error:"), std::string::npos);
    // Nothing more follows the prompt: the next reply is the empty line's.
    Exchange(client, "\r", "\r\n" + kUserPrompt);
}

// Against 64-byte lines, 40000 is exactly 625 lines, and 1000, 1025, 1026 and 1087 leave 40, 1, 2
// and 63 bytes over. Sizes 2 and 1 have no room for text before the line end.
INSTANTIATE_TEST_SUITE_P(Sizes, LargeReplyTest,
                         ::testing::Values(40000u, 1000u, 1025u, 1026u, 1087u, 2u, 1u));

// A console that hangs up right after asking for the password: the end of
// the stream comes with the opening, and what the client still sends is
// recorded, unanswered.
TEST_F(SimulatorTest, HangsUpAfterTheOpeningAndListensOn) {
    Scenario scenario;
    scenario.drop.point = routersim::DropPoint::AfterOpening;
    StartRouter(scenario);
    RawClient client;
    Connect(client);
    EXPECT_EQ(client.Read(kOpening.size()), kOpening);
    EXPECT_EQ(client.WaitForEnd(), Ending::Closed);
    // The client has seen the end of the router's output, but its own direction still works and
    // the router goes on reading, so this line reaches the transcript.
    ASSERT_TRUE(client.Send("demo-login\r"));
    client.Close();
    const Transcript t = Finished();
    EXPECT_EQ(t.lines, std::vector<std::string>{"demo-login"});
    // Stays true although the client closes as well: the router was the first to end.
    EXPECT_TRUE(t.closedByRouter);
}

// The moments a test chooses: the rest of a reply after a notice or an
// injection, and each continued page, come that long after.
TEST_F(SimulatorTest, DelayedPiecesComeAtTheirMoment) {
    using Clock = std::chrono::steady_clock;
    constexpr auto kPause = std::chrono::milliseconds(300);
    Scenario scenario;
    // The last field is the pause between the notice and the rest of the reply, here the echo and
    // the error. The injection below has the same field.
    scenario.notices = {{"kxdummy", routersim::NoticePlace::BeforeEcho, "[INFO] x", kPause}};
    scenario.injections = {{routersim::InjectPoint::AfterEcho, "\xFF\xF1", "save", kPause}};
    scenario.pagedCommands = {"show config"};
    scenario.pageDelay = kPause;
    StartRouter(scenario);
    RawClient client;
    LogIn(client);
    // Sends a line, reads the part expected at once, and returns how long the remaining part then
    // takes. The clock starts only when `first` is complete, so time spent on it does not count as
    // pause.
    const auto arrival = [&client](const std::string& send, const std::string& first,
                                   const std::string& rest) {
        EXPECT_TRUE(client.Send(send));
        EXPECT_EQ(client.Read(first.size()), first);
        const auto start = Clock::now();
        EXPECT_EQ(client.Read(rest.size()), rest);
        return Clock::now() - start;
    };
    // Only a lower bound is checked, so a slow machine does not fail the test by being late. The
    // 50 ms allow for the clock starting a little after the router began its pause.
    EXPECT_GE(arrival("kxdummy\r", "[INFO] x\r\n" + kUserPrompt,
                      "kxdummy\r\nError: Unknown command.\r\n" + kUserPrompt),
              kPause - std::chrono::milliseconds(50));
    EXPECT_GE(arrival("save\r", "save\r\n\xFF\xF1", "Configuration saved.\r\n" + kUserPrompt),
              kPause - std::chrono::milliseconds(50));
    ASSERT_TRUE(client.Send("show config\r"));
    EXPECT_EQ(client.ReadUntil("---more---"), "show config\r\nMore output\r\n---more---");
    // `first` is empty, so the clock starts right after the space is sent and the whole page delay
    // is measured.
    EXPECT_GE(arrival(" ", "", "\r\nCurrent configuration:"),
              kPause - std::chrono::milliseconds(50));
}

// A router that takes its time over each line echoes it at once and answers
// later; a notice after the echo brings its own pause; a busy command's reply
// begins, echo and all, only after its pause.
TEST_F(SimulatorTest, LinesAreAnsweredAtTheMomentsTheConsoleTakes) {
    using Clock = std::chrono::steady_clock;
    constexpr auto kPause = std::chrono::milliseconds(300);
    constexpr auto kLeeway = std::chrono::milliseconds(50);
    Scenario scenario;
    // Applies to every line typed, so the login takes this long as well before "demo-admin" and
    // the commands are measured.
    scenario.pacing.lineDelay = kPause;
    scenario.notices = {{"administrator", routersim::NoticePlace::AfterEcho, "[INFO] x", kPause}};
    scenario.slowCommands = {{"save", kPause}};
    StartRouter(scenario);
    RawClient client;
    LogIn(client);
    const auto arrival = [&client](const std::string& send, const std::string& first,
                                   const std::string& rest) {
        EXPECT_TRUE(client.Send(send));
        EXPECT_EQ(client.Read(first.size()), first);
        const auto start = Clock::now();
        EXPECT_EQ(client.Read(rest.size()), rest);
        return Clock::now() - start;
    };
    EXPECT_GE(arrival("kxdummy\r", "kxdummy\r\n", "Error: Unknown command.\r\n" + kUserPrompt),
              kPause - kLeeway);
    EXPECT_GE(
        arrival("administrator\r", "administrator\r\n[INFO] x\r\n" + kUserPrompt, "Password:"),
        kPause - kLeeway);
    // For a password the immediate part is only the line end; the prompt that shows the new mode
    // comes after the delay.
    EXPECT_GE(arrival("demo-admin\r", "\r\n", kAdminPrompt), kPause - kLeeway);
    // Two pauses add up for "save": its own before the echo and the line delay after it. arrival()
    // measures just the second, so the total is taken from here: at least 2 * 300 - 50 = 550 ms.
    const auto sent = Clock::now();
    EXPECT_GE(arrival("save\r", "save\r\n", "Configuration saved.\r\n" + kAdminPrompt),
              kPause - kLeeway);
    EXPECT_GE(Clock::now() - sent, 2 * kPause - kLeeway);
}

// Typed before the console asked, an Enter is its answer to "Password:"
// once that comes: a wrong password. The negotiation is answered meanwhile.
TEST_F(SimulatorTest, PasswordAskedLateTakesWhatWasTypedBeforeAsItsAnswer) {
    using Clock = std::chrono::steady_clock;
    constexpr auto kPause = std::chrono::milliseconds(400);
    Scenario scenario;
    scenario.passwordDelay = kPause;
    scenario.bannerLines = {"Authorised use only"};
    StartRouter(scenario);
    RawClient client;
    Connect(client);
    // The opening without its "Password:", which is held back by passwordDelay.
    const std::string greeting = kOffers + "Kestrel router console\r\nAuthorised use only\r\n";
    EXPECT_EQ(client.Read(greeting.size()), greeting);
    const auto start = Clock::now();
    ASSERT_TRUE(client.Send("\xFF\xFD\x27\r"s));  // DO 39, then an Enter
    // Three bytes for IAC WONT 39, then the nine of "Password:". The refusal comes first because
    // the router answers it while it is still waiting to ask.
    EXPECT_EQ(client.Read(3 + 9), "\xFF\xFC\x27Password:");
    EXPECT_GE(Clock::now() - start, kPause - std::chrono::milliseconds(50));
    const std::string refused = "\r\nIncorrect password.\r\nPassword:";
    EXPECT_EQ(client.Read(refused.size()), refused);
    Exchange(client, "demo-login\r", kLoggedIn);
    client.Close();
    const Transcript t = Finished();
    // The early Enter is recorded as an empty line, and the indexes 0 and 1 show that both lines
    // were taken as passwords, none as a command.
    EXPECT_EQ(t.lines, (std::vector<std::string>{"", "demo-login"}));
    EXPECT_EQ(t.passwordLines, (std::vector<std::size_t>{0, 1}));
}

// A notice at a moment of its own: printed with what the console shows then,
// which while a line is being answered is what it showed before the line.
struct TimedNoticeCase {
    const char* name;
    // Set against the notice's 500 ms: at 1500 ms the notice falls between a line's echo and its
    // reply, at 0 the reply is already out.
    std::chrono::milliseconds lineDelay;
    std::string send;  // typed right after the login
    std::string received;
};

void PrintTo(const TimedNoticeCase& c, std::ostream* os) {
    *os << c.name;
}

class TimedNoticeTest : public SimulatorTest,
                        public ::testing::WithParamInterface<TimedNoticeCase> {};

// Reads the notice together with the output around it as one string, so its place in the output is
// checked as well as its text.
TEST_P(TimedNoticeTest, ComesOnceAtItsMomentWhateverTheConsoleIsDoing) {
    const TimedNoticeCase& c = GetParam();
    Scenario scenario;
    scenario.pacing.lineDelay = c.lineDelay;
    scenario.timedNotice = {true, std::chrono::milliseconds(500), "[INFO] LAN port 1 link up"};
    scenario.pagedCommands = {"show config"};
    StartRouter(scenario);
    RawClient client;
    LogIn(client);
    if (!c.send.empty()) {
        ASSERT_TRUE(client.Send(c.send));
    }
    EXPECT_EQ(client.Read(c.received.size()), c.received);
    // Waits 300 ms for one more byte; an empty result means the notice, or anything else, was not
    // printed again.
    EXPECT_EQ(client.Read(1, std::chrono::milliseconds(300)), "") << "a second notice";
}

// At a pager stop the notice follows the marker on the same line, and the marker, not a prompt, is
// printed again after it. With a 1500 ms delay the prompt shown is the user prompt, even when the
// line was "administrator".
INSTANTIATE_TEST_SUITE_P(
    Moments, TimedNoticeTest,
    ::testing::Values(
        TimedNoticeCase{"WhileTheConsoleWaits", std::chrono::milliseconds(0), "",
                        kNotice + kUserPrompt},
        TimedNoticeCase{
            "BetweenAnEchoAndItsReply", std::chrono::milliseconds(1500), "kxdummy\r",
            "kxdummy\r\n" + kNotice + kUserPrompt + "Error: Unknown command.\r\n" + kUserPrompt},
        TimedNoticeCase{"WithThePromptTheLineWasTypedAt", std::chrono::milliseconds(1500),
                        "administrator\r",
                        "administrator\r\n" + kNotice + kUserPrompt + "Password:"},
        TimedNoticeCase{"AtAPagerStop", std::chrono::milliseconds(0), "show config\r",
                        "show config\r\nMore output\r\n---more---" + kNotice + "---more---"}),
    CaseName());

TEST_F(SimulatorTest, StopEndsConnectionsInTheMiddleOfASlowReply) {
    Scenario scenario;
    // An hour is far beyond the test's run time, so the connections can end only if Stop()
    // interrupts the wait.
    scenario.pacing.replyDelay = std::chrono::hours(1);
    StartRouter(scenario);
    RawClient waiting;
    RawClient other;
    Connect(waiting);
    Connect(other);
    // Both are accepted and wait for their opening when Stop() comes.
    for (int i = 0; i < 5000 && router->ConnectionCount() < 2; ++i) {
        // connect() can succeed before the router has accepted the connection, so the count is
        // polled in steps of 1 ms, for about five seconds at most. Stopping earlier could leave a
        // client without a transcript.
        usleep(1000);
    }
    ASSERT_EQ(router->ConnectionCount(), 2u);
    router->Stop();
    EXPECT_EQ(waiting.WaitForEnd(), Ending::Closed);
    EXPECT_EQ(other.WaitForEnd(), Ending::Closed);
    // Read directly, without Finished(): once Stop() has returned, both connections have to be on
    // record.
    const std::vector<Transcript> transcripts = router->Transcripts();
    ASSERT_EQ(transcripts.size(), 2u);
    EXPECT_TRUE(transcripts[0].closedByRouter);
    EXPECT_TRUE(transcripts[1].closedByRouter);
}

TEST_F(SimulatorTest, AppendsOneJsonLinePerConnectionToTheTranscriptFile) {
    Scenario scenario;
    // The process id keeps test processes that run side by side from sharing a file.
    scenario.transcriptFile =
        ::testing::TempDir() + "routersim-" + std::to_string(::getpid()) + ".jsonl";
    // The router appends, so lines left by an earlier run with the same process id would spoil the
    // count.
    std::remove(scenario.transcriptFile.c_str());
    StartRouter(scenario);
    for (int i = 0; i < 2; ++i) {
        RawClient client;
        LogIn(client);
        client.Close();
        // Waits for this connection to finish before the next one opens, which fixes the order of
        // the lines in the file.
        Finished(i + 1);
    }
    // The router is still running: a connection's line has to be in the file by the time
    // Finished() returns.
    std::ifstream file(scenario.transcriptFile);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) {
        lines.push_back(line);
    }
    // Removed before the assertions, so that a failed ASSERT does not leave the file behind.
    std::remove(scenario.transcriptFile.c_str());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].rfind("{\"connection\":2,\"raw\":\"demo-login\\u000D\",", 0), 0u)
        << lines[1];
    EXPECT_NE(lines[1].find("\"lines\":[\"demo-login\"],\"passwordLines\":[0],"), std::string::npos)
        << lines[1];
    EXPECT_NE(lines[1].find("\"closedBy\":\"client\""), std::string::npos) << lines[1];
}

// The transcript holds the passwords typed: only its owner may read it,
// whatever the umask, and an existing file keeps the mode it was given.
TEST_F(SimulatorTest, CreatesTheTranscriptFileReadableByItsOwnerOnly) {
    Scenario scenario;
    scenario.transcriptFile =
        ::testing::TempDir() + "routersim-mode-" + std::to_string(::getpid()) + ".jsonl";
    // An existing file would keep its old mode, and the test has to see the one given at creation.
    std::remove(scenario.transcriptFile.c_str());
    // With this mask a file created with the usual 0666 would end up as 0644, so 0600 shows that
    // the mode was asked for. The mask belongs to the whole process and is put back once the file
    // has been written.
    const mode_t previousMask = ::umask(022);
    StartRouter(scenario);
    RawClient client;
    LogIn(client);
    client.Close();
    Finished();
    ::umask(previousMask);
    struct stat info {};
    ASSERT_EQ(::stat(scenario.transcriptFile.c_str(), &info), 0);
    std::remove(scenario.transcriptFile.c_str());
    // The mask keeps the permission bits, including set-id and sticky, and drops the file type
    // that st_mode also holds.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_GT(info.st_size, 0);
}

}  // namespace

}  // namespace kestrel
