// The Telnet connection on the Winsock socket, over real TCP on loopback
// against a scripted peer: the socket's behaviours that the other systems'
// connection tests check, here for the Windows build under Wine. The same
// address table, the 80-byte reads, the close after all the data, a reset
// told as a close, a refused connect told later, a host name looked up
// beside the loop, and a stopped connection that tells nothing more.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "AddressCases.h"
#include "Bytes.h"
#include "CMessageLoop.h"
#include "MessagePump.h"
#include "NativeQueue.h"
#include "RecordingOwner.h"
#include "ResultCodes.h"
#include "RunningUnderWine.h"
#include "ScriptedPeer.h"
#include "SpySocket.h"
#include "TestAddress.h"

namespace {

class WinsockConnectionTest : public ::testing::Test {
public:
    void SetUp() override { owner.socket = socket; }
    void TearDown() override {
        delete socket;
        owner.socket = nullptr;
    }

    ScriptedPeer& Listen(ScriptedPeer::Script script) {
        peers.push_back(std::make_unique<ScriptedPeer>(address));
        peers.back()->Run(std::move(script));
        return *peers.back();
    }
    int Start() { return socket->Start(3, 0, address.c_str(), &owner); }
    void StartAndConnect() {
        ASSERT_EQ(Start(), RC_OK);
        ASSERT_TRUE(PumpUntil([&] { return !socket->connectErrors.empty(); }));
        ASSERT_EQ(socket->connectErrors[0], SOCKERR_NONE);
    }
    bool WaitForCloseReport() {
        return PumpUntil(
            [&] { return owner.Count(UM_TELNET_NOTIFY, TN_FAILED, RC_CONNECTION_CLOSED) > 0; });
    }

    const std::string address = TestLoopbackAddress(0);
    std::vector<std::unique_ptr<ScriptedPeer>> peers;
    RecordingOwner owner;
    SpySocket* socket = new SpySocket;
};

bool Is(const Notice& n, UINT message, WPARAM wParam, LPARAM lParam) {
    return n.message == message && n.wParam == wParam && n.lParam == lParam;
}

std::string ShiftJisLines(std::size_t length) {
    const std::string line = Bytes({0x83, 0x8D, 0x83, 0x4F, 0x83, 0x43, 0x83, 0x93, 0x82, 0xA0,
                                    0xE3, 0x81, 0xFC, 0x40, '\r', '\n'});
    std::string text;
    while (text.size() < length) {
        text += line;
    }
    text.resize(length);
    return text;
}

// Every read is full, the last one takes what is left, and one close report
// follows the text: the read that meets the end queues it.
class WinsockTextThenClose : public WinsockConnectionTest,
                             public ::testing::WithParamInterface<int> {};

TEST_P(WinsockTextThenClose, EveryReadIsFullThenTheCloseIsTold) {
    const std::string text = ShiftJisLines(static_cast<std::size_t>(GetParam()));
    ScriptedPeer& peer = Listen([&](ScriptedPeer& p) {
        p.WaitForSignal();
        p.Send(text);
        p.Close();
    });
    StartAndConnect();
    peer.Signal();
    ASSERT_TRUE(peer.WaitUntilFinished());
    ASSERT_TRUE(WaitForCloseReport());
    PumpFor(100);
    EXPECT_EQ(owner.AllText(), text);
    const int reads = (GetParam() + 79) / 80;
    ASSERT_EQ(owner.notices.size(), static_cast<std::size_t>(reads + 1));
    for (int i = 0; i < reads; ++i) {
        const std::size_t expected = i + 1 < reads ? 80u : text.size() - 80u * (reads - 1);
        EXPECT_EQ(owner.notices[i].text.size(), expected) << "read " << i;
        EXPECT_TRUE(owner.notices[i].fromInside) << "data notices are sent";
    }
    EXPECT_TRUE(Is(owner.notices.back(), UM_TELNET_NOTIFY, TN_FAILED, RC_CONNECTION_CLOSED));
    EXPECT_FALSE(owner.notices.back().fromInside) << "posted, as a close is";
    EXPECT_EQ(socket->closeErrors, std::vector<int>{SOCKERR_NONE});
}

INSTANTIATE_TEST_SUITE_P(Winsock, WinsockTextThenClose, ::testing::Values(1, 80, 81, 160, 2000));

TEST_F(WinsockConnectionTest, ResetIsToldAsACloseAfterTheTextBeforeIt) {
    ScriptedPeer& peer = Listen([](ScriptedPeer& p) {
        p.Send("a");
        p.Read(3);
        p.WaitForSignal();
        p.Send("bc");
        p.Reset();
    });
    StartAndConnect();
    ASSERT_TRUE(PumpUntil([&] { return owner.AllText() == "a"; }));
    peer.Signal();
    ASSERT_TRUE(peer.WaitUntilFinished());
    ASSERT_TRUE(WaitForCloseReport());
    PumpFor(100);
    EXPECT_EQ(owner.AllText(), "abc");
    ASSERT_EQ(owner.notices.size(), 3u) << "two data notices and the close report";
    EXPECT_TRUE(Is(owner.notices[2], UM_TELNET_NOTIFY, TN_FAILED, RC_CONNECTION_CLOSED));
    // Windows reports the reset (FD_CLOSE and recv with WSAECONNRESET); Wine
    // 8 reports it as an orderly end of the stream, which the owner is told
    // the same way.
    const int expected = RunningUnderWine() ? SOCKERR_NONE : SOCKERR_RESET;
    EXPECT_EQ(socket->closeErrors, std::vector<int>{expected});
}

TEST_F(WinsockConnectionTest, RefusedConnectIsReportedLaterAndTheStateStays) {
    ASSERT_EQ(Start(), RC_OK);  // nothing listens there
    EXPECT_EQ(socket->m_bOpen, 1);
    EXPECT_EQ(socket->SendText("x", 1), RC_SEND_FAILED);
    unsigned char buffer[8];
    EXPECT_EQ(socket->ReceiveRaw(buffer, sizeof buffer), -1);
    ASSERT_TRUE(PumpUntil([&] { return !owner.notices.empty(); }));
    PumpFor(100);
    ASSERT_EQ(owner.notices.size(), 1u);
    EXPECT_TRUE(Is(owner.notices[0], UM_SOCKET_FAILED, TN_FAILED, RC_SOCKET_ERROR));
    EXPECT_EQ(socket->connectErrors, std::vector<int>{SOCKERR_REFUSED});
    EXPECT_EQ(socket->m_nState, TS_WAIT_FIRST_DATA);
}

TEST_F(WinsockConnectionTest, HostNameIsLookedUpBesideTheLoopAndThePortCanBeChanged) {
    ScriptedPeer peer("127.0.0.1", 0);
    peer.Run([](ScriptedPeer& p) { p.Send("hello"); });
    socket->SetPort(peer.Port());
    ASSERT_EQ(socket->Start(3, 0, "localhost", &owner), RC_OK);
    ASSERT_TRUE(PumpUntil([&] { return owner.DataNotices() == 1; }));
    EXPECT_EQ(owner.notices[0].text, "hello");
}

TEST_F(WinsockConnectionTest, UnknownHostNameIsToldAsAFailedConnect) {
    ASSERT_EQ(socket->Start(3, 0, "no-such-host.invalid", &owner), RC_OK);
    ASSERT_TRUE(PumpUntil([&] { return !socket->connectErrors.empty(); }));
    EXPECT_EQ(socket->connectErrors, std::vector<int>{SOCKERR_HOST_NOT_FOUND});
}

// Winsock's report waits on the native queue; dispatched, it becomes the
// read notification on the program's queue. Stopped then, or while the
// report is still native, the connection tells nothing.
class WinsockStopWithQueuedNotice : public WinsockConnectionTest,
                                    public ::testing::WithParamInterface<bool> {};

TEST_P(WinsockStopWithQueuedNotice, SilencesIt) {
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
        ASSERT_TRUE(::PeekMessage(&msg, false)) << "the read notification is queued";
    }
    socket->Stop(3);
    EXPECT_FALSE(socket->IsOpen());
    PumpFor(200);
    EXPECT_TRUE(owner.notices.empty());
}

INSTANTIATE_TEST_SUITE_P(Winsock, WinsockStopWithQueuedNotice, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                             return std::string(param.param ? "OnTheProgramsQueue"
                                                            : "OnTheNativeQueue");
                         });

class WinsockAddressRefusedAtOnce : public WinsockConnectionTest,
                                    public ::testing::WithParamInterface<AddressCase> {};

TEST_P(WinsockAddressRefusedAtOnce, FailsStartWithoutAnyNoticeLater) {
    const AddressCase& c = GetParam();
    EXPECT_EQ(socket->Start(3, 0, c.text, &owner), c.connectResult);
    EXPECT_FALSE(socket->IsOpen());
    PumpFor(100);
    EXPECT_TRUE(owner.notices.empty());
}

// The address rules of every system (AddressCases.h).
INSTANTIATE_TEST_SUITE_P(Winsock, WinsockAddressRefusedAtOnce,
                         ::testing::ValuesIn(AddressesRefusedAtOnce()), AddressCaseName);

}  // namespace
