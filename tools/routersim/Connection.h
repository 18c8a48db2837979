#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>

#include "routersim/ConfigStore.h"
#include "routersim/Console.h"
#include "routersim/OptionNegotiator.h"
#include "routersim/Scenario.h"
#include "routersim/StopSignal.h"
#include "routersim/TelnetDecoder.h"
#include "routersim/Transcript.h"

namespace kestrel {

namespace routersim {

// One accepted client, served on its own thread with blocking calls: reads
// what the client sends, answers the Telnet negotiation, lets the console
// reply, paces the output as the scenario says, and records a transcript.
class Connection {
public:
    Connection(int fd, std::size_t number, const Scenario& scenario, ConfigStore& config,
               StopSignal& stop);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Serves the client until one side ends the connection.
    Transcript Run();
    // Wakes a Run() blocked in the socket so that it ends soon. Thread-safe.
    void Interrupt();

private:
    using Clock = std::chrono::steady_clock;

    // Recording stops at these sizes so a flooding client costs bounded memory.
    static constexpr std::size_t kMaxRecordedBytes = 1 << 20;
    static constexpr std::size_t kMaxRecordedCommands = 65536;
    // A wait for input with a moment ahead looks at Stop() this often.
    static constexpr long long kPollSliceMs = 50;

    void Open();
    // Writes what is pending of the opening and plays the drop after it.
    void FinishOpening();
    // The opening's delayed request, then what was typed before it.
    void WriteFirstRequest();
    void ReadLoop();
    // Waits until the client has sent something, writing the output that has
    // a moment of its own when that comes; false once the connection is over.
    bool AwaitInput();
    std::optional<Clock::time_point> NextMoment() const;
    // Reads nothing; returns when the client has gone or Stop() cut in.
    void WaitForClientToGo();
    // Sends `unit` again and again (with `pause` after each) until that fails.
    void SendForever(const std::string& unit, std::chrono::milliseconds pause);
    // False when the byte ended the connection.
    bool Take(unsigned char byte);
    // Lets the console answer one typed byte and writes its reply.
    void Answer(char byte);
    // Writes what goes before the reply's `output` (the echo, after the
    // console's pause) and leaves the rest there; false when that failed.
    bool WriteBeginning(Console::Reply& reply);
    void RecordByte(std::string& record, char byte);
    void RecordCommand(std::string name);

    bool Flush();
    bool SendPaced(const std::string& bytes);
    bool SendAll(const char* data, std::size_t length);

    // Sets the timed notice's moment once the session's first prompt is out.
    void ArmTimedNotice();
    // The notice line, then `request`: what the console shows at that moment.
    bool WriteTimedNotice(const std::string& request);
    // Sleeps for `duration`, writing the timed notice if its moment comes
    // meanwhile; false when Stop() cut in or a write failed.
    bool Wait(std::chrono::milliseconds duration, const std::string& request);
    bool SleepUntil(Clock::time_point moment);

    void EndByRouter(bool reset);
    // A failed read or write: the client went away, or Stop() cut in.
    void EndByFailure();
    void CloseSocket(bool reset);

    const Scenario& m_scenario;
    ConfigStore& m_config;
    StopSignal& m_stop;
    Console m_console;
    TelnetDecoder m_decoder;
    OptionNegotiator m_negotiator;
    Transcript m_transcript;

    std::mutex m_socketMutex;  // guards m_fd against Interrupt()
    int m_fd;
    std::string m_pending;  // output not yet written
    std::size_t m_received = 0;
    // The opening's request still to come, and what was typed before it.
    std::optional<Clock::time_point> m_requestDue;
    std::string m_heldInput;
    // The timed notice's moment, once armed and until written.
    std::optional<Clock::time_point> m_noticeDue;
    bool m_noticeArmed = false;
    // What the console showed before the line it is answering.
    std::string m_requestOnScreen;
    bool m_over = false;
    bool m_outputEnded = false;  // the router has ended its side; it only reads
};

}  // namespace routersim

}  // namespace kestrel
