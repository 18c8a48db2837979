#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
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
    // Recording stops at these sizes so a flooding client costs bounded memory.
    static constexpr std::size_t kMaxRecordedBytes = 1 << 20;
    static constexpr std::size_t kMaxRecordedCommands = 65536;

    void Open();
    void ReadLoop();
    // Reads nothing; returns when the client has gone or Stop() cut in.
    void WaitForClientToGo();
    // Sends `unit` again and again (with `pause` after each) until that fails.
    void SendForever(const std::string& unit, std::chrono::milliseconds pause);
    // False when the byte ended the connection.
    bool Take(unsigned char byte);
    void TakeData(char byte);
    void RecordByte(std::string& record, char byte);
    void RecordCommand(std::string name);

    bool Flush();
    bool SendPaced(const std::string& bytes);
    bool SendAll(const char* data, std::size_t length);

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
    bool m_over = false;
    bool m_outputEnded = false;  // the router has ended its side; it only reads
};

}  // namespace routersim

}  // namespace kestrel
