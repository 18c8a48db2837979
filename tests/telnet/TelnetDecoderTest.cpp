// The stream decoder and the option policy, driven chunk by chunk on a
// connection object whose state is set by hand; no socket is open, so the
// answers are taken from ReplyBuffer and the sends from the spy, which takes
// them as made.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "Bytes.h"
#include "RecordingOwner.h"
#include "SpySocket.h"

namespace kestrel {

namespace {

constexpr int IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251;
constexpr int SB = 250, GA = 249, NOP = 241, SE = 240;
constexpr int ECHO = 1, SGA = 3, TTYPE = 24;

std::string Text(const CTelnetSocket& s) {
    return std::string(s.ReceivedText, static_cast<std::size_t>(s.ReceivedLength));
}

std::string Answers(const CTelnetSocket& s) {
    return std::string(reinterpret_cast<const char*>(s.ReplyBuffer),
                       static_cast<std::size_t>(s.ReplyLength));
}

class DecoderSpy : public SpySocket {
public:
    DecoderSpy() { pretendSends = true; }
};

template <typename Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& param) {
    return param.param.name;
}

struct ChunkCase {
    const char* name;
    int state;
    std::string chunk;
    std::string text;
    std::string answers;
};

void PrintTo(const ChunkCase& c, std::ostream* os) {
    *os << c.name;
}

class DecodeOneChunk : public ::testing::TestWithParam<ChunkCase> {};

TEST_P(DecodeOneChunk, GivesTheTextAndTheAnswers) {
    const ChunkCase& c = GetParam();
    DecoderSpy socket;
    RecordingOwner owner;
    owner.socket = &socket;
    socket.m_pNotifyWnd = &owner;
    socket.m_nState = c.state;

    socket.ProcessChunk(Data(c.chunk), Length(c.chunk));

    EXPECT_EQ(Text(socket), c.text);
    EXPECT_EQ(socket.ReceivedText[socket.ReceivedLength], '\0');
    EXPECT_EQ(Answers(socket), c.answers);
    EXPECT_EQ(owner.DataNotices(), c.text.empty() ? 0 : 1);
    // What was sent: the opening request first in the first chunk, then all
    // answers in one send.
    std::vector<std::string> expectedSends;
    if (c.state == TS_WAIT_FIRST_DATA) {
        expectedSends.push_back(Bytes({IAC, DO, SGA}));
    }
    if (!c.answers.empty()) {
        expectedSends.push_back(c.answers);
    }
    EXPECT_EQ(socket.sends, expectedSends);
    EXPECT_EQ(socket.m_nState, TS_RUNNING);
}

const ChunkCase kChunkCases[] = {
    {"FirstChunkAcceptsEchoAndLeavesSuppressGoAheadUnanswered", TS_WAIT_FIRST_DATA,
     Bytes({IAC, WILL, ECHO, IAC, WILL, SGA}) + "Password:", "Password:", Bytes({IAC, DO, ECHO})},
    {"LaterChunkAnswersEchoAndSuppressGoAhead", TS_RUNNING,
     Bytes({IAC, WILL, ECHO, IAC, WILL, SGA}) + "Password:", "Password:",
     Bytes({IAC, DO, ECHO, IAC, DO, SGA})},
    {"TerminalTypeTwiceInTheFirstChunkIsAnsweredOnce", TS_WAIT_FIRST_DATA,
     Bytes({IAC, DO, TTYPE, IAC, DO, TTYPE}), "", Bytes({IAC, WONT, TTYPE})},
    {"TerminalTypeTwiceLaterIsAnsweredTwice", TS_RUNNING, Bytes({IAC, DO, TTYPE, IAC, DO, TTYPE}),
     "", Bytes({IAC, WONT, TTYPE, IAC, WONT, TTYPE})},
    // RFC 854's refusals: WONT to DO, DONT to WILL, every time. A server
    // that asks DO NEW-ENVIRON (39) waits for WILL or WONT. Such an option is
    // never on, so its WONT and DONT change nothing and are not answered.
    {"OptionsFrom39AreRefusedEveryTimeInTheFirstChunk", TS_WAIT_FIRST_DATA,
     Bytes({IAC, DO, 39, IAC, DO, 39, IAC, WILL, 39, IAC, WONT, 200, IAC, DONT, 255}), "",
     Bytes({IAC, WONT, 39, IAC, WONT, 39, IAC, DONT, 39})},
    {"OptionsFrom39AreRefusedEveryTimeLater", TS_RUNNING,
     Bytes({IAC, DO, 39, IAC, WILL, 40, IAC, DONT, 39, IAC, WONT, 39, IAC, DO, 39}), "",
     Bytes({IAC, WONT, 39, IAC, DONT, 40, IAC, WONT, 39})},
    // Only a request that changes a side of an option is answered: turning
    // off a side that is on, not one that is off.
    {"TurningOffIsAcknowledgedOnlyForASideThatIsOn", TS_RUNNING,
     Bytes({IAC, WILL, ECHO, IAC, WONT, ECHO, IAC, WONT, ECHO,  IAC, DO,   ECHO,
            IAC, DONT, ECHO, IAC, DONT, ECHO, IAC, DONT, TTYPE, IAC, WONT, TTYPE}),
     "", Bytes({IAC, DO, ECHO, IAC, DONT, ECHO, IAC, WILL, ECHO, IAC, WONT, ECHO})},
    {"RequestForASideAlreadyOnIsNotAnswered", TS_RUNNING,
     Bytes({IAC, WILL, ECHO, IAC, WILL, ECHO, IAC, DO, ECHO, IAC, DO, ECHO, IAC, WILL, SGA, IAC,
            WILL, SGA}),
     "", Bytes({IAC, DO, ECHO, IAC, WILL, ECHO, IAC, DO, SGA})},
    // A refused option stays off, so asking again is refused again.
    {"RefusedOptionIsRefusedEachTime", TS_RUNNING,
     Bytes({IAC, WILL, TTYPE, IAC, WILL, TTYPE, IAC, DO, TTYPE, IAC, DO, TTYPE}), "",
     Bytes({IAC, DONT, TTYPE, IAC, DONT, TTYPE, IAC, WONT, TTYPE, IAC, WONT, TTYPE})},
    {"DoEchoGetsWillAndOtherOptionsAreRefused", TS_RUNNING,
     Bytes({IAC, DO, ECHO, IAC, WILL, TTYPE, IAC, DO, 0}), "",
     Bytes({IAC, WILL, ECHO, IAC, DONT, TTYPE, IAC, WONT, 0})},
    {"DoubledIacIsOneByte", TS_RUNNING, "a" + Bytes({IAC, IAC}) + "b", "a" + Bytes({IAC}) + "b",
     ""},
    {"NulIsDropped", TS_RUNNING, Bytes({65, 0, 66}), "AB", ""},
    {"GoAheadAndNopAreDroppedUnanswered", TS_RUNNING, Bytes({IAC, GA}) + "x" + Bytes({IAC, NOP}),
     "x", ""},
    // The parameters belong to the option: none of them is console text, not
    // even a doubled IAC or a prompt spelled in them.
    {"SubnegotiationParametersAreNoText", TS_RUNNING,
     "a" + Bytes({IAC, SB, TTYPE, 1, IAC, IAC}) + "> " + Bytes({IAC, SE}) + "b", "ab", ""},
    // A subnegotiation without its SE ends at the next command, which is
    // answered as ever.
    {"RequestEndsASubnegotiationWithoutItsEnd", TS_RUNNING,
     Bytes({IAC, SB, TTYPE, 1}) + "x" + Bytes({IAC, DO, TTYPE}) + "y", "y",
     Bytes({IAC, WONT, TTYPE})},
    {"EightBitBytesAndCrLfPassUnchanged", TS_RUNNING,
     Bytes({0x82, 0xA0, 0x8F, 0xA1, 0xFE, 0x80, 0xE3, '\r', '\n'}),
     Bytes({0x82, 0xA0, 0x8F, 0xA1, 0xFE, 0x80, 0xE3, '\r', '\n'}), ""},
};

INSTANTIATE_TEST_SUITE_P(Telnet, DecodeOneChunk, ::testing::ValuesIn(kChunkCases),
                         CaseName<ChunkCase>);

TEST(TelnetDecoder, ChunkWhileNeitherWaitingNorRunningIsDropped) {
    for (int state : {TS_IDLE, TS_CONNECTING}) {
        DecoderSpy socket;
        RecordingOwner owner;
        socket.m_pNotifyWnd = &owner;
        socket.m_nState = state;
        const std::string chunk = Bytes({IAC, DO, TTYPE}) + "text";
        socket.ProcessChunk(Data(chunk), Length(chunk));
        EXPECT_TRUE(socket.sends.empty());
        EXPECT_TRUE(owner.notices.empty());
        EXPECT_EQ(socket.ReceivedLength, 0);
        EXPECT_EQ(socket.m_nState, state);
    }
}

// A command cut by the end of a chunk is completed by the next chunk: it is
// answered as one request and none of its bytes shows up as text.
struct SplitCase {
    const char* name;
    std::vector<std::string> chunks;
    std::vector<std::string> texts;    // per chunk
    std::vector<std::string> answers;  // per chunk
};

void PrintTo(const SplitCase& c, std::ostream* os) {
    *os << c.name;
}

class DecodeSplitCommand : public ::testing::TestWithParam<SplitCase> {};

TEST_P(DecodeSplitCommand, IsCompletedByTheNextChunk) {
    const SplitCase& c = GetParam();
    DecoderSpy socket;
    socket.m_nState = TS_RUNNING;
    for (std::size_t i = 0; i < c.chunks.size(); ++i) {
        socket.ProcessChunk(Data(c.chunks[i]), Length(c.chunks[i]));
        EXPECT_EQ(Text(socket), c.texts[i]) << "chunk " << i;
        EXPECT_EQ(Answers(socket), c.answers[i]) << "chunk " << i;
    }
}

const SplitCase kSplitCases[] = {
    {"AfterIac",
     {"a" + Bytes({IAC}), Bytes({WILL, ECHO}) + "b"},
     {"a", "b"},
     {"", Bytes({IAC, DO, ECHO})}},
    {"AfterIacAndVerb",
     {"a" + Bytes({IAC, DO}), Bytes({TTYPE}) + "b"},
     {"a", "b"},
     {"", Bytes({IAC, WONT, TTYPE})}},
    {"AfterIacBeforeASecondIac",
     {Bytes({IAC}), Bytes({IAC}) + "z"},
     {"", Bytes({IAC}) + "z"},
     {"", ""}},
    {"AfterIacBeforeGoAhead", {"x" + Bytes({IAC}), Bytes({GA}) + "y"}, {"x", "y"}, {"", ""}},
    {"OverThreeChunks",
     {Bytes({IAC}), Bytes({DO}), Bytes({ECHO}) + "ok"},
     {"", "", "ok"},
     {"", "", Bytes({IAC, WILL, ECHO})}},
    // The parameters of a subnegotiation stay out of the text over any
    // number of chunks, its end cut between two of them included.
    {"SubnegotiationOverThreeChunks",
     {"a" + Bytes({IAC, SB, TTYPE}), "kestrel-router# " + Bytes({IAC}), Bytes({SE}) + "b"},
     {"a", "", "b"},
     {"", "", ""}},
};

INSTANTIATE_TEST_SUITE_P(Telnet, DecodeSplitCommand, ::testing::ValuesIn(kSplitCases),
                         CaseName<SplitCase>);

// The options' state lasts from chunk to chunk for the connection, from its
// first chunk on: the answers of each chunk of a connection's opening.
struct NegotiationCase {
    const char* name;
    std::vector<std::string> chunks;   // the first as the connection's first chunk
    std::vector<std::string> answers;  // per chunk
};

void PrintTo(const NegotiationCase& c, std::ostream* os) {
    *os << c.name;
}

class NegotiateOverChunks : public ::testing::TestWithParam<NegotiationCase> {};

TEST_P(NegotiateOverChunks, AnswersOnlyWhatChangesAnOption) {
    const NegotiationCase& c = GetParam();
    DecoderSpy socket;
    socket.m_nState = TS_WAIT_FIRST_DATA;
    for (std::size_t i = 0; i < c.chunks.size(); ++i) {
        socket.ProcessChunk(Data(c.chunks[i]), Length(c.chunks[i]));
        EXPECT_EQ(Answers(socket), c.answers[i]) << "chunk " << i;
    }
    EXPECT_EQ(socket.sends.front(), Bytes({IAC, DO, SGA}));
}

const NegotiationCase kNegotiationCases[] = {
    // The opening request asked DO SUPPRESS GO AHEAD: the router's WILL is
    // its answer, taken and not answered, and the option is on from then.
    {"AnswerToOurRequestIsTakenNotAnswered",
     {Bytes({IAC, WILL, SGA}), Bytes({IAC, WILL, SGA}), Bytes({IAC, WONT, SGA})},
     {"", "", Bytes({IAC, DONT, SGA})}},
    {"AnswerToOurRequestInALaterChunkIsTakenNotAnswered",
     {"login: ", Bytes({IAC, WILL, SGA}), Bytes({IAC, WILL, SGA})},
     {"", "", ""}},
    {"RefusalOfOurRequestIsTakenNotAnswered",
     {Bytes({IAC, WONT, SGA}), Bytes({IAC, WONT, SGA}), Bytes({IAC, WILL, SGA})},
     {"", "", Bytes({IAC, DO, SGA})}},
    // The first chunk answers each option once at most (and none about
    // SUPPRESS GO AHEAD, which the opening request is about); a side it
    // turns off is off all the same.
    {"FirstChunkAnswersEachOptionOnce",
     {Bytes({IAC, WILL, ECHO, IAC, WONT, ECHO, IAC, DO, SGA}),
      Bytes({IAC, WILL, ECHO, IAC, DO, SGA})},
     {Bytes({IAC, DO, ECHO}), Bytes({IAC, DO, ECHO, IAC, WILL, SGA})}},
    {"AgreedOptionIsNotAnsweredAgainLater",
     {Bytes({IAC, WILL, ECHO, IAC, WILL, SGA}),
      Bytes({IAC, WILL, ECHO, IAC, WILL, SGA, IAC, DO, ECHO}),
      Bytes({IAC, DO, ECHO, IAC, WILL, ECHO, IAC, WILL, SGA})},
     {Bytes({IAC, DO, ECHO}), Bytes({IAC, WILL, ECHO}), ""}},
};

INSTANTIATE_TEST_SUITE_P(Telnet, NegotiateOverChunks, ::testing::ValuesIn(kNegotiationCases),
                         CaseName<NegotiationCase>);

TEST(TelnetDecoder, CommandCutInTheFirstChunkIsAnsweredByTheSecond) {
    DecoderSpy socket;
    socket.m_nState = TS_WAIT_FIRST_DATA;
    const std::string first = "login" + Bytes({IAC, DO});
    const std::string second = Bytes({TTYPE});
    socket.ProcessChunk(Data(first), Length(first));
    socket.ProcessChunk(Data(second), Length(second));
    EXPECT_EQ(socket.sends,
              (std::vector<std::string>{Bytes({IAC, DO, SGA}), Bytes({IAC, WONT, TTYPE})}));
}

// More than one read's worth is taken as several chunks, never past a buffer.
TEST(TelnetDecoder, LongerInputIsDecodedAsSeveralChunks) {
    DecoderSpy socket;
    RecordingOwner owner;
    owner.socket = &socket;
    socket.m_pNotifyWnd = &owner;
    socket.m_nState = TS_RUNNING;
    const std::string input(200, 'k');
    socket.ProcessChunk(Data(input), Length(input));
    ASSERT_EQ(owner.DataNotices(), 3);
    EXPECT_EQ(owner.notices[0].text.size(), 80u);
    EXPECT_EQ(owner.AllText(), input);
}

// Whatever the router sends, the text stays NUL-free and terminated and the
// answers stay whole and inside their buffer (the sanitizer build checks
// every access).
TEST(TelnetDecoder, ArbitraryBytesKeepBothBuffersInBounds) {
    std::mt19937 random(20240611);
    const unsigned char interesting[] = {IAC, IAC, IAC, DONT, DO, WONT, WILL, SB, SE,
                                         GA,  0,   1,   3,    24, 38,   39,   'a'};
    DecoderSpy socket;
    for (int round = 0; round < 20000; ++round) {
        socket.m_nState = round % 7 == 0 ? TS_WAIT_FIRST_DATA : TS_RUNNING;
        unsigned char chunk[CTelnetSocket::CHUNK_SIZE];
        const int length = 1 + static_cast<int>(random() % CTelnetSocket::CHUNK_SIZE);
        for (int i = 0; i < length; ++i) {
            chunk[i] = random() % 2 ? interesting[random() % sizeof interesting]
                                    : static_cast<unsigned char>(random());
        }
        socket.ProcessChunk(chunk, length);
        ASSERT_LE(socket.ReceivedLength, CTelnetSocket::CHUNK_SIZE + CTelnetSocket::CARRY_CAPACITY);
        ASSERT_EQ(socket.ReceivedText[socket.ReceivedLength], '\0');
        ASSERT_EQ(std::string(socket.ReceivedText, socket.ReceivedLength).find('\0'),
                  std::string::npos);
        ASSERT_EQ(socket.ReplyLength % 3, 0);
        ASSERT_LE(socket.ReplyLength, CTelnetSocket::REPLY_CAPACITY);
        socket.sends.clear();
    }
}

TEST(TelnetDecoder, ConstructionResetsTheSharedOptionState) {
    {
        DecoderSpy first;
        first.m_nState = TS_RUNNING;
        const std::string chunk = Bytes({IAC, DO, TTYPE});
        first.ProcessChunk(Data(chunk), Length(chunk));
        ASSERT_EQ(CTelnetSocket::OptionState[TTYPE], DO);
    }
    DecoderSpy second;
    EXPECT_EQ(CTelnetSocket::OptionState[TTYPE], 255);
    EXPECT_EQ(CTelnetSocket::OptionState[SGA], DO);
}

}  // namespace

}  // namespace kestrel
