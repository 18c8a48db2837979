// A whole execution, as kestrel-cli runs it on the headless window system,
// against a router whose every answer the input chooses and which knows
// what it did (ScriptedRouter), with a fake clock so that timers and pauses
// cost no time. Checked after every input:
// - the execution ends (the fake clock stays within a bound, the loop never
//   waits for something that cannot come) with one outcome;
// - at most two messages: one failure, and for a failed setting the
//   setting's own message after it; a success shows only its text;
// - nothing is left: no socket open, no timer, no watched descriptor, no
//   queued message, and the router's connection was closed by the client;
// - success only if the console accepted both settings as asked and then
//   the save;
// - no password sent where the console had not asked for one, the login
//   password three times at most, no line sent after the console had
//   failed the run, and none while its answer to the last one was still
//   coming within the client's limits;
// - a console that answered every line rightly, within the client's
//   limits, is always got through with success;
// - no command of the client's, with all its pages, lasts beyond its 60 s
//   limit (and the tick that notices it).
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
#include "ScriptedRouter.h"

namespace kestrel {

namespace {

// An execution is over long before this: every exchange ends within 60 s,
// and there are at most a few hundred (the pager's pages).
constexpr std::int64_t kEndsWithinMs = 24LL * 3600 * 1000;
// The 60 s limit of a command, and the 1 s tick that notices it.
constexpr std::int64_t kTurnLimitMs = 62000;

constexpr const char* kSettingFailed = "設定に失敗しました";

CFakeTime* g_time = nullptr;
ScriptedRouter* g_router = nullptr;
std::int64_t g_startMs = 0;

// What the router received and did, printed with a broken invariant so
// that a crash file can be read without a debugger.
void PrintRouter() {
    if (g_router == nullptr) {
        return;
    }
    std::fprintf(stderr, "lines the router received:\n");
    for (const std::string& line : g_router->Lines()) {
        std::fprintf(stderr, "  [%s]\n", line.c_str());
    }
    std::fprintf(stderr, "what the router did:\n");
    for (const std::string& event : g_router->Events()) {
        std::fprintf(stderr, "  %s\n", event.c_str());
    }
    const ConsoleTruth& truth = g_router->Truth();
    std::fprintf(stderr, "well-behaved: %s%s\n", truth.wellBehaved ? "yes" : "no, ",
                 truth.notWellBehaved.c_str());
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

void Check(bool condition, const char* what, const std::string& detail = {}) {
    if (!condition) {
        std::fprintf(stderr, "invariant broken: %s%s%s\n", what, detail.empty() ? "" : ": ",
                     detail.c_str());
        PrintRouter();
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

void CheckMessages(const ExecutionOutcome& outcome, const std::vector<std::string>& messages) {
    Check(outcome.finished, "the execution ends with an outcome");
    Check(!messages.empty() && messages.size() <= 2, "one or two messages");
    if (!outcome.ok) {
        Check(outcome.kind != FailureKind::None, "a failure names its kind");
        Check(messages.size() == 1 || messages[1] == kSettingFailed,
              "a second message only for a failed setting");
        return;
    }
    Check(outcome.kind == FailureKind::None && messages.size() == 1, "success shows one text");
}

// What the console knows against what the client said.
void CheckTruth(const ExecutionOutcome& outcome, bool httpdOn, bool upnpOn) {
    const ConsoleTruth& truth = g_router->Truth();
    Check(truth.violation.empty(), "the client kept the console's rules", truth.violation);
    if (outcome.ok) {
        Check(truth.savedHttpd == (httpdOn ? 1 : 0) && truth.savedUpnp == (upnpOn ? 1 : 0),
              "success only if the console accepted both settings and then the save");
    }
    Check(!truth.wellBehaved || outcome.ok, "a console that behaved well is got through",
          outcome.messages.empty() ? std::string() : outcome.messages.front());
    Check(truth.longestTurnMs <= kTurnLimitMs, "every command ends within its limit",
          std::to_string(truth.longestTurnMs) + " ms");
}

}  // namespace

int FuzzInitialize(int*, char***) {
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

int FuzzOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider script(data, size);
    const bool httpdOn = script.ConsumeBool();
    const bool upnpOn = script.ConsumeBool();
    g_router->Begin(script);
    g_time->ClearStalled();
    g_startMs = g_time->NowMs();
    const int descriptorsBefore = OpenDescriptors();

    CHeadlessExecution execution([](const std::string&) {});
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
    if (std::getenv("KESTREL_FUZZ_VERBOSE") != nullptr) {
        std::fprintf(stderr, "outcome: %s\n", outcome.ok ? "success" : "failure");
        PrintRouter();
    }
    CheckMessages(outcome, execution.Messages());
    CheckTruth(outcome, httpdOn, upnpOn);
    const CMessageLoop& loop = CMessageLoop::Current();
    Check(loop.QueuedCount() == 0, "no queued message is left");
    Check(loop.TimerCount() == 0, "no timer is left");
    Check(loop.WatchedCount() == 0, "no descriptor is watched");
    Check(clientClosed, "the client closed the connection");
    Check(OpenDescriptors() == descriptorsBefore, "no socket is left open");
    return 0;
}

}  // namespace kestrel

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    return kestrel::FuzzInitialize(argc, argv);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return kestrel::FuzzOneInput(data, size);
}
