// The simulator's sockets on Winsock, for the simulator built for Windows
// (the tests of the Windows build run it in process under Wine).
#include "routersim/Sockets.h"

// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
// clang-format on

#include <map>
#include <mutex>

namespace kestrel {

namespace routersim::sockets {

namespace {

// Sockets travel as int through the shared interface; Winsock wants them back at the full width of
// a handle.
SOCKET Native(int socket) {
    return static_cast<SOCKET>(socket);
}

std::string SystemError(const std::string& what) {
    return what + ": Winsock error " + std::to_string(::WSAGetLastError());
}

// The static's initialiser runs once, even with several threads calling, and its result is kept: a
// failed start is not tried again.
bool StartWinsock() {
    static const bool started = [] {
        WSADATA data;
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

// accept() on Winsock cannot be woken by a shutdown of the listener, so a
// listener waits on two events: a client to accept, and being woken.
struct ListenerEvents {
    // Set by Winsock when a client waits; Accept resets it.
    WSAEVENT acceptable;
    // Manual-reset and never reset here, so once it is set, later Accept calls on this listener
    // return Woken too.
    HANDLE woken;
};

std::mutex g_listenersMutex;
// Holds a listener's events from a successful Listen until CloseListener, keyed by the int that
// Listen returned.
std::map<int, ListenerEvents> g_listeners;

// Copies the handles out so that Accept can wait without the mutex; holding it during the wait
// would block WakeAcceptor.
bool EventsOf(int listener, ListenerEvents* events) {
    std::lock_guard lock(g_listenersMutex);
    auto it = g_listeners.find(listener);
    if (it == g_listeners.end()) {
        return false;
    }
    *events = it->second;
    return true;
}

}  // namespace

int Listen(const std::string& address, int port, int* boundPort, std::string* error) {
    if (!StartWinsock()) {
        *error = "Winsock is not available";
        return INVALID;
    }
    sockaddr_in socketAddress{};
    socketAddress.sin_family = AF_INET;
    if (port < 0 || port > 65535 ||
        ::inet_pton(AF_INET, address.c_str(), &socketAddress.sin_addr) != 1) {
        *error = "not an IPv4 address and port: " + address + ":" + std::to_string(port);
        return INVALID;
    }
    socketAddress.sin_port = ::htons(static_cast<u_short>(port));
    const SOCKET fd = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (fd == INVALID_SOCKET) {
        *error = SystemError("socket");
        return INVALID;
    }
    const BOOL on = TRUE;
    (void)::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on), sizeof on);
    int length = sizeof socketAddress;
    ListenerEvents events{::WSACreateEvent(), ::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    // The calls run in order and stop at the first failure. The error text is built before the
    // clean-up calls, which could change the last error. WSAEventSelect also makes the listener
    // non-blocking.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&socketAddress), sizeof socketAddress) != 0 ||
        ::listen(fd, 64) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&socketAddress), &length) != 0 ||
        ::WSAEventSelect(fd, events.acceptable, FD_ACCEPT) != 0) {
        *error = SystemError("cannot listen on " + address + ":" + std::to_string(port));
        ::closesocket(fd);
        ::WSACloseEvent(events.acceptable);
        ::CloseHandle(events.woken);
        return INVALID;
    }
    *boundPort = ::ntohs(socketAddress.sin_port);
    const int listener = static_cast<int>(fd);
    std::lock_guard lock(g_listenersMutex);
    g_listeners[listener] = events;
    return listener;
}

AcceptResult Accept(int listener, int* accepted) {
    ListenerEvents events{};
    if (!EventsOf(listener, &events)) {
        return AcceptResult::Failed;
    }
    // When both events are set the wait reports the lower index, so being woken wins over a
    // waiting client.
    const HANDLE handles[] = {events.woken, events.acceptable};
    const DWORD which = ::WaitForMultipleObjects(2, handles, FALSE, INFINITE);
    if (which == WAIT_OBJECT_0) {
        return AcceptResult::Woken;
    }
    if (which != WAIT_OBJECT_0 + 1) {
        return AcceptResult::Failed;
    }
    ::WSAResetEvent(events.acceptable);
    // The event is reset before accept(), not after: accept() re-arms FD_ACCEPT and sets the event
    // again if another client waits, and a later reset would lose that signal.
    const SOCKET fd = ::accept(Native(listener), nullptr, nullptr);
    if (fd == INVALID_SOCKET) {
        const int error = ::WSAGetLastError();
        // The listener is non-blocking, so a client that left between the event and accept() can
        // show up as WSAEWOULDBLOCK instead of stalling the call.
        if (error == WSAEWOULDBLOCK || error == WSAECONNRESET || error == WSAEINTR) {
            return AcceptResult::Transient;
        }
        return error == WSAEMFILE || error == WSAENOBUFS ? AcceptResult::OutOfResources
                                                         : AcceptResult::Failed;
    }
    // An accepted socket inherits the listener's event selection; the
    // connection reads and writes blocking.
    ::WSAEventSelect(fd, nullptr, 0);
    // This has to follow the cancelled selection: ioctlsocket() refuses to restore blocking mode
    // while one is active.
    u_long blocking = 0;
    ::ioctlsocket(fd, FIONBIO, &blocking);
    *accepted = static_cast<int>(fd);
    return AcceptResult::Accepted;
}

// Works even before Accept starts waiting, since the event stays set. Does nothing for an unknown
// listener.
void WakeAcceptor(int listener) {
    ListenerEvents events{};
    if (EventsOf(listener, &events)) {
        ::SetEvent(events.woken);
    }
}

void CloseListener(int listener) {
    ListenerEvents events{};
    if (EventsOf(listener, &events)) {
        ::WSACloseEvent(events.acceptable);
        ::CloseHandle(events.woken);
        std::lock_guard lock(g_listenersMutex);
        g_listeners.erase(listener);
    }
    ::closesocket(Native(listener));
}

void SetNoDelay(int socket) {
    const BOOL on = TRUE;
    (void)::setsockopt(Native(socket), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on),
                       sizeof on);
}

void ShutdownOutput(int socket) {
    (void)::shutdown(Native(socket), SD_SEND);
}

// Winsock has no way to send the last bytes and the FIN together.
void HoldOutputUntilClose(int) {}

bool CanHoldOutputUntilClose() {
    return false;
}

long Receive(int socket, char* buffer, std::size_t size) {
    const int count = ::recv(Native(socket), buffer, static_cast<int>(size), 0);
    return count == SOCKET_ERROR ? -1 : count;
}

long Send(int socket, const char* data, std::size_t length) {
    const int sent = ::send(Native(socket), data, static_cast<int>(length), 0);
    return sent == SOCKET_ERROR ? -1 : sent;
}

// WSAPoll tells a close or a reset as POLLHUP or POLLERR without reading, even
// while unread input waits.
bool WaitForInput(int socket, int timeoutMs) {
    WSAPOLLFD watch{};
    watch.fd = Native(socket);
    watch.events = POLLRDNORM;
    // A hang-up or error also counts as input, so a Receive that follows may return 0 or -1.
    return ::WSAPoll(&watch, 1, timeoutMs) > 0;
}

// With timeoutMs 100 and unread input, the poll answers at once and the sleep takes the 100 ms; a
// hang-up during the sleep is left for the next call to find.
bool WaitForHangUp(int socket, int timeoutMs) {
    WSAPOLLFD watch{};
    watch.fd = Native(socket);
    watch.events = POLLRDNORM;
    if (::WSAPoll(&watch, 1, timeoutMs) <= 0) {
        return false;
    }
    if ((watch.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
        return true;
    }
    // Input waits unread; without a pause the poll would answer at once.
    ::Sleep(static_cast<DWORD>(timeoutMs));
    return false;
}

void Interrupt(int socket) {
    (void)::shutdown(Native(socket), SD_BOTH);
}

void Close(int socket, bool reset) {
    const SOCKET fd = Native(socket);
    if (reset) {
        // Linger with a zero timeout: closesocket() resets the connection and drops unsent data.
        const linger abort{1, 0};
        (void)::setsockopt(fd, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abort),
                           sizeof abort);
    } else {
        (void)::shutdown(fd, SD_SEND);
        // Winsock's recv() has no per-call flag for not waiting, so the whole socket turns
        // non-blocking before the drain.
        u_long nonBlocking = 1;
        ::ioctlsocket(fd, FIONBIO, &nonBlocking);
        char sink[4096];
        // Stops after 16 reads (65536 bytes at most), at the end of input or on an error; input
        // left unread could turn the close into a reset.
        for (int i = 0; i < 16 && ::recv(fd, sink, sizeof sink, 0) > 0; ++i) {
        }
    }
    (void)::closesocket(fd);
}

}  // namespace routersim::sockets

}  // namespace kestrel
