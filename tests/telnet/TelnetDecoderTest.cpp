// The stream decoder and the option policy: a parser driven chunk by chunk
// with no socket, its sends and texts recorded as it hands them out.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "Bytes.h"
#include "CTelnetParser.h"
#include "CTelnetSocket.h"
#include "ITelnetParserEvents.h"
#include "RecordingOwner.h"
#include "ResultCodes.h"
#include "SpySocket.h"

namespace kestrel {

namespace {

constexpr int IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251;
constexpr int SB = 250, GA = 249, NOP = 241, SE = 240;
constexpr int ECHO = 1, SGA = 3, TTYPE = 24;

const std::string kOpening = Bytes({IAC, DO, SGA});

// A parser with the tool's option policy, and what it handed out: every
// send, and the text of every chunk that had some.
class RecordingParser : private ITelnetParserEvents {
public:
    void Feed(const std::string& chunk) {
        m_parser.Feed(Data(chunk), Length(chunk));
        EXPECT_EQ(m_parser.Text()[m_parser.TextLength()], '\0');
    }
    // The first chunk of a connection, taken with nothing in it to answer,
    // so that what follows is read as later chunks.
    void PassTheFirstChunk() {
        Feed("\r\n");
        Clear();
    }
    // A new connection: the next send is the opening request.
    void Reset() {
        m_parser.Reset();
        m_bOpeningDue = true;
    }
    void Clear() {
        sends.clear();
        texts.clear();
        m_answers.clear();
    }
    // The answers since Clear: the sends but the opening request.
    const std::string& Answers() const { return m_answers; }
    std::string LastText() const {
        return std::string(m_parser.Text(), static_cast<std::size_t>(m_parser.TextLength()));
    }
    CTelnetParser& Parser() { return m_parser; }

    std::vector<std::string> sends;
    std::vector<std::string> texts;
    bool refuseSends = false;

private:
    bool SendToPeer(const unsigned char* bytes, int length) override {
        sends.emplace_back(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
        if (!m_bOpeningDue) {
            m_answers += sends.back();
        }
        m_bOpeningDue = false;
        return !refuseSends;
    }
    bool TextReceived(const char* text, int length) override {
        texts.emplace_back(text, static_cast<std::size_t>(length));
        return true;
    }

    CTelnetParser m_parser{CTelnetSocket::OptionPolicy, *this};
    bool m_bOpeningDue = true;
    std::string m_answers;
};

template <typename Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& param) {
    return param.param.name;
}

struct ChunkCase {
    const char* name;
    bool firstChunk;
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
    RecordingParser parser;
    if (!c.firstChunk) {
        parser.PassTheFirstChunk();
    }

    parser.Feed(c.chunk);

    EXPECT_EQ(parser.LastText(), c.text);
    EXPECT_EQ(parser.texts.size(), c.text.empty() ? 0u : 1u);
    // What was sent: the opening request first in the first chunk, then all
    // answers in one send.
    std::vector<std::string> expectedSends;
    if (c.firstChunk) {
        expectedSends.push_back(kOpening);
    }
    if (!c.answers.empty()) {
        expectedSends.push_back(c.answers);
    }
    EXPECT_EQ(parser.sends, expectedSends);
}

const ChunkCase kChunkCases[] = {
    {"FirstChunkAcceptsEchoAndLeavesSuppressGoAheadUnanswered", true,
     Bytes({IAC, WILL, ECHO, IAC, WILL, SGA}) + "Password:", "Password:", Bytes({IAC, DO, ECHO})},
    {"LaterChunkAnswersEchoAndSuppressGoAhead", false,
     Bytes({IAC, WILL, ECHO, IAC, DO, SGA}) + "Password:", "Password:",
     Bytes({IAC, DO, ECHO, IAC, WILL, SGA})},
    {"TerminalTypeTwiceInTheFirstChunkIsAnsweredOnce", true,
     Bytes({IAC, DO, TTYPE, IAC, DO, TTYPE}), "", Bytes({IAC, WONT, TTYPE})},
    {"TerminalTypeTwiceLaterIsAnsweredTwice", false, Bytes({IAC, DO, TTYPE, IAC, DO, TTYPE}), "",
     Bytes({IAC, WONT, TTYPE, IAC, WONT, TTYPE})},
    // RFC 854's refusals: WONT to DO, DONT to WILL, every time. A server
    // that asks DO NEW-ENVIRON (39) waits for WILL or WONT. Such an option is
    // never on, so its WONT and DONT change nothing and are not answered.
    {"OptionsFrom39AreRefusedEveryTimeInTheFirstChunk", true,
     Bytes({IAC, DO, 39, IAC, DO, 39, IAC, WILL, 39, IAC, WONT, 200, IAC, DONT, 255}), "",
     Bytes({IAC, WONT, 39, IAC, WONT, 39, IAC, DONT, 39})},
    {"OptionsFrom39AreRefusedEveryTimeLater", false,
     Bytes({IAC, DO, 39, IAC, WILL, 40, IAC, DONT, 39, IAC, WONT, 39, IAC, DO, 39}), "",
     Bytes({IAC, WONT, 39, IAC, DONT, 40, IAC, WONT, 39})},
    // Only a request that changes a side of an option is answered: turning
    // off a side that is on, not one that is off.
    {"TurningOffIsAcknowledgedOnlyForASideThatIsOn", false,
     Bytes({IAC, WILL, ECHO, IAC, WONT, ECHO, IAC, WONT, ECHO,  IAC, DO,   ECHO,
            IAC, DONT, ECHO, IAC, DONT, ECHO, IAC, DONT, TTYPE, IAC, WONT, TTYPE}),
     "", Bytes({IAC, DO, ECHO, IAC, DONT, ECHO, IAC, WILL, ECHO, IAC, WONT, ECHO})},
    {"RequestForASideAlreadyOnIsNotAnswered", false,
     Bytes({IAC, WILL, ECHO, IAC, WILL, ECHO, IAC, DO, ECHO, IAC, DO, ECHO, IAC, DO, SGA, IAC, DO,
            SGA}),
     "", Bytes({IAC, DO, ECHO, IAC, WILL, ECHO, IAC, WILL, SGA})},
    // A refused option stays off, so asking again is refused again.
    {"RefusedOptionIsRefusedEachTime", false,
     Bytes({IAC, WILL, TTYPE, IAC, WILL, TTYPE, IAC, DO, TTYPE, IAC, DO, TTYPE}), "",
     Bytes({IAC, DONT, TTYPE, IAC, DONT, TTYPE, IAC, WONT, TTYPE, IAC, WONT, TTYPE})},
    {"DoEchoGetsWillAndOtherOptionsAreRefused", false,
     Bytes({IAC, DO, ECHO, IAC, WILL, TTYPE, IAC, DO, 0}), "",
     Bytes({IAC, WILL, ECHO, IAC, DONT, TTYPE, IAC, WONT, 0})},
    {"DoubledIacIsOneByte", false, "a" + Bytes({IAC, IAC}) + "b", "a" + Bytes({IAC}) + "b", ""},
    {"NulIsDropped", false, Bytes({65, 0, 66}), "AB", ""},
    {"GoAheadAndNopAreDroppedUnanswered", false, Bytes({IAC, GA}) + "x" + Bytes({IAC, NOP}), "x",
     ""},
    // The parameters belong to the option: none of them is console text, not
    // even a doubled IAC or a prompt spelled in them.
    {"SubnegotiationParametersAreNoText", false,
     "a" + Bytes({IAC, SB, TTYPE, 1, IAC, IAC}) + "> " + Bytes({IAC, SE}) + "b", "ab", ""},
    // A subnegotiation without its SE ends at the next command, which is
    // answered as ever.
    {"RequestEndsASubnegotiationWithoutItsEnd", false,
     Bytes({IAC, SB, TTYPE, 1}) + "x" + Bytes({IAC, DO, TTYPE}) + "y", "y",
     Bytes({IAC, WONT, TTYPE})},
    {"EightBitBytesAndCrLfPassUnchanged", false,
     Bytes({0x82, 0xA0, 0x8F, 0xA1, 0xFE, 0x80, 0xE3, '\r', '\n'}),
     Bytes({0x82, 0xA0, 0x8F, 0xA1, 0xFE, 0x80, 0xE3, '\r', '\n'}), ""},
};

INSTANTIATE_TEST_SUITE_P(Telnet, DecodeOneChunk, ::testing::ValuesIn(kChunkCases),
                         CaseName<ChunkCase>);

// The connection hands its parser nothing before it is connected.
TEST(TelnetDecoder, ChunkWhileNeitherWaitingNorRunningIsDropped) {
    SpySocket socket;
    socket.pretendSends = true;
    RecordingOwner owner;
    const std::string chunk = Bytes({IAC, DO, TTYPE}) + "text";
    for (int state : {TS_IDLE, TS_CONNECTING}) {
        if (state == TS_CONNECTING) {
            // An address refused at once leaves the connection there.
            ASSERT_EQ(socket.Start(3, 0, "0.0.0.0", &owner), RC_BAD_ADDRESS);
        }
        ASSERT_EQ(socket.State(), state);
        socket.ProcessChunk(Data(chunk), Length(chunk));
        EXPECT_TRUE(socket.sends.empty());
        EXPECT_TRUE(owner.notices.empty());
        EXPECT_EQ(socket.ReceivedLength(), 0);
        EXPECT_EQ(socket.State(), state);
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
    RecordingParser parser;
    parser.PassTheFirstChunk();
    for (std::size_t i = 0; i < c.chunks.size(); ++i) {
        parser.Feed(c.chunks[i]);
        EXPECT_EQ(parser.LastText(), c.texts[i]) << "chunk " << i;
        EXPECT_EQ(parser.Answers(), c.answers[i]) << "chunk " << i;
        parser.Clear();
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
    RecordingParser parser;
    for (std::size_t i = 0; i < c.chunks.size(); ++i) {
        parser.Feed(c.chunks[i]);
        if (i == 0) {
            ASSERT_FALSE(parser.sends.empty());
            EXPECT_EQ(parser.sends.front(), kOpening);
        }
        EXPECT_EQ(parser.Answers(), c.answers[i]) << "chunk " << i;
        parser.Clear();
    }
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
    RecordingParser parser;
    parser.Feed("login" + Bytes({IAC, DO}));
    parser.Feed(Bytes({TTYPE}));
    EXPECT_EQ(parser.sends, (std::vector<std::string>{kOpening, Bytes({IAC, WONT, TTYPE})}));
}

// Whatever the router sends, the text stays NUL-free and terminated and the
// answers stay whole and inside their buffer (the sanitizer build checks
// every access).
TEST(TelnetDecoder, ArbitraryBytesKeepBothBuffersInBounds) {
    std::mt19937 random(20240611);
    const unsigned char interesting[] = {IAC, IAC, IAC, DONT, DO, WONT, WILL, SB, SE,
                                         GA,  0,   1,   3,    24, 38,   39,   'a'};
    RecordingParser recorder;
    CTelnetParser& parser = recorder.Parser();
    for (int round = 0; round < 20000; ++round) {
        if (round % 7 == 0) {
            recorder.Reset();
        }
        unsigned char chunk[CTelnetParser::CHUNK_SIZE];
        const int length = 1 + static_cast<int>(random() % CTelnetParser::CHUNK_SIZE);
        for (int i = 0; i < length; ++i) {
            chunk[i] = random() % 2 ? interesting[random() % sizeof interesting]
                                    : static_cast<unsigned char>(random());
        }
        parser.Feed(chunk, length);
        ASSERT_LE(parser.TextLength(), CTelnetParser::CHUNK_SIZE + CTelnetParser::CARRY_CAPACITY);
        ASSERT_EQ(parser.Text()[parser.TextLength()], '\0');
        ASSERT_EQ(recorder.LastText().find('\0'), std::string::npos);
        for (const std::string& send : recorder.sends) {
            ASSERT_EQ(send.size() % 3, 0u);
            ASSERT_LE(send.size(), static_cast<std::size_t>(CTelnetParser::REPLY_CAPACITY));
        }
        recorder.Clear();
    }
}

// A parser begins each connection anew: the opening request again, every
// option unnegotiated, nothing of a cut command carried over.
TEST(TelnetDecoder, ResetBeginsANewConnection) {
    RecordingParser parser;
    parser.Feed(Bytes({IAC, WILL, ECHO}));
    parser.Feed("login: " + Bytes({IAC}));
    parser.Reset();
    parser.Clear();

    parser.Feed(Bytes({DO, TTYPE, IAC, WILL, ECHO}) + "x");

    EXPECT_EQ(parser.sends, (std::vector<std::string>{kOpening, Bytes({IAC, DO, ECHO})}));
    EXPECT_EQ(parser.LastText(), Bytes({DO, TTYPE}) + "x");
}

// A send that fails stops the chunk: no answers after a failed opening
// request, and no text handed out after failed answers.
TEST(TelnetDecoder, FailedSendStopsTheChunk) {
    RecordingParser parser;
    parser.refuseSends = true;
    parser.Feed(Bytes({IAC, WILL, ECHO}) + "Password:");
    EXPECT_EQ(parser.sends, std::vector<std::string>{kOpening});
    EXPECT_TRUE(parser.texts.empty());

    parser.refuseSends = false;
    parser.Reset();
    parser.PassTheFirstChunk();
    parser.refuseSends = true;
    parser.Feed(Bytes({IAC, DO, TTYPE}) + "Password:");
    EXPECT_EQ(parser.sends, std::vector<std::string>{Bytes({IAC, WONT, TTYPE})});
    EXPECT_TRUE(parser.texts.empty());
}

}  // namespace

}  // namespace kestrel
