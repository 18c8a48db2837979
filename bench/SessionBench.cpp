// One whole execution against an in-process router simulator, and the cost
// of classifying a reply again after every chunk as it grows to its limit.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "CEchoFinder.h"
#include "CMessageLoop.h"
#include "CMessageTarget.h"
#include "CReplyClassifier.h"
#include "CRouterSession.h"
#include "CSetData.h"
#include "routersim/Simulator.h"

namespace kestrel {

namespace {

// Forwards the socket's notifications and the timer as the dialog does.
class BenchOwner : public CMessageTarget {
public:
    explicit BenchOwner(CRouterSession& session) : m_session(session) {}
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == UM_TELNET_NOTIFY && wParam == TN_DATA_READY) {
            m_session.OnDataReady();
        } else if ((message == UM_TELNET_NOTIFY || message == UM_SOCKET_FAILED) &&
                   wParam == TN_FAILED) {
            if (m_session.OnSocketError(static_cast<int>(lParam)) != 0) {
                m_session.Close();
            }
        } else if (message == WM_TIMER && wParam == IDT_RESPONSE) {
            m_session.OnResponseTimer();
        }
        return 0;
    }

private:
    CRouterSession& m_session;
};

void DrainQueue() {
    MSG msg;
    while (PeekMessage(&msg, false)) {
        PumpMessage();
    }
}

// Open, two settings, save, close: what one press of 実行 costs the tool.
// CPU time is the tool's thread only; the simulator runs on its own threads.
void BM_FullExecution(benchmark::State& state) {
    // The tool's own cost: a save answered with a message before its
    // prompt would add the second of silence that tells it from a notice's.
    routersim::Scenario scenario;
    scenario.quietSave = true;
    routersim::Simulator router{scenario};
    if (!router.Start("127.0.0.1", 0)) {
        state.SkipWithError(router.StartError().c_str());
        return;
    }
    CSetData record;
    record.StoreParams({"127.0.0.1", "demo-login", "demo-admin"});
    g_pSetData = &record;
    CRouterSession session;
    session.SetConsolePort(router.Port());
    BenchOwner owner(session);
    for (auto _ : state) {
        int rc = session.Open(&owner);
        rc = rc ? rc : session.SetHttpd(0);
        rc = rc ? rc : session.SetUpnp(1);
        rc = rc ? rc : session.Save();
        session.Close();
        DrainQueue();
        if (rc != RC_OK) {
            state.SkipWithError("an execution failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
    g_pSetData = nullptr;
}
BENCHMARK(BM_FullExecution)->Unit(benchmark::kMillisecond)->UseRealTime();

// A reply of state.range(0) bytes without any marker or prompt, the worst
// case for a classification, arriving in 80-byte chunks as the socket reads
// it. The whole-text rule, run again after every chunk, grows with the
// square of the reply; the session's incremental classification, with the
// same results, grows with the reply.
std::string GrowingReply(std::size_t size) {
    std::string reply;
    const std::string line = "interface lan1 ip address 192.168.100.1/24 mtu 1500\r\n";
    while (reply.size() < size) {
        reply += line;
    }
    reply.resize(size);
    return reply;
}

void BM_ClassifyGrowingReplyWholeText(benchmark::State& state) {
    PrepareEucJpPatterns();
    const std::string reply = GrowingReply(static_cast<std::size_t>(state.range(0)));
    static char buffer[CRouterSession::REPLY_BUFFER_SIZE];
    for (auto _ : state) {
        for (std::size_t length = 0; length < reply.size();) {
            const std::size_t chunk = std::min<std::size_t>(80, reply.size() - length);
            std::memcpy(buffer + length, reply.data() + length, chunk);
            length += chunk;
            buffer[length] = '\0';
            benchmark::DoNotOptimize(
                ClassifyReplyText(0, buffer, "show config\r", "router> ", true));
        }
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ClassifyGrowingReplyWholeText)
    ->Arg(100)
    ->Arg(4096)
    ->Arg(CRouterSession::REPLY_BUFFER_SIZE - 1)
    ->Unit(benchmark::kMicrosecond);

void BM_ClassifyGrowingReplyIncremental(benchmark::State& state) {
    PrepareEucJpPatterns();
    const std::string reply = GrowingReply(static_cast<std::size_t>(state.range(0)));
    static char buffer[CRouterSession::REPLY_BUFFER_SIZE];
    for (auto _ : state) {
        CReplyClassifier classifier;
        classifier.Reset("show config\r", "router> ", true);
        CEchoFinder echo;
        echo.Reset("show config\r", "router> ");
        for (std::size_t length = 0; length < reply.size();) {
            const std::size_t chunk = std::min<std::size_t>(80, reply.size() - length);
            std::memcpy(buffer + length, reply.data() + length, chunk);
            length += chunk;
            buffer[length] = '\0';
            classifier.Update(buffer, static_cast<int>(length));
            echo.Update(buffer, static_cast<int>(length));
            benchmark::DoNotOptimize(classifier.Classify(0));
        }
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ClassifyGrowingReplyIncremental)
    ->Arg(100)
    ->Arg(4096)
    ->Arg(CRouterSession::REPLY_BUFFER_SIZE - 1)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

}  // namespace kestrel

BENCHMARK_MAIN();
