#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "Bytes.h"
#include "PeerSocket.h"
#include "RecordingOwner.h"
#include "ScriptedPeer.h"
#include "SpySocket.h"
#include "TestAddress.h"

namespace kestrel {

// The Telnet connection over real TCP on loopback, against scripted peers
// that play the router. The cases that hold on every system are in
// TelnetConnectionTest.cpp; each system's folder adds its own.
class TelnetConnectionTest : public ::testing::Test {
public:
    void SetUp() override;
    void TearDown() override;

    void DeleteSocket();
    // A peer on TestLoopbackAddress(n), port 23, running the script.
    ScriptedPeer& Listen(ScriptedPeer::Script script, int n = 0);
    int Start();  // tag 3, to port 23 of address
    void StartAndConnect();
    // A listener whose queue is full answers no further SYN: a connect to it
    // neither completes nor fails until it times out.
    void FillListenQueue();

    const std::string address = TestLoopbackAddress(0);
    std::vector<std::unique_ptr<ScriptedPeer>> peers;
    RecordingOwner owner;
    SpySocket* socket = new SpySocket;

private:
    PeerSocket m_filler;
};

// IAC DO SUPPRESS GO AHEAD, the connection's opening request.
inline const std::string kOpening = Bytes({255, 253, 3});

bool Is(const Notice& n, UINT message, WPARAM wParam, LPARAM lParam);

// 8-bit console text as the router prints it: Shift_JIS with CR LF.
std::string ShiftJisLines(std::size_t length);

// The error this system's socket gives the close notification when the
// peer resets the connection (each system's connection test defines it).
int ResetCloseError();

}  // namespace kestrel
