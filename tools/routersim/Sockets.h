#pragma once

#include <cstddef>
#include <string>

namespace kestrel {

// The few socket operations the simulator needs, one implementation per
// system (Sockets.cpp for POSIX, win32/Sockets.cpp for Winsock), so that the
// simulator can serve a Kestrel built for either. Sockets are named by int.
namespace routersim::sockets {

constexpr int INVALID = -1;

enum class AcceptResult { Accepted, Transient, OutOfResources, Woken, Failed };

// Binds and listens on an IPv4 address and port (SO_REUSEADDR; port 0 picks
// a free one). INVALID with the reason in *error.
int Listen(const std::string& address, int port, int* boundPort, std::string* error);
// Blocks until a client connects or WakeAcceptor is called.
AcceptResult Accept(int listener, int* accepted);
// Makes an Accept that blocks, and every later one, return Woken.
void WakeAcceptor(int listener);
void CloseListener(int listener);

// Small pieces leave as they are written.
void SetNoDelay(int socket);
// What is written from now on is held and leaves with the close, so that the
// client finds the end of the stream right behind the last text (where the
// system allows it; elsewhere nothing changes).
void HoldOutputUntilClose(int socket);
bool CanHoldOutputUntilClose();
// The byte count, 0 when the client closed, below 0 on a reset or error.
long Receive(int socket, char* buffer, std::size_t size);
long Send(int socket, const char* data, std::size_t length);
// Waits up to timeoutMs for something to read (or the end of the stream):
// true when a Receive would not block.
bool WaitForInput(int socket, int timeoutMs);
// Waits up to timeoutMs for the client to close or reset, reading nothing:
// true once it has gone.
bool WaitForHangUp(int socket, int timeoutMs);
// Ends the sending direction only: the client sees the close, and what it
// still sends can be read.
void ShutdownOutput(int socket);
// Ends both directions, waking a Receive blocked on another thread.
void Interrupt(int socket);
// reset: an abortive close the client sees as a reset. Otherwise the FIN
// goes first and what the client still sent is taken, so that unread input
// does not turn the close into a reset.
void Close(int socket, bool reset);

}  // namespace routersim::sockets

}  // namespace kestrel
