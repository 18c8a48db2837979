/*
 * Turns each typed byte into a Reply: the text to send, its pauses and whether the connection ends
 * after it. OnData first swallows the second half of a line end, then hands the byte to the pager
 * or gathers it into a line, which OnLine passes to the handler for m_stage and wraps in the
 * scenario's notices. Where a prompt depends on m_stage or m_admin, handlers change these before
 * they build the text, because Prompt() and Ask() read them when called. Nothing is written or
 * slept here; the caller carries out the pauses a Reply describes.
 */
#include "routersim/Console.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

namespace kestrel {

namespace routersim {
namespace {

constexpr const char* kPasswordPrompt = "Password:";
constexpr const char* kLineEnd = "\r\n";

// The commands that change the running state; administrator mode only.
struct Setting {
    const char* line;
    bool RouterState::*field;
    bool value;
};
// Execute recognizes a command by this table and ChangeSetting applies it from the same entry, so
// one more line here is enough to add a command. ShowConfig names its fields itself and has to be
// extended separately.
constexpr Setting kSettings[] = {
    {"console info on", &RouterState::consoleInfo, true},
    {"console info off", &RouterState::consoleInfo, false},
    {"httpd service on", &RouterState::httpd, true},
    {"httpd service off", &RouterState::httpd, false},
    {"upnp use on", &RouterState::upnp, true},
    {"upnp use off", &RouterState::upnp, false},
};

const Setting* FindSetting(const std::string& line) {
    for (const Setting& setting : kSettings) {
        if (line == setting.line) {
            return &setting;
        }
    }
    return nullptr;
}

bool Contains(const std::vector<std::string>& list, const std::string& line) {
    return std::find(list.begin(), list.end(), line) != list.end();
}

std::string OnOff(bool on) {
    return on ? "on" : "off";
}

// Ends the filler's last line within its size, so that what follows starts a
// line: the last two bytes become CR LF. A CR that this leaves without its
// LF gives its place to a character; a single byte is a lone LF.
void EndLastLine(std::string& text) {
    if (text.empty() || text.ends_with(kLineEnd)) {
        return;
    }
    if (text.size() == 1) {
        text = "\n";
        return;
    }
    text.resize(text.size() - 2);
    // With numbered 64-byte lines cut at 65 bytes, the text ends in CR LF and one digit. Dropping
    // two bytes leaves the bare CR as byte 63; it becomes '.', and the new CR LF brings the size
    // back to 65.
    if (!text.empty() && text.back() == '\r') {
        text.back() = '.';
    }
    text += kLineEnd;
}

// A reply that begins with the echo of the typed line.
Console::Reply WithEcho(const std::string& echo, const std::string& rest,
                        Console::End end = Console::End::None) {
    Console::Reply reply(echo + rest, end);
    // Marks where the echo stops, so that the caller can write it at once and hold back the rest
    // for restDelay.
    reply.echoed = echo.size();
    return reply;
}

}  // namespace

// Without a password the dialogue starts at the prompt and counts as logged in from the start. An
// empty user prompt skips the user name and starts at the password.
Console::Console(const Scenario& scenario, ConfigStore& config)
    : m_scenario(scenario),
      m_config(config),
      m_texts(ConsoleTexts::For(scenario.charset)),
      m_stage(!scenario.askPassword         ? Stage::Command
              : scenario.userPrompt.empty() ? Stage::LoginPassword
                                            : Stage::UserName),
      m_loggedIn(!scenario.askPassword) {}

std::string Console::Greeting() const {
    std::string text = std::string(m_texts.greeting) + kLineEnd;
    for (const std::string& line : m_scenario.bannerLines) {
        text += line + kLineEnd;
    }
    return text;
}

std::string Console::FirstRequest() const {
    // At the command stage this is the first prompt with its welcome lines; InputRequest gives the
    // plain prompt there, so the two are not interchangeable.
    return m_stage == Stage::Command ? FirstPrompt() : Ask(m_stage);
}

std::string Console::InputRequest() const {
    return m_stage == Stage::Pager ? std::string(m_texts.moreMarker) : Ask(m_stage);
}

Console::Reply Console::OnData(char byte) {
    // Must see each byte before the pager or the reader does. Otherwise the LF of a CR LF would
    // count as a second, empty line and bring an extra prompt.
    if (m_reader.CompletesLineEnd(byte)) {
        return {};
    }
    if (m_stage == Stage::Pager) {
        // A CR typed at the pager never reaches Feed, so it is noted here; the LF after it is then
        // swallowed instead of becoming an empty command once the pager is left.
        m_reader.NoteKey(byte);
        return OnPagerKey(byte);
    }
    std::optional<std::string> line = m_reader.Feed(byte);
    if (!line) {
        return {};
    }
    return OnLine(std::move(*line));
}

// Notices before the echo belong to the state before the line; those after
// the reply to the state it leaves.
Console::Reply Console::OnLine(std::string line) {
    Reply before;
    // Has to run before OnTypedLine, which may change m_admin and with it the prompt that these
    // notices repeat.
    AddNoticesBefore(line, before);
    Reply reply = OnTypedLine(line);
    AddNoticesAfter(line, reply);
    reply.restDelay = m_scenario.pacing.lineDelay;
    if (before.output.empty()) {
        return reply;
    }
    const std::size_t keep = before.output.size();
    reply.output = before.output + reply.output;
    // The text put in front moves the end of the echo by the same number of bytes.
    reply.echoed += keep;
    // Here laterDelay only carries the notices' longest pause. If the reply already has a later
    // part, Split leaves it alone and this pause is dropped.
    if (before.laterDelay.count() > 0) {
        Split(reply, keep, before.laterDelay);
    }
    return reply;
}

// The line is recorded before its handler runs, so one that makes the router drop the connection
// is still in the record. Pager keys do not come this way: OnData sends them to OnPagerKey.
Console::Reply Console::OnTypedLine(const std::string& line) {
    switch (m_stage) {
        case Stage::UserName:
            Record(line, false);
            return OnUserName(line);
        case Stage::LoginPassword:
            Record(line, true);
            return OnLoginPassword(line);
        case Stage::AdminPassword:
            Record(line, true);
            return OnAdminPassword(line);
        case Stage::Command:
        case Stage::Pager:
            break;
    }
    Record(line, false);
    return OnCommand(line);
}

// An empty line asks for the user name again, as a login prompt does.
Console::Reply Console::OnUserName(const std::string& line) {
    if (line.empty()) {
        return WithEcho(kLineEnd, m_scenario.userPrompt);
    }
    m_stage = Stage::LoginPassword;
    return WithEcho(line + kLineEnd, kPasswordPrompt);
}

Console::Reply Console::OnLoginPassword(const std::string& line) {
    // The drop comes before the password is compared, so a right and a wrong one both end the
    // connection without any output.
    if (m_scenario.drop.point == DropPoint::AfterLoginPassword) {
        return {"", DropEnd()};
    }
    // Passwords are not echoed; the line ending of the typed line is.
    if (line == m_scenario.loginPassword) {
        m_stage = Stage::Command;
        m_loggedIn = true;
        return WithEcho(kLineEnd, std::string(m_texts.loginOk) + kLineEnd + FirstPrompt());
    }
    const std::string refused = std::string(m_texts.wrongPassword) + kLineEnd;
    // The count goes up before the comparison: with three attempts, the first two failures ask
    // again and the third closes the connection.
    if (++m_failedLogins >= kLoginAttempts) {
        return WithEcho(kLineEnd, refused + m_texts.loginFailed + kLineEnd, End::Close);
    }
    return WithEcho(kLineEnd, refused + kPasswordPrompt);
}

Console::Reply Console::OnAdminPassword(const std::string& line) {
    // Right or wrong, one try ends this stage. A refused client is back at the "> " prompt and has
    // to type "administrator" again.
    m_stage = Stage::Command;
    if (line == m_scenario.adminPassword) {
        m_admin = true;
        return WithEcho(kLineEnd, Prompt());
    }
    return WithEcho(kLineEnd, ErrorLine(m_texts.wrongPassword) + Prompt());
}

Console::Reply Console::OnCommand(const std::string& line) {
    if (m_scenario.drop.point == DropPoint::AfterCommand && line == m_scenario.drop.command) {
        return {"", DropEnd()};
    }
    // No echo and no prompt either, and the command is not run, so it changes no state.
    if (Contains(m_scenario.silentCommands, line)) {
        return {};
    }
    Reply reply;
    reply.delay = SlowCommandDelay(line);
    reply.output = Injected(InjectPoint::BeforeReply, line) + Echo(line) +
                   Injected(InjectPoint::AfterEcho, line);
    const std::size_t echoEnd = reply.output.size();
    // Built before Execute runs, because "administrator" can set m_admin and the prompt repeated
    // here must still be the old one.
    reply.output += NoticesAfterEcho(line);
    const std::size_t noticeEnd = reply.output.size();
    reply.echoed = noticeEnd;
    const bool endless =
        !m_scenario.endlessOutput.command.empty() && line == m_scenario.endlessOutput.command;
    // Returns before Execute, so the command has no effect and only its echo and notices precede
    // the endless output. With afterReply set, it runs normally and the flag is set at the end.
    if (endless && !m_scenario.endlessOutput.afterReply) {
        reply.endless = true;
        return reply;
    }
    // Only the text is shown; m_stage stays at Command, so the next line typed is handled as a
    // command and not as a password.
    if (Contains(m_scenario.passwordPromptCommands, line)) {
        reply.output += kPasswordPrompt;
        AddPausesAfterEcho(line, reply, echoEnd, noticeEnd);
        return reply;
    }
    if (!m_scenario.largeReply.command.empty() && line == m_scenario.largeReply.command) {
        reply.output += LargeReplyText();
        AddPausesAfterEcho(line, reply, echoEnd, noticeEnd);
        return reply;
    }
    std::vector<std::string> pages;
    // The first match wins, and Execute is reached only when none of these lists names the
    // command. A rejected "save" therefore saves nothing.
    if (Contains(m_scenario.rejectedCommands, line)) {
        pages.push_back(ErrorLine(m_texts.commandFailed) + Prompt());
    } else if (Contains(m_scenario.promptOnlyCommands, line)) {
        pages.push_back(Prompt());
    } else if (!m_scenario.pagedError.command.empty() && line == m_scenario.pagedError.command) {
        pages = PagesWithError();
    } else {
        pages = Execute(line, reply.end);
    }
    // The page in front makes at least two, which is what opens the pager even for a one-page
    // reply. A reply that ends the connection is left out, since no key could follow it.
    if (reply.end == End::None && Contains(m_scenario.pagedCommands, line)) {
        pages.insert(pages.begin(), std::string(m_texts.extraPage) + kLineEnd);
    }
    reply.output += StartPager(std::move(pages));
    if (!m_scenario.reprint.command.empty() && line == m_scenario.reprint.command) {
        // Set before AddPausesAfterEcho, whose Split then leaves the reply whole: the delayed
        // prompt takes precedence over a pause after the echo.
        reply.later = Prompt();
        reply.laterDelay = m_scenario.reprint.delay;
    }
    if (m_scenario.drop.point == DropPoint::AfterReply && line == m_scenario.drop.command) {
        reply.end = DropEnd();
    }
    AddPausesAfterEcho(line, reply, echoEnd, noticeEnd);
    reply.endless = endless;
    return reply;
}

// Only the first pause counts: a reply is split once.
void Console::AddPausesAfterEcho(const std::string& line, Reply& reply, std::size_t echoEnd,
                                 std::size_t noticeEnd) const {
    // Injections go first, so their pause wins over a notice's. As echoEnd lies before the
    // notices, these then move to the later part too.
    for (const Injection& injection : m_scenario.injections) {
        if (injection.point == InjectPoint::AfterEcho && injection.command == line &&
            injection.restAfter.count() > 0) {
            Split(reply, echoEnd, injection.restAfter);
        }
    }
    for (const Notice& notice : m_scenario.notices) {
        if (notice.place == NoticePlace::AfterEcho && notice.line == line &&
            notice.restAfter.count() > 0) {
            Split(reply, noticeEnd, notice.restAfter);
        }
    }
}

std::chrono::milliseconds Console::SlowCommandDelay(const std::string& line) const {
    std::chrono::milliseconds delay{0};
    for (const SlowCommand& slow : m_scenario.slowCommands) {
        if (slow.command == line) {
            // Of several entries for the same command the longest delay counts: 100 ms and 300 ms
            // give 300 ms, not 400.
            delay = std::max(delay, slow.delay);
        }
    }
    return delay;
}

// The refused command's pages, the error marker on the chosen one.
std::vector<std::string> Console::PagesWithError() const {
    const PagedError& paged = m_scenario.pagedError;
    std::vector<std::string> pages;
    // Pages count from 1, and a count of 0 still gives one page, so back() below is valid. With
    // three pages and errorPage 2, the marker opens the second page; an errorPage beyond the count
    // marks none.
    for (std::size_t page = 1; page <= std::max<std::size_t>(paged.pages, 1); ++page) {
        std::string text = page == paged.errorPage ? ErrorLine(m_texts.commandFailed) : "";
        text += std::string(m_texts.extraPage) + " " + std::to_string(page) + kLineEnd;
        pages.push_back(std::move(text));
    }
    pages.back() += Prompt();
    return pages;
}

std::string Console::Echo(const std::string& line) const {
    std::string text = line;
    for (const Injection& injection : m_scenario.injections) {
        if (injection.point == InjectPoint::InsideEcho && injection.command == line) {
            // The middle is taken from the typed line, so "save" is split after "sa". A second
            // injection goes in at the same offset and lands in front of the first.
            text.insert(line.size() / 2, injection.bytes);
        }
    }
    switch (m_scenario.echo) {
        case EchoForm::Cr:
            return text + "\r";
        case EchoForm::Lf:
            return text + "\n";
        case EchoForm::CrNul:
            // The explicit length keeps the NUL; built from the literal alone, the string would
            // stop after the CR.
            return text + std::string("\r\0", 2);
        case EchoForm::ControlSequence:
            return text + "\x1b[K" + kLineEnd;
        case EchoForm::Redraw:
            return "\r\x1b[K" + Prompt() + text + kLineEnd;
        case EchoForm::None:
            return kLineEnd;
        case EchoForm::CrLf:
            break;
    }
    return text + kLineEnd;
}

void Console::AddNoticesBefore(const std::string& line, Reply& reply) const {
    for (const Notice& notice : m_scenario.notices) {
        if (notice.place == NoticePlace::BeforeEchoAlone && notice.line == line) {
            reply.output += notice.text + kLineEnd;
            reply.laterDelay = std::max(reply.laterDelay, notice.restAfter);
        } else if (notice.place == NoticePlace::BeforeEcho && notice.line == line) {
            reply.output += notice.text + kLineEnd + Prompt();
            reply.laterDelay = std::max(reply.laterDelay, notice.restAfter);
        }
    }
}

// The notice interrupts the console's output as the command starts, so the
// prompt printed after it is the one the line was typed at.
std::string Console::NoticesAfterEcho(const std::string& line) const {
    std::string text;
    for (const Notice& notice : m_scenario.notices) {
        if (notice.place == NoticePlace::AfterEcho && notice.line == line) {
            text += notice.text + kLineEnd + Prompt();
        }
    }
    return text;
}

// Only a reply that ends at the prompt gets a notice and the prompt again.
void Console::AddNoticesAfter(const std::string& line, Reply& reply) const {
    // The stage is the one after the line, so a reply that asks for a password or opens the pager
    // gets no notice. It gets none after its last page either, as pager keys bypass OnLine.
    if (m_stage != Stage::Command || reply.end != End::None || reply.endless) {
        return;
    }
    for (const Notice& notice : m_scenario.notices) {
        if (notice.place == NoticePlace::AfterReply && notice.line == line) {
            // If part of the reply is delayed, the notice goes behind that part; added to the
            // output, it would appear in the middle of the reply.
            std::string& text = reply.later.empty() ? reply.output : reply.later;
            text += kLineEnd + notice.text + kLineEnd + Prompt();
        }
    }
}

void Console::Split(Reply& reply, std::size_t keep, std::chrono::milliseconds pause) {
    // A second split would overwrite the text already waiting in `later`. When nothing follows the
    // kept bytes there is no pause, rather than an empty later part.
    if (!reply.later.empty() || keep >= reply.output.size()) {
        return;
    }
    reply.later = reply.output.substr(keep);
    reply.output.resize(keep);
    reply.laterDelay = pause;
}

std::vector<std::string> Console::Execute(const std::string& line, End& end) {
    if (line.empty()) {
        return {Prompt()};
    }
    if (line == "administrator") {
        return {EnterAdministrator()};
    }
    if (line == "show config") {
        return ShowConfig();
    }
    if (line == "save") {
        m_config.Save();
        if (m_scenario.quietSave) {
            return {Prompt()};
        }
        return {std::string(m_texts.saved) + kLineEnd + Prompt()};
    }
    if (line == "exit") {
        // The goodbye line carries no prompt, and OnCommand adds no extra page once this is set.
        end = End::Close;
        return {std::string(m_texts.goodbye) + kLineEnd};
    }
    if (FindSetting(line) != nullptr) {
        return {ChangeSetting(line)};
    }
    return {ErrorLine(m_texts.unknownCommand) + Prompt()};
}

std::string Console::EnterAdministrator() {
    if (m_admin) {
        return ErrorLine(m_texts.alreadyAdmin) + Prompt();
    }
    if (m_scenario.adminBusy) {
        return ErrorLine(m_texts.adminBusy) + Prompt();
    }
    if (m_scenario.adminWithoutPassword) {
        m_admin = true;
        return Prompt();
    }
    // Sends the next line to OnAdminPassword; m_admin stays false until the password matches.
    m_stage = Stage::AdminPassword;
    return kPasswordPrompt;
}

std::string Console::ChangeSetting(const std::string& line) {
    if (!m_admin) {
        return ErrorLine(m_texts.adminRequired) + Prompt();
    }
    // Not null here: Execute calls this only for a line that FindSetting has found.
    const Setting* setting = FindSetting(line);
    m_config.Set(setting->field, setting->value);
    return Prompt();
}

// Two pages, so that a client sees the pager once and continues it once.
std::vector<std::string> Console::ShowConfig() {
    // Both pages are built from one copy, so a change made while the pager waits does not show on
    // the second page.
    const RouterState state = m_config.Running();
    std::string first = std::string(m_texts.configHeader) + kLineEnd;
    first += "console info " + OnOff(state.consoleInfo) + kLineEnd;
    first += "httpd service " + OnOff(state.httpd) + kLineEnd;
    std::string second = "upnp use " + OnOff(state.upnp) + kLineEnd + Prompt();
    return {first, second};
}

// Prints the first page and, if more follow, the marker; the console then
// takes keys instead of lines until the last page is out.
std::string Console::StartPager(std::vector<std::string> pages) {
    if (pages.size() <= 1) {
        return pages.empty() ? std::string() : pages.front();
    }
    m_pages = std::move(pages);
    m_page = 0;
    // Not necessarily Command: when "administrator" is paged, Execute has already moved to
    // AdminPassword, and the pager must return there for the password to be read as one.
    m_stageAfterPager = m_stage;
    m_stage = Stage::Pager;
    return m_pages.front() + m_texts.moreMarker;
}

Console::Reply Console::OnPagerKey(char key) {
    // A line ending typed at the pager is recorded as an empty line.
    Record(key == '\r' || key == '\n' ? std::string() : std::string(1, key), false);
    if (key == ' ') {
        Reply reply{NextPage()};
        reply.delay = m_scenario.pageDelay;
        return reply;
    }
    // Any other key leaves the pager without the rest of the output.
    m_pages.clear();
    m_stage = m_stageAfterPager;
    return {kLineEnd + Ask(m_stage)};
}

std::string Console::NextPage() {
    // The real pages are never advanced, so spaces go on producing numbered pages and only another
    // key leaves the pager.
    if (m_scenario.endlessPager) {
        ++m_extraPages;
        return PageBreak() + m_texts.extraPage + " " + std::to_string(m_extraPages) + kLineEnd +
               m_texts.moreMarker;
    }
    // Stays in range because the pager opens with at least two pages and is left with the last
    // one. With two, m_page goes from 0 to 1, and as 1 + 1 is not below 2 the stage is restored.
    ++m_page;
    std::string output = PageBreak() + m_pages[m_page];
    if (m_page + 1 < m_pages.size()) {
        return output + m_texts.moreMarker;
    }
    m_pages.clear();
    m_stage = m_stageAfterPager;
    return output;
}

// Each byte of the marker is one column wide on the terminal (the Japanese
// markers' characters are two bytes and two columns), so one backspace per
// byte goes back over it.
std::string Console::PageBreak() const {
    if (!m_scenario.pagerErasesMarker) {
        return kLineEnd;
    }
    const std::size_t width = std::strlen(m_texts.moreMarker);
    // For a marker of 8 bytes: 8 backspaces to its start, 8 spaces over it and 8 backspaces again,
    // so that the next page begins where the marker stood.
    return std::string(width, '\b') + std::string(width, ' ') + std::string(width, '\b');
}

// ASCII lines of 64 bytes, numbered, cut to the exact size asked for. Before
// a prompt the cut line is ended early, so that the prompt starts a line.
std::string Console::LargeReplyText() const {
    const std::size_t size = m_scenario.largeReply.size;
    std::string text;
    text.reserve(size + 64);
    for (std::size_t number = 1; text.size() < size; ++number) {
        char line[80];
        std::snprintf(line, sizeof line, "%06zu %s\r\n", number,
                      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz012");
        text += line;
    }
    // The loop adds whole lines and may overshoot: for a size of 100 it builds 128 bytes, and the
    // cut leaves 36 bytes of the second line without a line end.
    text.resize(size);
    if (m_scenario.largeReply.withPrompt) {
        EndLastLine(text);
        text += Prompt();
    }
    return text;
}

std::string Console::Ask(Stage stage) const {
    if (stage == Stage::UserName) {
        return m_scenario.userPrompt;
    }
    if (stage == Stage::LoginPassword || stage == Stage::AdminPassword) {
        return kPasswordPrompt;
    }
    return Prompt();
}

std::string Console::FirstPrompt() const {
    std::string text;
    for (const std::string& line : m_scenario.welcomeLines) {
        text += line + kLineEnd;
    }
    if (m_scenario.clearScreenBeforeFirstPrompt) {
        // Moves the cursor home and erases the screen after the welcome lines, so a terminal
        // clears them while a client reading the stream still receives them.
        text += "\x1b[H\x1b[2J";
    }
    text += Prompt();
    if (m_scenario.doubledFirstPrompt) {
        text += Prompt();
    }
    return text;
}

std::string Console::Prompt() const {
    // The injected bytes come with every prompt built here, including those repeated by notices
    // and by the redrawn echo.
    return Injected(InjectPoint::BeforeEachPrompt, "") + m_scenario.hostname +
           (m_admin ? "# " : "> ");
}

std::string Console::ErrorLine(const char* message) const {
    return std::string(m_texts.errorMarker) + " " + message + kLineEnd;
}

std::string Console::Injected(InjectPoint point, const std::string& command) const {
    std::string bytes;
    for (const Injection& injection : m_scenario.injections) {
        // The connect and prompt points belong to no command, so `command` is ignored for them.
        // Several matches are joined in the scenario's order.
        if (injection.point == point &&
            (point == InjectPoint::AfterConnect || point == InjectPoint::BeforeEachPrompt ||
             injection.command == command)) {
            bytes += injection.bytes;
        }
    }
    return bytes;
}

Console::End Console::DropEnd() const {
    return m_scenario.drop.reset ? End::Reset : End::Close;
}

void Console::Record(std::string line, bool password) {
    // Only the recording is limited; the dialogue goes on. A line that would pass the byte limit
    // is left out whole, and m_truncated stays set even if a shorter one still fits later.
    if (m_lines.size() >= kMaxLines || m_recordedBytes + line.size() > kMaxRecordedBytes) {
        m_truncated = true;
        return;
    }
    m_recordedBytes += line.size();
    if (password) {
        // Taken before the line is added, so the size is the index the line is about to get.
        m_passwordLines.push_back(m_lines.size());
    }
    m_lines.push_back(std::move(line));
}

}  // namespace routersim

}  // namespace kestrel
