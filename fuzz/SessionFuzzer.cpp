// A whole execution, as kestrel-cli runs it on the headless window system,
// against a router whose every answer the input chooses (ScriptedRouter),
// with a fake clock so that timers and pauses cost no time. Checked after
// every input:
// - the execution ends (the fake clock stays within a bound, the loop never
//   waits for something that cannot come) with one outcome;
// - at most two messages: one failure, and for a failed setting the
//   setting's own message after it; a success shows only its text;
// - nothing is left: no socket open, no timer, no watched descriptor, no
//   queued message, and the router's connection was closed by the client;
// - success only if the router received both settings and "save" as the
//   last three lines, and, when the console echoes, what it printed after
//   the echo of "save" up to the prompt holds neither the error marker nor
//   a password prompt.
#include <dirent.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "CFakeTime.h"
#include "CHeadlessExecution.h"
#include "CMessageLoop.h"
#include "CRouterSession.h"
#include "ScriptedRouter.h"

namespace {

// An execution is over long before this: every exchange ends within 60 s,
// and there are at most a few hundred (the pager's pages).
constexpr std::int64_t kEndsWithinMs = 24LL * 3600 * 1000;

constexpr const char* kSettingFailed = "設定に失敗しました";
constexpr const char* kMarkers[] = {"Error:", "\x83\x47\x83\x89\x81\x5B\x3A",
                                    "\xA5\xA8\xA5\xE9\xA1\xBC\x3A", "Password:"};
constexpr const char* kMoreMarkers[] = {"---more---", "---\x82\xC2\x82\xC3\x82\xAD---",
                                        "---\xA4\xC4\xA4\xC5\xA4\xAF---"};

CFakeTime* g_time = nullptr;
ScriptedRouter* g_router = nullptr;
std::int64_t g_startMs = 0;

// What the router received, printed with a broken invariant so that a
// crash file can be read without a debugger.
void PrintRouterLines() {
    if (g_router == nullptr) {
        return;
    }
    std::fprintf(stderr, "lines the router received:\n");
    for (const std::string& line : g_router->Lines()) {
        std::fprintf(stderr, "  [%s]\n", line.c_str());
    }
    if (std::getenv("KESTREL_FUZZ_VERBOSE") != nullptr) {
        // The last 2000 bytes the router wrote.
        const std::string& written = g_router->Written();
        std::fprintf(stderr, "what the router wrote last:\n");
        for (std::size_t i = written.size() > 2000 ? written.size() - 2000 : 0; i < written.size();
             ++i) {
            const auto c = static_cast<unsigned char>(written[i]);
            std::fprintf(stderr, c >= 32 && c < 127 ? "%c" : "\\x%02x", c);
        }
        std::fprintf(stderr, "\n");
    }
}

void Check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        PrintRouterLines();
        std::abort();
    }
}

int OpenDescriptors() {
    int count = 0;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (::readdir(dir) != nullptr) {
            ++count;
        }
        ::closedir(dir);
    }
    return count;
}

bool Contains(const std::string& text, const char* marker) {
    return text.find(marker) != std::string::npos;
}

// What the session saw when it showed a message: whether the console had
// echoed the probe, and the prompt it was waiting for.
struct SessionView {
    bool echoes = false;
    std::string prompt;
};

// The reply to "save" by the console's rule, read from what the router
// printed after it received the line: after the echo, up to the first
// prompt. Checked only when no pager stop lies in it.
void CheckSaveAnswer(const std::string& after, const std::string& prompt) {
    const std::size_t echo = after.find("save\r");
    Check(echo != std::string::npos, "success: the console echoed \"save\"");
    const std::string rest = after.substr(echo + 5);
    const std::size_t end = rest.find(prompt);
    Check(end != std::string::npos, "success: the prompt followed the echo of \"save\"");
    const std::string reply = rest.substr(0, end + prompt.size());
    for (const char* more : kMoreMarkers) {
        if (Contains(reply, more)) {
            return;
        }
    }
    for (const char* marker : kMarkers) {
        Check(!Contains(reply, marker), "success: \"save\" answered without a marker");
    }
}

void CheckOutcome(const ExecutionOutcome& outcome, const std::vector<std::string>& messages,
                  bool httpdOn, bool upnpOn, const SessionView& view) {
    Check(outcome.finished, "the execution ends with an outcome");
    Check(!messages.empty() && messages.size() <= 2, "one or two messages");
    if (!outcome.ok) {
        Check(outcome.kind != FailureKind::None, "a failure names its kind");
        Check(messages.size() == 1 || messages[1] == kSettingFailed,
              "a second message only for a failed setting");
        return;
    }
    Check(outcome.kind == FailureKind::None && messages.size() == 1, "success shows one text");
    const std::vector<std::string>& lines = g_router->Lines();
    Check(lines.size() >= 3, "success: the router received the commands");
    const std::vector<std::string> last(lines.end() - 3, lines.end());
    const std::vector<std::string> expected = {httpdOn ? "httpd service on" : "httpd service off",
                                               upnpOn ? "upnp use on" : "upnp use off", "save"};
    Check(last == expected, "success: both settings and \"save\" were the last lines received");
    if (view.echoes) {
        CheckSaveAnswer(g_router->TextAfterSave(), view.prompt);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_time = new CFakeTime;
    g_router = new ScriptedRouter;
    g_time->SetPeer({[](std::int64_t nowMs) {
                         Check(!g_time->Stalled(), "the loop never waits for nothing");
                         Check(nowMs - g_startMs < kEndsWithinMs, "the execution ends");
                         return g_router->Act(nowMs);
                     },
                     [] { return g_router->NextEventMs(); }});
    CMessageLoop::Current().SetClock(g_time);
    CMessageLoop::Current().SetWaiter(g_time);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider script(data, size);
    const bool httpdOn = script.ConsumeBool();
    const bool upnpOn = script.ConsumeBool();
    g_router->Begin(script);
    g_time->ClearStalled();
    g_startMs = g_time->NowMs();
    const int descriptorsBefore = OpenDescriptors();

    SessionView view;
    CHeadlessExecution execution([&view](const std::string&) {
        if (g_pRouterSession != nullptr) {
            view.echoes = g_pRouterSession->ConsoleEchoes();
            view.prompt = g_pRouterSession->Prompt();
        }
    });
    CHeadlessExecution::Request request;
    request.address = "127.0.0.1";
    request.login = ScriptedRouter::kLoginPassword;
    request.admin = ScriptedRouter::kAdminPassword;
    request.httpdOn = httpdOn;
    request.upnpOn = upnpOn;
    request.port = g_router->Port();
    const ExecutionOutcome outcome = execution.Run(request);

    // The router takes what is still on its way first: the last command may
    // have been sent just before the client closed.
    const bool clientClosed = g_router->ClientClosed();
    CheckOutcome(outcome, execution.Messages(), httpdOn, upnpOn, view);
    const CMessageLoop& loop = CMessageLoop::Current();
    Check(loop.QueuedCount() == 0, "no queued message is left");
    Check(loop.TimerCount() == 0, "no timer is left");
    Check(loop.WatchedCount() == 0, "no descriptor is watched");
    Check(clientClosed, "the client closed the connection");
    Check(OpenDescriptors() == descriptorsBefore, "no socket is left open");
    return 0;
}
