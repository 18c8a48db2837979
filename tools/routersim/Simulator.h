#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "routersim/ConfigStore.h"
#include "routersim/RouterState.h"
#include "routersim/Scenario.h"
#include "routersim/StopSignal.h"
#include "routersim/Transcript.h"

namespace kestrel {

namespace routersim {

class Connection;

// A router's Telnet console on a TCP port, in process, for tests and the demo.
//
//   routersim::Scenario scenario;            // defaults: a well-behaved console
//   scenario.rejectedCommands = {"save"};    // plus the faults a test needs
//   routersim::Simulator router(scenario);
//   ASSERT_TRUE(router.Start(TestLoopbackAddress()));   // port 23
//   ... run the client ...
//   ASSERT_TRUE(router.WaitForFinishedConnections(1, std::chrono::seconds(5)));
//   routersim::Transcript t = router.Transcripts().at(0);
//   EXPECT_EQ(t.lines, (std::vector<std::string>{"demo-login", "kxdummy"}));
//   EXPECT_EQ(t.input, "demo-login\rkxdummy\r");
//
// On connect the console offers WILL ECHO, WILL SGA, DO TTYPE and DO NAWS,
// prints a greeting line and "Password:". The right login password gives
// CR LF, a message line and the prompt, hostname + "> "; a wrong one gives a
// message and "Password:" again, and the third wrong one closes. Typed lines
// (ended by CR, LF, CR LF or CR NUL) are echoed with CR LF, passwords not.
// Commands: "administrator" (asks "Password:", then the prompt ends in "# "),
// "console info on|off", "httpd service on|off", "upnp use on|off"
// (administrator mode only), "save", "show config" (two pages with the
// pager's marker between them; a space continues), "exit" (closes), and an
// empty line (just the prompt). Anything else, "kxdummy" included, gives the
// error marker, a message line and the prompt. The markers are "Error:" and
// "---more---", or their Japanese forms in Shift_JIS or EUC-JP.
//
// The running and saved state belong to the simulator and carry over from
// one connection to the next; it starts with everything on.
//
// Each connection is served on its own thread; any number may run at once
// or one after another. All members are thread-safe.
class Simulator {
public:
    explicit Simulator(Scenario scenario);
    ~Simulator();  // Stop()
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // Binds the IPv4 address and port (SO_REUSEADDR; port 0 picks a free
    // one), listens and serves on a thread of its own. False, with
    // StartError() telling why, when that fails or the simulator already ran.
    bool Start(const std::string& address, int port = 23);
    // Closes the listener and every connection, waits for all threads and
    // returns promptly, also in the middle of a slow reply. Idempotent.
    void Stop();

    int Port() const;  // the bound port, after Start()
    std::string StartError() const;

    // Blocks until at least `count` connections have ended, or the timeout
    // has passed; true when they have.
    bool WaitForFinishedConnections(std::size_t count, std::chrono::milliseconds timeout);
    // The transcripts of the ended connections, in the order they ended.
    std::vector<Transcript> Transcripts() const;
    // Connections accepted so far, ended or not.
    std::size_t ConnectionCount() const;

    RouterState Running() const;
    RouterState Saved() const;

    // Whether a console that closes right after its last text makes the
    // client find the end of the stream together with that text (the
    // system can send both in one segment), so a test can rely on it.
    static bool SendsTheCloseWithTheLastText();

private:
    struct Worker {
        std::unique_ptr<Connection> connection;
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };

    bool Listen(const std::string& address, int port);
    void AcceptLoop();
    void Serve(int fd);
    void Finished(Transcript transcript);
    void AppendToFile(const Transcript& transcript);
    // Joins the threads of ended connections; the rest keep running.
    void ReapFinished();

    const Scenario m_scenario;
    ConfigStore m_config;
    StopSignal m_stop;

    mutable std::mutex m_mutex;
    std::condition_variable m_finishedChanged;
    int m_listenFd = -1;
    int m_port = 0;
    bool m_started = false;
    bool m_stopped = false;
    std::string m_startError;
    std::size_t m_accepted = 0;
    std::list<Worker> m_workers;
    std::vector<Transcript> m_finished;
    std::thread m_acceptor;

    std::mutex m_fileMutex;
};

}  // namespace routersim

}  // namespace kestrel
