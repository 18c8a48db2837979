// The Telnet connection over real TCP on loopback, against a scripted peer
// that plays the router: what goes over the wire, what the owner is told,
// and that the owner may delete the connection inside any notice. These
// cases hold on every system.
#include "TelnetConnectionTest.h"

#include <string>
#include <vector>

#include "AddressCases.h"
#include "CMessageLoop.h"
#include "MessagePump.h"
#include "ResultCodes.h"

namespace kestrel {

void TelnetConnectionTest::SetUp() {
    owner.socket = socket;
}

void TelnetConnectionTest::TearDown() {
    DeleteSocket();
    m_filler.Close();
}

void TelnetConnectionTest::DeleteSocket() {
    delete socket;
    socket = nullptr;
    owner.socket = nullptr;
}

ScriptedPeer& TelnetConnectionTest::Listen(ScriptedPeer::Script script, int n) {
    peers.push_back(std::make_unique<ScriptedPeer>(TestLoopbackAddress(n)));
    peers.back()->Run(std::move(script));
    return *peers.back();
}

int TelnetConnectionTest::Start() {
    return socket->Start(3, 0, address.c_str(), &owner);
}

void TelnetConnectionTest::StartAndConnect() {
    ASSERT_EQ(Start(), RC_OK);
    ASSERT_TRUE(PumpUntil([&] { return !socket->connectErrors.empty(); }));
    ASSERT_EQ(socket->connectErrors[0], SOCKERR_NONE);
}

void TelnetConnectionTest::FillListenQueue() {
    peers.push_back(std::make_unique<ScriptedPeer>(address, 23, 0));
    m_filler = PeerSocket::Connect(address, 23);
    ASSERT_TRUE(m_filler.IsOpen());
}

bool Is(const Notice& n, UINT message, WPARAM wParam, LPARAM lParam) {
    return n.message == message && n.wParam == wParam && n.lParam == lParam;
}

// 8-bit console text as the router prints it: Shift_JIS with CR LF.
std::string ShiftJisLines(std::size_t length) {
    // Sixteen bytes, none of them 255, so the decoder has no command to find. 0xFC has the value
    // of WONT but is plain text here, since no IAC comes before it.
    const std::string line = Bytes({0x83, 0x8D, 0x83, 0x4F, 0x83, 0x43, 0x83, 0x93, 0x82, 0xA0,
                                    0xE3, 0x81, 0xFC, 0x40, '\r', '\n'});
    std::string text;
    while (text.size() < length) {
        text += line;
    }
    // Cuts to the exact length, even inside a character or a line: 100 bytes are six whole lines
    // (96 bytes) and 4 bytes of a seventh.
    text.resize(length);
    return text;
}

namespace {

constexpr int IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251;
constexpr int ECHO = 1, SGA = 3, TTYPE = 24;

TEST_F(TelnetConnectionTest, OpeningRequestGoesFirstAndEachChunksAnswersInOneSend) {
    const std::string chunk = Bytes({IAC, WILL, ECHO, IAC, WILL, SGA}) + "Password:";
    // ECHO is on already: only the other two requests change an option.
    const std::string later = Bytes({IAC, WILL, ECHO, IAC, DO, TTYPE, IAC, WONT, ECHO}) + "again";
    ScriptedPeer& peer = Listen([&](ScriptedPeer& p) {
        p.Send(chunk);
        p.Read(6);
        p.WaitForSignal();
        p.Send(later);
        p.Read(6);
    });
    StartAndConnect();

    ASSERT_TRUE(PumpUntil([&] { return owner.DataNotices() == 1; }));
    EXPECT_EQ(socket->sends, (std::vector<std::string>{kOpening, Bytes({IAC, DO, ECHO})}))
        << "SUPPRESS GO AHEAD is not answered in the first chunk";
    EXPECT_EQ(owner.notices[0].text, "Password:");
    EXPECT_EQ(socket->State(), TS_RUNNING);

    peer.Signal();
    ASSERT_TRUE(PumpUntil([&] { return owner.DataNotices() == 2; }));
    ASSERT_TRUE(peer.WaitUntilFinished());
    EXPECT_EQ(peer.Failure(), "");
    EXPECT_EQ(socket->sends.size(), 3u);
    EXPECT_EQ(peer.Received(),
              kOpening + Bytes({IAC, DO, ECHO}) + Bytes({IAC, WONT, TTYPE, IAC, DONT, ECHO}));
    EXPECT_EQ(owner.notices.size(), 2u);
}

TEST_F(TelnetConnectionTest, ChunkOfOnlyRequestsIsAnsweredWithoutADataNotice) {
    ScriptedPeer& peer = Listen([](ScriptedPeer& p) {
        p.Send(Bytes({IAC, DO, TTYPE, IAC, WILL, ECHO, IAC, DO, 40}));
        p.Read(12);
    });
    StartAndConnect();
    ASSERT_TRUE(PumpUntil([&] { return peer.Finished(); }));
    EXPECT_EQ(peer.Failure(), "");
    EXPECT_EQ(peer.Received(), kOpening + Bytes({IAC, WONT, TTYPE, IAC, DO, ECHO, IAC, WONT, 40}));
    EXPECT_TRUE(owner.notices.empty());
}

// What a naive negotiator answers to each of our commands: it acknowledges
// every one, whether or not it changes anything (DO with WILL, DONT with
// WONT, WILL with DO, WONT with DONT).
std::string Acknowledgements(const std::string& commands) {
    std::string answers;
    for (std::size_t i = 0; i + 2 < commands.size(); i += 3) {
        const int verb = static_cast<unsigned char>(commands[i + 1]);
        const int acknowledgement = verb == DO     ? WILL
                                    : verb == DONT ? WONT
                                    : verb == WILL ? DO
                                                   : DONT;
        answers += Bytes({IAC, acknowledgement, static_cast<unsigned char>(commands[i + 2])});
    }
    return answers;
}

// Against a peer that acknowledges every answer, only answers that change an
// option end the exchange: each option is answered once, and the peer's
// acknowledgements, which change nothing, are not answered again.
TEST_F(TelnetConnectionTest, NaiveNegotiatorGetsOneAnswerPerOptionAndNoLoop) {
    const int kRoundsAtMost = 10;
    ScriptedPeer& peer = Listen([&](ScriptedPeer& p) {
        p.Send(Bytes({IAC, WILL, ECHO, IAC, WILL, SGA, IAC, DO, TTYPE, IAC, WILL, 40}) + "login: ");
        for (int round = 0; round < kRoundsAtMost; ++round) {
            const std::string commands = p.ReadUntilQuiet(200);
            if (commands.empty()) {
                return;
            }
            p.Send(Acknowledgements(commands));
        }
    });
    StartAndConnect();
    ASSERT_TRUE(PumpUntil([&] { return peer.Finished(); }));
    EXPECT_EQ(peer.Failure(), "");
    EXPECT_EQ(peer.Received(), kOpening + Bytes({IAC, DO, ECHO, IAC, WONT, TTYPE, IAC, DONT, 40}));
    EXPECT_EQ(owner.AllText(), "login: ");
}

TEST_F(TelnetConnectionTest, TextComesInChunksOfAtMost80BytesUnchanged) {
    const std::string text = ShiftJisLines(100);
    ScriptedPeer& peer = Listen([&](ScriptedPeer& p) {
        p.WaitForSignal();
        p.Send(text);
    });
    StartAndConnect();
    peer.Signal();
    // The whole text is sent before the loop reads any of it.
    ASSERT_TRUE(peer.WaitUntilFinished());
    ASSERT_TRUE(PumpUntil([&] { return owner.AllText().size() >= text.size(); }));
    EXPECT_EQ(owner.AllText(), text);
    // 100 bytes need at least two reads of 80. The count is a lower bound, since TCP may deliver
    // the text in smaller pieces.
    EXPECT_GE(owner.DataNotices(), 2);
    for (const Notice& n : owner.notices) {
        EXPECT_TRUE(Is(n, UM_TELNET_NOTIFY, TN_DATA_READY, 0));
        EXPECT_LE(n.text.size(), 80u);
    }
}

// What has arrived is read chunk after chunk without the loop asking the
// system in between: a whole chunk queues the read of the next at once, so
// it waits in the queue while the owner handles the chunk (the owner still
// gets its turn between chunks). The read after the last whole chunk finds
// nothing, which is no failure.
// More than one read's worth handed to the connection at once is taken as
// several chunks, never past a buffer.
TEST_F(TelnetConnectionTest, LongerInputIsDecodedAsSeveralChunks) {
    ScriptedPeer& peer = Listen([](ScriptedPeer& p) {
        p.Send("login: ");
        p.WaitForSignal();
    });
    StartAndConnect();
    ASSERT_TRUE(PumpUntil([&] { return owner.DataNotices() == 1; }));

    const std::string input(200, 'k');
    socket->ProcessChunk(Data(input), Length(input));

    ASSERT_EQ(owner.DataNotices(), 4);
    EXPECT_EQ(owner.notices[1].text.size(), 80u);
    EXPECT_EQ(owner.AllText(), "login: " + input);
    peer.Signal();
}

TEST_F(TelnetConnectionTest, ReadAfterAWholeChunkIsQueuedAtOnce) {
    const std::string text = ShiftJisLines(5 * 80);
    ScriptedPeer& peer = Listen([&](ScriptedPeer& p) {
        p.Send("a");
        p.Read(3);
        p.WaitForSignal();
        p.Send(text);
        p.WaitForSignal();
        p.Send("more");
    });
    StartAndConnect();
    ASSERT_TRUE(PumpUntil([&] { return owner.DataNotices() == 1; }));
    std::vector<std::size_t> queuedDuringNotices;
    owner.onNotice = [&](const Notice&) {
        queuedDuringNotices.push_back(CMessageLoop::Current().QueuedCount());
    };
    peer.Signal();
    ASSERT_TRUE(PumpQueuedUntil([&] { return owner.DataNotices() == 6; }, 5000));
    EXPECT_EQ(queuedDuringNotices, std::vector<std::size_t>(5, 1u));
    EXPECT_EQ(owner.AllText(), "a" + text);

    PumpFor(100);
    EXPECT_EQ(owner.notices.size(), 6u) << "no failure after the last whole chunk";
    peer.Signal();
    ASSERT_TRUE(PumpUntil([&] { return owner.DataNotices() == 7; }));
    EXPECT_EQ(owner.notices.back().text, "more");
}

// The peer's second burst is cut by the 80-byte read inside a command.
struct StraddleCase {
    const char* name;
    std::size_t filler;  // text bytes ahead of the command
    std::string command;
    std::string textAfter;
    std::string answer;
};

// GoogleTest finds this overload through the argument's type and prints the case name instead of
// the raw bytes of the struct.
void PrintTo(const StraddleCase& c, std::ostream* os) {
    *os << c.name;
}

class CommandAcrossTwoReads : public TelnetConnectionTest,
                              public ::testing::WithParamInterface<StraddleCase> {};

TEST_P(CommandAcrossTwoReads, IsAnsweredOnceAndNeverLeaksIntoTheText) {
    const StraddleCase& c = GetParam();
    // With filler 78 and a three-byte command the burst is 83 bytes: the first read takes 78 x's,
    // IAC and WILL, and the second begins with ECHO, then "yz". With filler 79 the first read ends
    // right after IAC.
    const std::string burst = std::string(c.filler, 'x') + c.command + "yz";
    ScriptedPeer& peer = Listen([&](ScriptedPeer& p) {
        p.Send("a");
        // The "a" makes the connection send its opening request. Waiting for those 3 bytes shows
        // that "a" has been read, so the burst starts a read of its own and the cut falls where
        // the case wants it.
        p.Read(3);
        p.Send(burst);
        p.Read(c.answer.size());
    });
    StartAndConnect();
    const std::string expected = "a" + std::string(c.filler, 'x') + c.textAfter;
    ASSERT_TRUE(PumpUntil([&] { return owner.AllText().size() >= expected.size(); }));
    // The text can be complete before the peer has read the answer, so the script's end is awaited
    // separately.
    ASSERT_TRUE(PumpUntil([&] { return peer.Finished(); }));
    EXPECT_EQ(owner.AllText(), expected);
    EXPECT_EQ(peer.Failure(), "");
    EXPECT_EQ(peer.Received(), kOpening + c.answer);
}

// In the first two cases the command must vanish from the text and be answered. In the third, a
// doubled IAC stands for one data byte 255, so that byte joins the text and the expected answer is
// empty.
const StraddleCase kStraddleCases[] = {
    {"OptionInTheNextRead", 78, Bytes({IAC, WILL, ECHO}), "yz", Bytes({IAC, DO, ECHO})},
    {"VerbInTheNextRead", 79, Bytes({IAC, DO, TTYPE}), "yz", Bytes({IAC, WONT, TTYPE})},
    {"DoubledIacAcrossTheReads", 79, Bytes({IAC, IAC}), Bytes({IAC}) + "yz", ""},
};

INSTANTIATE_TEST_SUITE_P(Telnet, CommandAcrossTwoReads, ::testing::ValuesIn(kStraddleCases),
                         [](const ::testing::TestParamInfo<StraddleCase>& param) {
                             // The name becomes part of the test's name, where GoogleTest accepts
                             // letters, digits and underscores, so case names have no spaces.
                             return std::string(param.param.name);
                         });

TEST_F(TelnetConnectionTest, RefusedConnectIsReportedLaterAndTheStateStays) {
    ASSERT_EQ(Start(), RC_OK);  // nothing listens there
    EXPECT_EQ(socket->IsStarted(), 1);
    // Sending before the connect has ended fails and hides nothing.
    EXPECT_EQ(socket->SendText("x", 1), RC_SEND_FAILED);
    unsigned char buffer[8];
    EXPECT_EQ(socket->ReceiveRaw(buffer, sizeof buffer), -1);
    ASSERT_TRUE(PumpUntil([&] { return !owner.notices.empty(); }));
    PumpFor(100);
    ASSERT_EQ(owner.notices.size(), 1u);
    EXPECT_TRUE(Is(owner.notices[0], UM_SOCKET_FAILED, TN_FAILED, RC_SOCKET_ERROR));
    EXPECT_EQ(socket->connectErrors, std::vector<int>{SOCKERR_REFUSED});
    EXPECT_EQ(socket->State(), TS_WAIT_FIRST_DATA);
    EXPECT_EQ(socket->IsStarted(), 1);
}

TEST_F(TelnetConnectionTest, ConnectWithoutAnswerTimesOut) {
    FillListenQueue();
    socket->SetConnectTimeout(300);
    ASSERT_EQ(Start(), RC_OK);
    ASSERT_TRUE(PumpUntil([&] { return !owner.notices.empty(); }));
    EXPECT_TRUE(Is(owner.notices[0], UM_SOCKET_FAILED, TN_FAILED, RC_SOCKET_ERROR));
    EXPECT_EQ(socket->connectErrors, std::vector<int>{SOCKERR_TIMED_OUT});
    EXPECT_EQ(socket->State(), TS_WAIT_FIRST_DATA);
    PumpFor(100);
    EXPECT_EQ(owner.notices.size(), 1u);
}

class AddressRefusedAtOnce : public TelnetConnectionTest,
                             public ::testing::WithParamInterface<AddressCase> {};

TEST_P(AddressRefusedAtOnce, FailsStartWithoutAnyNoticeLater) {
    const AddressCase& c = GetParam();
    EXPECT_EQ(socket->Start(3, 0, c.text, &owner), c.connectResult);
    EXPECT_EQ(socket->IsStarted(), 0);
    EXPECT_EQ(socket->State(), TS_CONNECTING);
    EXPECT_FALSE(socket->IsOpen());
    PumpFor(100);
    EXPECT_TRUE(owner.notices.empty());
}

// The address rules of every system (AddressCases.h).
INSTANTIATE_TEST_SUITE_P(Telnet, AddressRefusedAtOnce,
                         ::testing::ValuesIn(AddressesRefusedAtOnce()), AddressCaseName);

// "192.168.000.010" is 192.168.0.10, not 192.168.0.8: every piece of this
// process's address written with a leading zero reaches the same peer.
TEST_F(TelnetConnectionTest, LeadingZerosAreDecimal) {
    Listen([](ScriptedPeer& p) { p.Send("hello"); });
    std::string padded;
    std::size_t start = 0;
    while (start <= address.size()) {
        // find returns npos for the last piece, and min turns that into the string's end. For
        // "7.8" the first pass appends "007" and sets start to 2; the second appends ".008" and
        // sets start to 4, past the size of 3, which ends the loop.
        const std::size_t dot = std::min(address.find('.', start), address.size());
        padded +=
            (padded.empty() ? "" : ".") + std::string("00") + address.substr(start, dot - start);
        start = dot + 1;
    }
    ASSERT_EQ(socket->Start(3, 0, padded.c_str(), &owner), RC_OK) << padded;
    // A misread address might lead to a host that never answers, so this wait is shorter than the
    // default.
    ASSERT_TRUE(PumpUntil([&] { return !owner.notices.empty(); }, 3000)) << padded;
    EXPECT_EQ(owner.notices[0].text, "hello") << padded;
}

TEST_F(TelnetConnectionTest, HostNameIsLookedUpAndThePortCanBeChanged) {
    ScriptedPeer peer("127.0.0.1", 0);  // a free port, so parallel tests do not meet
    peer.Run([](ScriptedPeer& p) { p.Send("hello"); });
    // The peer's port is known once it is constructed, and it must be set before Start uses it.
    socket->SetPort(peer.Port());
    ASSERT_EQ(socket->Start(3, 0, "localhost", &owner), RC_OK);
    ASSERT_TRUE(PumpUntil([&] { return owner.DataNotices() == 1; }));
    EXPECT_EQ(owner.notices[0].text, "hello");
}

TEST_F(TelnetConnectionTest, StartOnAnOpenConnectionWithoutRestartChangesNothing) {
    ScriptedPeer& peer = Listen([](ScriptedPeer& p) {
        p.WaitForSignal();
        p.Send("still here");
    });
    StartAndConnect();
    RecordingOwner other;
    const std::string elsewhere = TestLoopbackAddress(1);
    EXPECT_EQ(socket->Start(7, 0, elsewhere.c_str(), &other), RC_OK);
    EXPECT_EQ(socket->Tag(), 3);
    EXPECT_EQ(socket->Owner(), &owner);
    peer.Signal();
    ASSERT_TRUE(PumpUntil([&] { return owner.DataNotices() == 1; }));
    EXPECT_EQ(owner.notices[0].text, "still here");
    EXPECT_TRUE(other.notices.empty());
}

TEST_F(TelnetConnectionTest, RestartClosesSilentlyAndTheNewConnectionNegotiatesAfresh) {
    const std::string request = Bytes({IAC, DO, TTYPE, IAC, WILL, ECHO});
    const std::string answers = Bytes({IAC, WONT, TTYPE, IAC, DO, ECHO});
    ScriptedPeer& first = Listen(
        [&](ScriptedPeer& p) {
            p.Send(request + "one");
            p.Read(9);
            p.ReadToEnd();
        },
        0);
    ScriptedPeer& second = Listen(
        [&](ScriptedPeer& p) {
            p.Send(request + "two");
            p.Read(9);
        },
        1);
    StartAndConnect();
    ASSERT_TRUE(PumpUntil([&] { return owner.DataNotices() == 1; }));

    const std::string elsewhere = TestLoopbackAddress(1);
    ASSERT_EQ(socket->Start(4, 1, elsewhere.c_str(), &owner), RC_OK);
    EXPECT_EQ(socket->Tag(), 4);
    EXPECT_EQ(socket->State(), TS_WAIT_FIRST_DATA);
    ASSERT_TRUE(PumpUntil([&] { return owner.DataNotices() == 2 && second.Finished(); }));
    ASSERT_TRUE(first.WaitUntilFinished()) << "the first connection was closed";
    EXPECT_EQ(first.Received(), kOpening + answers);
    EXPECT_EQ(second.Received(), kOpening + answers);
    EXPECT_EQ(owner.notices[1].text, "two");
    PumpFor(100);
    EXPECT_EQ(owner.notices.size(), 2u) << "no failure or close report from the first";
}

TEST_F(TelnetConnectionTest, StopInsideTheFirstDataNoticeLeavesTheConnectionIdle) {
    Listen([](ScriptedPeer& p) { p.Send("Password:"); });
    owner.onNotice = [&](const Notice&) { socket->Stop(3); };
    StartAndConnect();
    ASSERT_TRUE(PumpUntil([&] { return owner.DataNotices() == 1; }));
    EXPECT_EQ(socket->State(), TS_IDLE);
    EXPECT_EQ(socket->IsStarted(), 0);
}

// Stopped or restarted inside a data notice, the connection reads none of
// the chunks waiting behind it and reports nothing about them.
ScriptedPeer& SendWhenSignalled(TelnetConnectionTest& test, const std::string& text) {
    return test.Listen([text](ScriptedPeer& p) {
        p.WaitForSignal();
        p.Send(text);
    });
}

TEST_F(TelnetConnectionTest, StopInsideADataNoticeLeavesTheRestUnread) {
    ScriptedPeer& peer = SendWhenSignalled(*this, ShiftJisLines(800));
    StartAndConnect();
    peer.Signal();
    ASSERT_TRUE(peer.WaitUntilFinished());
    owner.onNotice = [&](const Notice&) { socket->Stop(3); };
    ASSERT_TRUE(PumpUntil([&] { return owner.DataNotices() == 1; }));
    PumpFor(200);
    EXPECT_EQ(owner.notices.size(), 1u);
    EXPECT_FALSE(socket->HasFailed());
    EXPECT_EQ(socket->IsStarted(), 0);
}

TEST_F(TelnetConnectionTest, RestartInsideADataNoticeLeavesTheNewConnectionAlone) {
    ScriptedPeer& first = SendWhenSignalled(*this, ShiftJisLines(800));
    ScriptedPeer& second = Listen([](ScriptedPeer& p) { p.Send("two"); }, 1);
    StartAndConnect();
    first.Signal();
    ASSERT_TRUE(first.WaitUntilFinished());
    const std::string elsewhere = TestLoopbackAddress(1);
    owner.onNotice = [&](const Notice&) {
        if (owner.notices.size() == 1) {
            EXPECT_EQ(socket->Start(4, 1, elsewhere.c_str(), &owner), RC_OK);
        }
    };
    ASSERT_TRUE(PumpUntil([&] { return owner.notices.size() >= 2 && second.Finished(); }));
    PumpFor(200);
    ASSERT_EQ(owner.notices.size(), 2u);
    EXPECT_TRUE(Is(owner.notices[1], UM_TELNET_NOTIFY, TN_DATA_READY, 0));
    EXPECT_EQ(owner.notices[1].text, "two");
}

// The session may wait for more text inside the first data notice; the
// chunk read there is a later chunk: no second opening request, and its
// requests are answered.
TEST_F(TelnetConnectionTest, ChunkReadInsideTheFirstDataNoticeCountsAsALaterChunk) {
    const std::string request = Bytes({IAC, DO, TTYPE});
    const std::string refusal = Bytes({IAC, WONT, TTYPE});
    ScriptedPeer& peer = Listen([&](ScriptedPeer& p) {
        p.Send(request + "first");
        p.Read(6);
        p.WaitForSignal();
        p.Send(request + "second");
        p.Read(3);
    });
    owner.onNotice = [&](const Notice& n) {
        // The second chunk's notice runs this same hook, nested in the first. The text check keeps
        // that inner call from signalling and waiting again.
        if (n.text == "first") {
            peer.Signal();
            PumpUntil([&] { return owner.DataNotices() == 2; });
        }
    };
    StartAndConnect();
    ASSERT_TRUE(PumpUntil([&] { return owner.DataNotices() == 2; }));
    ASSERT_TRUE(PumpUntil([&] { return peer.Finished(); }));
    EXPECT_EQ(peer.Failure(), "");
    // The nested chunk brings one send, its refusal. Were it taken for a first chunk, another
    // opening request would appear between the two refusals.
    EXPECT_EQ(socket->sends, (std::vector<std::string>{kOpening, refusal, refusal}));
    EXPECT_EQ(peer.Received(), kOpening + refusal + refusal);
}

// The close report is posted after all the data. The read itself finds the
// end of the stream: text that fills whole reads exactly is still followed
// by one close report, and text that leaves one byte over is not cut short
// by it.
class TextThenClose : public TelnetConnectionTest, public ::testing::WithParamInterface<int> {};

TEST_P(TextThenClose, EveryReadIsFullThenTheCloseIsTold) {
    const std::string text = ShiftJisLines(static_cast<std::size_t>(GetParam()));
    ScriptedPeer& peer = Listen([&](ScriptedPeer& p) {
        p.WaitForSignal();
        p.Send(text);
        p.Close();
    });
    StartAndConnect();
    peer.Signal();
    ASSERT_TRUE(peer.WaitUntilFinished());  // all data and the close are on their way
    ASSERT_TRUE(PumpUntil(
        [&] { return owner.Count(UM_TELNET_NOTIFY, TN_FAILED, RC_CONNECTION_CLOSED) > 0; }));
    PumpFor(100);
    EXPECT_EQ(owner.AllText(), text);
    ASSERT_EQ(owner.Count(UM_TELNET_NOTIFY, TN_FAILED, RC_CONNECTION_CLOSED), 1);
    const int reads = (GetParam() + 79) / 80;
    EXPECT_EQ(owner.DataNotices(), reads);
    ASSERT_EQ(owner.notices.size(), static_cast<std::size_t>(reads + 1));
    for (int i = 0; i < reads; ++i) {
        const std::size_t expected = i + 1 < reads ? 80u : text.size() - 80u * (reads - 1);
        EXPECT_EQ(owner.notices[i].text.size(), expected) << "read " << i;
        EXPECT_TRUE(owner.notices[i].fromInside) << "data notices are sent";
    }
    EXPECT_TRUE(Is(owner.notices.back(), UM_TELNET_NOTIFY, TN_FAILED, RC_CONNECTION_CLOSED));
    EXPECT_FALSE(owner.notices.back().fromInside)
        << "posted, handled after the notification returned";
    EXPECT_EQ(socket->closeErrors, std::vector<int>{SOCKERR_NONE});
}

INSTANTIATE_TEST_SUITE_P(Telnet, TextThenClose, ::testing::Values(1, 80, 81, 160, 200, 2000));

// A reset is told at once, as a close, after the text that came before it,
// so the owner does not wait for a time limit.
TEST_F(TelnetConnectionTest, ResetIsToldAsACloseAfterTheTextBeforeIt) {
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
    ASSERT_TRUE(PumpUntil(
        [&] { return owner.Count(UM_TELNET_NOTIFY, TN_FAILED, RC_CONNECTION_CLOSED) > 0; }));
    PumpFor(100);
    EXPECT_EQ(owner.AllText(), "abc");
    ASSERT_EQ(owner.notices.size(), 3u) << "two data notices and the close report";
    EXPECT_TRUE(Is(owner.notices[2], UM_TELNET_NOTIFY, TN_FAILED, RC_CONNECTION_CLOSED));
    EXPECT_FALSE(owner.notices[2].fromInside) << "posted, as a close is";
    EXPECT_EQ(socket->closeErrors, std::vector<int>{ResetCloseError()});
}

// A flood of requests, then a reset: the answers stop going out, and the
// owner hears of it once, not once per chunk. Afterwards the connection
// reads, sends and tells nothing more.
TEST_F(TelnetConnectionTest, FirstFailureIsTheLastThingReported) {
    std::string flood;
    // 12000 requests of 3 bytes are 36000 bytes, or 450 reads of 80, so a report for each chunk
    // would be plain to see in the count.
    for (int i = 0; i < 12000; ++i) {
        flood += Bytes({IAC, DO, TTYPE});
    }
    ScriptedPeer& peer = Listen([&](ScriptedPeer& p) {
        p.Send("a");
        p.Read(3);
        p.WaitForSignal();
        p.Send(flood + "text after the flood");
        p.Reset();
    });
    StartAndConnect();
    ASSERT_TRUE(PumpUntil([&] { return owner.DataNotices() == 1; }));
    peer.Signal();
    // The flood and the reset arrive before the connection reads any of it,
    // so every chunk's answers would meet the reset.
    ASSERT_TRUE(peer.WaitUntilFinished());
    ASSERT_TRUE(PumpUntil([&] { return owner.notices.size() > 1; }));
    PumpFor(300);
    // The notice for "a" and a single failure. The reset that follows adds no close report, and
    // the text behind the flood is not delivered.
    ASSERT_EQ(owner.notices.size(), 2u);
    EXPECT_TRUE(Is(owner.notices[1], UM_TELNET_NOTIFY, TN_FAILED, RC_SEND_FAILED));
    EXPECT_TRUE(socket->HasFailed());

    // The spy records a send even when it fails, so an unchanged count shows that SendText gave up
    // before reaching Send.
    const std::size_t sendsBefore = socket->sends.size();
    EXPECT_EQ(socket->SendText("x\r", 2), RC_SEND_FAILED);
    EXPECT_EQ(socket->sends.size(), sendsBefore) << "nothing more is sent";
    PumpFor(100);
    EXPECT_EQ(owner.notices.size(), 2u);
}

// The router accepts and resets before the loop has even seen the connect
// complete: the connect succeeded, and the reset is told as a close.
TEST_F(TelnetConnectionTest, ResetBeforeTheConnectIsSeenIsToldAsAClose) {
    ScriptedPeer& peer = Listen([](ScriptedPeer& p) { p.Reset(); });
    ASSERT_EQ(Start(), RC_OK);
    // Waits without pumping, so the accept and the reset are both over before the loop looks at
    // the connection.
    ASSERT_TRUE(peer.WaitUntilFinished());
    ASSERT_TRUE(PumpUntil([&] { return !owner.notices.empty(); }));
    PumpFor(100);
    EXPECT_EQ(socket->connectErrors, std::vector<int>{SOCKERR_NONE});
    ASSERT_EQ(owner.notices.size(), 1u);
    EXPECT_TRUE(Is(owner.notices[0], UM_TELNET_NOTIFY, TN_FAILED, RC_CONNECTION_CLOSED));
    EXPECT_FALSE(owner.notices[0].fromInside);
}

TEST_F(TelnetConnectionTest, SendTextMakesOneSendEvenOfNoBytes) {
    ScriptedPeer& peer = Listen([](ScriptedPeer& p) { p.Read(6); });
    StartAndConnect();
    EXPECT_EQ(socket->SendText("hello\r", 6), RC_OK);
    EXPECT_EQ(socket->SendText("", 0), RC_OK);
    // No opening request is among the sends: this peer says nothing, and that request goes out
    // with the first chunk received. The empty text still costs one call to Send, though it puts
    // no byte on the wire.
    EXPECT_EQ(socket->sends, (std::vector<std::string>{"hello\r", ""}));
    ASSERT_TRUE(peer.WaitUntilFinished());
    EXPECT_EQ(peer.Received(), "hello\r");

    socket->Stop(3);
    // After Stop a send fails through its return value alone; the owner hears nothing.
    EXPECT_EQ(socket->SendText("x", 1), RC_SEND_FAILED);
    EXPECT_TRUE(owner.notices.empty());
}

// A send that would block asks for one write notice, which changes nothing.
TEST_F(TelnetConnectionTest, FullSendBufferBringsOneQuietWriteNotice) {
    ScriptedPeer& peer = Listen([](ScriptedPeer& p) {
        // The peer reads nothing until signalled, so what is sent piles up in the buffers of both
        // ends.
        p.WaitForSignal();
        p.ReadToEnd();
    });
    StartAndConnect();
    const std::string block(65536, 'q');
    int sent = 0;
    while (socket->SendText(block.data(), Length(block)) == RC_OK) {
        // Caps the loop at about 655 MB (10000 blocks of 65536 bytes), so buffers that never fill
        // fail the test rather than hang it.
        ASSERT_LT(++sent, 10000) << "the send buffer never filled";
    }
    EXPECT_EQ(socket->GetLastError(), SOCKERR_WOULD_BLOCK);
    peer.Signal();
    // Once the peer reads, room appears in the send buffer and the write notice can come.
    ASSERT_TRUE(PumpUntil([&] { return !socket->sendErrors.empty(); }));
    PumpFor(100);
    // A single notice, with no error: writability is not reported again while the buffer stays
    // free.
    EXPECT_EQ(socket->sendErrors, std::vector<int>{SOCKERR_NONE});
    EXPECT_TRUE(owner.notices.empty());
}

TEST_F(TelnetConnectionTest, DestroyingAnOpenConnectionClosesIt) {
    // Ends at the client's close. If the connection stayed open, the read would run into its
    // deadline and leave a failure text.
    ScriptedPeer& peer = Listen([](ScriptedPeer& p) { p.ReadToEnd(); });
    StartAndConnect();
    DeleteSocket();
    EXPECT_TRUE(peer.WaitUntilFinished()) << "the peer saw the end of the stream";
    EXPECT_EQ(peer.Failure(), "");
}

// The owner closes the session, deleting the connection, inside the notice.
struct DeletionCase {
    const char* name;
    // Brings the connection to the point where the wanted notice is still to come. A plain
    // function pointer is enough, because the lambdas in the table capture nothing.
    void (*arrange)(TelnetConnectionTest& test);
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

void PrintTo(const DeletionCase& c, std::ostream* os) {
    *os << c.name;
}

class DeleteInsideNotice : public TelnetConnectionTest,
                           public ::testing::WithParamInterface<DeletionCase> {};

TEST_P(DeleteInsideNotice, TouchesNothingAfterwards) {
    const DeletionCase& c = GetParam();
    c.arrange(*this);
    // Notices from the arranging step, such as the one for "a" in AnswerSendFailed, are counted
    // here, and the hook is installed after them so that they cannot trigger the deletion.
    const std::size_t before = owner.notices.size();
    owner.onNotice = [&](const Notice& n) {
        if (Is(n, c.message, c.wParam, c.lParam)) {
            // The connection's handler is still on the call stack here when the notice was sent
            // rather than posted, so it must return without touching its members.
            DeleteSocket();
        }
    };
    ASSERT_TRUE(PumpUntil([&] { return socket == nullptr; }));
    PumpFor(100);
    // Exactly one more notice: text still unread, or a close following the failure, must not be
    // reported for a deleted connection.
    ASSERT_EQ(owner.notices.size(), before + 1) << "nothing after the deletion";
    EXPECT_TRUE(Is(owner.notices.back(), c.message, c.wParam, c.lParam));
}

const DeletionCase kDeletionCases[] = {
    {"DataReady",
     [](TelnetConnectionTest& t) {
         // More text waits behind the first chunk.
         t.Listen([](ScriptedPeer& p) {
             // 303 bytes, more than three full reads, so data remains unread when the first notice
             // deletes the connection.
             p.Send(Bytes({IAC, DO, TTYPE}) + ShiftJisLines(300));
             p.ReadToEnd();
         });
         t.StartAndConnect();
     },
     UM_TELNET_NOTIFY, TN_DATA_READY, 0},
    {"OpeningRequestSendFailed",
     [](TelnetConnectionTest& t) {
         ScriptedPeer& peer = t.Listen([](ScriptedPeer& p) {
             // Nothing is sent until the connect has been seen. Text and reset then arrive before
             // the loop reads, so the opening request, due with this first chunk, meets the reset.
             p.WaitForSignal();
             p.Send(Bytes({IAC, DO, TTYPE}) + "text");
             p.Reset();
         });
         t.StartAndConnect();
         peer.Signal();
         ASSERT_TRUE(peer.WaitUntilFinished());
     },
     UM_TELNET_NOTIFY, TN_FAILED, RC_SEND_FAILED},
    {"AnswerSendFailed",
     [](TelnetConnectionTest& t) {
         ScriptedPeer& peer = t.Listen([](ScriptedPeer& p) {
             p.Send("a");
             // The "a" uses up the opening request. The send that fails later is therefore the
             // answer to a request in a later chunk, a different path from the case above.
             p.Read(3);
             p.WaitForSignal();
             p.Send(Bytes({IAC, DO, TTYPE}) + "b");
             p.Reset();
         });
         t.StartAndConnect();
         ASSERT_TRUE(PumpUntil([&] { return t.owner.DataNotices() == 1; }));
         peer.Signal();
         ASSERT_TRUE(peer.WaitUntilFinished());
     },
     UM_TELNET_NOTIFY, TN_FAILED, RC_SEND_FAILED},
    {"ReceiveFailed",
     [](TelnetConnectionTest& t) {
         ScriptedPeer& peer = t.Listen([](ScriptedPeer& p) {
             // Holds the text back until failReceive is set, so the first read of the connection
             // is the one that fails.
             p.WaitForSignal();
             p.Send("text");
             p.ReadToEnd();
         });
         t.StartAndConnect();
         t.socket->failReceive = true;
         peer.Signal();
     },
     UM_TELNET_NOTIFY, TN_FAILED, RC_RECEIVE_FAILED},
    {"ConnectRefused", [](TelnetConnectionTest& t) { ASSERT_EQ(t.Start(), RC_OK); },
     UM_SOCKET_FAILED, TN_FAILED, RC_SOCKET_ERROR},
    {"ConnectTimedOut",
     [](TelnetConnectionTest& t) {
         t.FillListenQueue();
         // Has to be set before Start; the full queue gives no answer, so this limit is what ends
         // the connect.
         t.socket->SetConnectTimeout(200);
         ASSERT_EQ(t.Start(), RC_OK);
     },
     UM_SOCKET_FAILED, TN_FAILED, RC_SOCKET_ERROR},
};

INSTANTIATE_TEST_SUITE_P(Telnet, DeleteInsideNotice, ::testing::ValuesIn(kDeletionCases),
                         [](const ::testing::TestParamInfo<DeletionCase>& param) {
                             return std::string(param.param.name);
                         });

}  // namespace

}  // namespace kestrel
