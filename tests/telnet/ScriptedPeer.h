#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "PeerSocket.h"

namespace kestrel {

// A router stand-in for the transport tests: a plain blocking TCP listener on
// its own thread that accepts one connection and runs a script against it,
// sending exact bytes and recording every byte it reads. Every blocking step
// gives up after a generous deadline, so a broken client fails a test
// instead of hanging it.
class ScriptedPeer {
public:
    using Script = std::function<void(ScriptedPeer&)>;

    // Listens at once; port 0 picks a free port (see Port()).
    explicit ScriptedPeer(const std::string& address, int port = 23, int backlog = 4);
    ~ScriptedPeer();
    ScriptedPeer(const ScriptedPeer&) = delete;
    ScriptedPeer& operator=(const ScriptedPeer&) = delete;

    int Port() const { return m_nPort; }

    // Test side.
    void Run(Script script);  // accept one connection, then run the script
    void Signal();            // lets the script go past one WaitForSignal
    bool WaitUntilFinished(int timeoutMs = 10000);
    bool Finished() const;
    std::string Received() const;
    std::string Failure() const;  // why the script stopped early; empty if it did not

    // Script side (the peer's thread).
    void Send(const std::string& bytes);  // errors are ignored: the client may be gone
    std::string Read(std::size_t count);  // exactly count bytes
    void ReadToEnd();                     // until the client closes
    // What comes until the client has sent nothing for quietMs (or closes).
    std::string ReadUntilQuiet(int quietMs);
    void WaitForSignal();
    void Close();  // orderly close (FIN)
    void Reset();  // abortive close (RST)

private:
    void Main(const Script& script);
    void AcceptOne();
    void WaitReadable(const PeerSocket& socket);
    void Record(const char* bytes, std::ptrdiff_t count);
    void Finish(const std::string& failure);

    PeerSocket m_listener;
    PeerSocket m_connection;
    int m_nPort = 0;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::string m_received;
    std::string m_failure;
    int m_nSignals = 0;
    bool m_bFinished = false;
    bool m_bStopping = false;
};

}  // namespace kestrel
