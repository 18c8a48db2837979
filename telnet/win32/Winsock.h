#pragma once

#include <cstdint>
#include <vector>

namespace kestrel {

// The Winsock 2 calls the socket uses, behind names of our own. Kept free of
// <winsock2.h> and <windows.h>, whose HWND and message names would clash
// with the message loop's. Every error comes back as a code of
// SocketErrors.h.
namespace Winsock {

using Handle = std::uintptr_t;
constexpr Handle INVALID = ~static_cast<Handle>(0);

// Told by an event window about what Winsock reports for its socket; runs
// when the thread's native queue is dispatched.
class IEventSink {
public:
    virtual ~IEventSink() = default;
    // event is one FD_ bit (the same values as CSocketWindow's), error a
    // code of SocketErrors.h.
    virtual void OnSocketEvent(int event, int error) = 0;
    // The answer to RequestRecheck.
    virtual void OnRecheck() = 0;
};

// Starts Winsock 2.2 once per process; false when it is not available.
bool Startup();

// A TCP socket for IPv4 that sends each write at once (no Nagle delay), or
// INVALID with *error set.
Handle OpenStream(int* error);
void Close(Handle socket);

// Every IPv4 address of a host name, in the resolver's order, each once, in
// host byte order (blocking); false when there is none.
bool LookUp(const char* name, std::vector<std::uint32_t>* addresses);
// Whether a host name has an IPv6 address (blocking); asked of a name that
// has no IPv4 one, to tell the user why it cannot be reached.
bool HasIpv6Address(const char* name);

// Starts a connect to an address in host byte order; SOCKERR_WOULD_BLOCK
// when it goes on in the background.
int Connect(Handle socket, std::uint32_t address, int port);
// Asks the system to acknowledge every segment at once instead of delaying
// acknowledgements (Windows 10 and later); older systems and Wine refuse,
// which changes nothing else.
void AcknowledgeEverySegment(Handle socket);
// The byte count, or -1 with *error set.
int Send(Handle socket, const void* data, int length, int flags, int* error);
int Receive(Handle socket, void* buffer, int size, int flags, int* error);
// Bytes that can be read now without blocking.
long Readable(Handle socket);

// A hidden message-only window that receives the socket's notifications
// (WSAAsyncSelect) on the thread that made it.
class CEventWindow {
public:
    explicit CEventWindow(IEventSink& sink);
    // Destroys the window and drops every message still queued for it.
    ~CEventWindow();
    CEventWindow(const CEventWindow&) = delete;
    CEventWindow& operator=(const CEventWindow&) = delete;

    bool IsValid() const { return m_window != nullptr; }
    // The socket becomes non-blocking and reports connect, read, write and
    // close; 0 stops the reports.
    bool Select(Handle socket, bool report);
    // Asks for OnRecheck once the native messages queued now have gone.
    void RequestRecheck();
    // Drops the notifications queued for the window so far.
    void Purge();

    static constexpr unsigned SOCKET_MESSAGE = 0x8000 + 0x200;  // WM_APP + 0x200
    static constexpr unsigned RECHECK_MESSAGE = 0x8000 + 0x201;

private:
    void* m_window = nullptr;
    bool m_bRecheckQueued = false;
    IEventSink& m_sink;

    friend struct EventWindowClass;
};

}  // namespace Winsock

}  // namespace kestrel
