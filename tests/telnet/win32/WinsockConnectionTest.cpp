// The Telnet connection on the Winsock socket, for the Windows build under
// Wine: what only Winsock shows, a host name that is not found, and the
// read report that waits on the native queue before it reaches the loop.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "CMessageLoop.h"
#include "MessagePump.h"
#include "NativeQueue.h"
#include "ResultCodes.h"
#include "RunningUnderWine.h"
#include "TelnetConnectionTest.h"

namespace kestrel {

// Windows reports a reset (FD_CLOSE and recv with WSAECONNRESET); Wine 8
// reports it as an orderly end of the stream, which the owner is told the
// same way.
int ResetCloseError() {
    return RunningUnderWine() ? SOCKERR_NONE : SOCKERR_RESET;
}

namespace {

TEST_F(TelnetConnectionTest, UnknownHostNameIsToldAsAFailedConnect) {
    ASSERT_EQ(socket->Start(3, 0, "no-such-host.invalid", &owner), RC_OK);
    ASSERT_TRUE(PumpUntil([&] { return !socket->connectErrors.empty(); }));
    EXPECT_EQ(socket->connectErrors, std::vector<int>{SOCKERR_HOST_NOT_FOUND});
}

// Winsock's report waits on the native queue; dispatched, it becomes the
// read notification on the program's queue. Stopped then, or while the
// report is still native, the connection tells nothing.
class StopWithQueuedNotice : public TelnetConnectionTest,
                             public ::testing::WithParamInterface<bool> {};

TEST_P(StopWithQueuedNotice, SilencesIt) {
    const bool onTheProgramsQueue = GetParam();
    ScriptedPeer& peer = Listen([](ScriptedPeer& p) {
        p.WaitForSignal();
        p.Send("late text");
        p.Close();
    });
    StartAndConnect();
    PumpFor(50);
    peer.Signal();
    ASSERT_TRUE(peer.WaitUntilFinished());
    // The bytes and the end are in, and Winsock has reported them.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    MSG msg;
    if (onTheProgramsQueue) {
        NativeQueue::DispatchPending(nullptr);
        ASSERT_TRUE(kestrel::PeekMessage(&msg, false)) << "the read notification is queued";
    }
    socket->Stop(3);
    EXPECT_FALSE(socket->IsOpen());
    PumpFor(200);
    EXPECT_TRUE(owner.notices.empty());
}

INSTANTIATE_TEST_SUITE_P(Winsock, StopWithQueuedNotice, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                             return std::string(param.param ? "OnTheProgramsQueue"
                                                            : "OnTheNativeQueue");
                         });

}  // namespace

}  // namespace kestrel
