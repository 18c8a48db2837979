// One whole execution against an in-process router simulator, and the cost
// of classifying a reply again after every chunk as it grows to its limit.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "CMessageLoop.h"
#include "CMessageTarget.h"
#include "CRouterSession.h"
#include "CSetData.h"
#include "routersim/Simulator.h"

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
    routersim::Simulator router{routersim::Scenario{}};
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

// The engine classifies the whole reply gathered so far after every 80-byte
// chunk; this is the worst case, a reply that grows to 32,767 bytes without
// any marker or prompt.
void BM_ClassifyGrowingReply(benchmark::State& state) {
    PrepareEucJpPatterns();
    std::string reply;
    const std::string line = "interface lan1 ip address 192.168.100.1/24 mtu 1500\r\n";
    while (reply.size() < CRouterSession::REPLY_BUFFER_SIZE - 1) {
        reply += line;
    }
    reply.resize(CRouterSession::REPLY_BUFFER_SIZE - 1);
    static char buffer[CRouterSession::REPLY_BUFFER_SIZE];
    std::size_t classified = 0;
    for (auto _ : state) {
        for (std::size_t length = 80; length <= reply.size(); length += 80) {
            std::memcpy(buffer, reply.data(), length);
            buffer[length] = '\0';
            benchmark::DoNotOptimize(ClassifyReplyText(0, buffer, "show config\r", "router> "));
            classified += length;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(classified));
    state.counters["reply_bytes"] = static_cast<double>(reply.size());
}
BENCHMARK(BM_ClassifyGrowingReply)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
