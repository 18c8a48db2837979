/*
 * Puts socket calls, blocking name lookups and event notifications behind plain functions and one
 * window object, translating Winsock's error numbers into SOCKERR_ codes on the way out. The free
 * functions keep no state between calls except Startup's remembered result, and Startup must have
 * succeeded before the others can work. Notifications take their own path: Select ties a socket to
 * a CEventWindow, the owning thread dispatches the native message, and the window procedure finds
 * the object through the window's user data and calls its sink.
 */
#include "Winsock.h"

// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <mstcpip.h>
#include <windows.h>
// clang-format on

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "SocketErrors.h"

namespace kestrel {

namespace Winsock {

namespace {

// Serves both failed calls and the error half of a notification, so a caller sees the same code
// whichever way a failure arrives. Several Winsock numbers share one code, so the original number
// cannot be recovered from the result.
int MapError(int wsaError) {
    switch (wsaError) {
        case 0:
            return SOCKERR_NONE;
        case WSAEWOULDBLOCK:
        case WSAEINPROGRESS:
        case WSAEALREADY:
            return SOCKERR_WOULD_BLOCK;
        case WSAEADDRNOTAVAIL:
            return SOCKERR_ADDR_NOT_AVAIL;
        case WSAEINVAL:
        case WSAEAFNOSUPPORT:
        case WSAEFAULT:
            return SOCKERR_INVALID;
        case WSAECONNREFUSED:
            return SOCKERR_REFUSED;
        case WSAETIMEDOUT:
            return SOCKERR_TIMED_OUT;
        case WSAECONNRESET:
        case WSAENETRESET:
            return SOCKERR_RESET;
        case WSAECONNABORTED:
            return SOCKERR_ABORTED;
        case WSAENETUNREACH:
        case WSAENETDOWN:
            return SOCKERR_NET_UNREACHABLE;
        case WSAEHOSTUNREACH:
        case WSAEHOSTDOWN:
            return SOCKERR_HOST_UNREACHABLE;
        case WSAENOTCONN:
            return SOCKERR_NOT_CONNECTED;
        case WSAENOTSOCK:
        // A call made before Startup has succeeded ends here too.
        case WSANOTINITIALISED:
            return SOCKERR_NOT_SOCKET;
        case WSAESHUTDOWN:
            return SOCKERR_SHUT_DOWN;
        case WSAEMFILE:
        case WSAENOBUFS:
            return SOCKERR_NO_RESOURCES;
        case WSAEISCONN:
            return SOCKERR_IN_USE;
        case WSAEACCES:
            return SOCKERR_ACCESS;
        case WSAHOST_NOT_FOUND:
        case WSANO_DATA:
            return SOCKERR_HOST_NOT_FOUND;
        // An unlisted number still comes back as a failure, not as SOCKERR_NONE.
        default:
            return SOCKERR_OTHER;
    }
}

// Call it straight after the failing call: Winsock keeps one last error per thread, and another
// Winsock call may overwrite it.
int LastError() {
    return MapError(::WSAGetLastError());
}

}  // namespace

bool Startup() {
    // The static's initialiser runs once, even with several threads calling. A failure is
    // remembered as well, so later calls return false without trying again.
    static bool started = [] {
        WSADATA data;
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

Handle OpenStream(int* error) {
    // Without WSA_FLAG_NO_HANDLE_INHERIT a child process could inherit the socket and keep the
    // connection open after Close.
    const SOCKET s = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                  WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET) {
        *error = LastError();
        return INVALID;
    }
    // Each of our writes is a whole line or a whole answer: none waits for
    // the acknowledgement of the one before it. Nagle would hold a line sent
    // right after a negotiation answer until the router acknowledges the
    // answer, which a router that delays its acknowledgements does 40 ms later.
    const BOOL on = TRUE;
    (void)::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    *error = SOCKERR_NONE;
    return static_cast<Handle>(s);
}

void Close(Handle socket) {
    // INVALID is accepted and ignored, so the result of a failed OpenStream may be passed in.
    if (socket != INVALID) {
        ::closesocket(static_cast<SOCKET>(socket));
    }
}

// On a failed lookup *addresses keeps its old contents; it is cleared only once there is a list to
// copy.
bool LookUp(const char* name, std::vector<std::uint32_t>* addresses) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // With a socket type given, the resolver does not list each address again for every type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(name, nullptr, &hints, &found) != 0 || found == nullptr) {
        return false;
    }
    addresses->clear();
    for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
        const std::uint32_t address =
            ::ntohl(reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr.s_addr);
        // A linear search instead of sorting keeps the resolver's order, which sets the order of
        // preference.
        if (std::find(addresses->begin(), addresses->end(), address) == addresses->end()) {
            addresses->push_back(address);
        }
    }
    ::freeaddrinfo(found);
    return !addresses->empty();
}

bool HasIpv6Address(const char* name) {
    addrinfo hints{};
    hints.ai_family = AF_INET6;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(name, nullptr, &hints, &found) != 0 || found == nullptr) {
        return false;
    }
    ::freeaddrinfo(found);
    return true;
}

// On a non-blocking socket the usual result is SOCKERR_WOULD_BLOCK, and the outcome follows as an
// FD_CONNECT notification. The port must lie in 0 to 65535, as the cast keeps only the low 16
// bits.
int Connect(Handle socket, std::uint32_t address, int port) {
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = ::htons(static_cast<u_short>(port));
    peer.sin_addr.s_addr = ::htonl(address);
    if (::connect(static_cast<SOCKET>(socket), reinterpret_cast<const sockaddr*>(&peer),
                  sizeof peer) == 0) {
        return SOCKERR_NONE;
    }
    return LastError();
}

void AcknowledgeEverySegment(Handle socket) {
    TCP_ACK_FREQUENCY_PARAMETERS every{1};
    DWORD returned = 0;
    (void)::WSAIoctl(static_cast<SOCKET>(socket), SIO_TCP_SET_ACK_FREQUENCY, &every, sizeof every,
                     nullptr, 0, &returned, nullptr, nullptr);
}

// A non-blocking socket may take fewer bytes than length; the caller has to send the rest. With
// SOCKERR_WOULD_BLOCK nothing was taken.
int Send(Handle socket, const void* data, int length, int flags, int* error) {
    const int sent =
        ::send(static_cast<SOCKET>(socket), static_cast<const char*>(data), length, flags);
    *error = sent == SOCKET_ERROR ? LastError() : SOCKERR_NONE;
    return sent == SOCKET_ERROR ? -1 : sent;
}

// For a size above zero, a result of 0 with SOCKERR_NONE means the peer has closed its side in
// order; an empty but open non-blocking socket gives -1 with SOCKERR_WOULD_BLOCK.
int Receive(Handle socket, void* buffer, int size, int flags, int* error) {
    const int got = ::recv(static_cast<SOCKET>(socket), static_cast<char*>(buffer), size, flags);
    *error = got == SOCKET_ERROR ? LastError() : SOCKERR_NONE;
    return got == SOCKET_ERROR ? -1 : got;
}

long Readable(Handle socket) {
    u_long count = 0;
    // A failed query also counts as 0, so 0 does not prove that the socket is still usable.
    if (::ioctlsocket(static_cast<SOCKET>(socket), FIONREAD, &count) != 0) {
        return 0;
    }
    return static_cast<long>(count);
}

// The window class of the event windows, registered once per process.
struct EventWindowClass {
    static constexpr const wchar_t* NAME = L"KestrelSocketWindow";

    static bool Register() {
        static const bool registered = [] {
            WNDCLASSEXW windowClass{};
            windowClass.cbSize = sizeof windowClass;
            windowClass.lpfnWndProc = &WindowProc;
            windowClass.hInstance = ::GetModuleHandleW(nullptr);
            windowClass.lpszClassName = NAME;
            return ::RegisterClassExW(&windowClass) != 0;
        }();
        return registered;
    }

    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        // The user data is null while the window is being created and again once the destructor
        // has cleared it; messages arriving then fall through to DefWindowProcW.
        auto* self = reinterpret_cast<CEventWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
        if (self != nullptr && message == CEventWindow::SOCKET_MESSAGE) {
            // lParam carries the event in its low word and the error in its high word: 0x27460020
            // is FD_CLOSE (32) with WSAECONNRESET (10054), which the sink gets as 32 and
            // SOCKERR_RESET.
            self->m_sink.OnSocketEvent(WSAGETSELECTEVENT(lParam),
                                       MapError(WSAGETSELECTERROR(lParam)));
            return 0;
        }
        if (self != nullptr && message == CEventWindow::RECHECK_MESSAGE) {
            // Cleared before the call, so that OnRecheck can itself request another recheck;
            // cleared afterwards, that request would be swallowed.
            self->m_bRecheckQueued = false;
            self->m_sink.OnRecheck();
            return 0;
        }
        return ::DefWindowProcW(window, message, wParam, lParam);
    }
};

// Any failure leaves m_window null, which IsValid reports. The window belongs to the constructing
// thread, and only that thread's queue delivers its messages.
CEventWindow::CEventWindow(IEventSink& sink) : m_sink(sink) {
    if (!EventWindowClass::Register()) {
        return;
    }
    HWND window = ::CreateWindowExW(0, EventWindowClass::NAME, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                    nullptr, ::GetModuleHandleW(nullptr), nullptr);
    if (window != nullptr) {
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        m_window = window;
    }
}

CEventWindow::~CEventWindow() {
    if (m_window == nullptr) {
        return;
    }
    // The user data goes first, so that messages the window still receives while it is purged and
    // destroyed no longer reach the sink. Purge needs a live window and so comes before
    // DestroyWindow, which must run on the thread that made the window.
    HWND window = static_cast<HWND>(m_window);
    ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    Purge();
    ::DestroyWindow(window);
}

// A new call for the same socket replaces the previous selection. With report true the mask is 16
// + 1 + 2 + 32 = 51. Stopping the reports leaves messages already posted in the queue, which Purge
// removes, and the socket stays non-blocking.
bool CEventWindow::Select(Handle socket, bool report) {
    const long events = report ? (FD_CONNECT | FD_READ | FD_WRITE | FD_CLOSE) : 0;
    return ::WSAAsyncSelect(static_cast<SOCKET>(socket), static_cast<HWND>(m_window),
                            report ? SOCKET_MESSAGE : 0, events) == 0;
}

// At most one recheck is queued at a time. The flag takes the result of the post, so after a
// failed post the next request tries again.
void CEventWindow::RequestRecheck() {
    if (m_window != nullptr && !m_bRecheckQueued) {
        m_bRecheckQueued =
            ::PostMessageW(static_cast<HWND>(m_window), RECHECK_MESSAGE, 0, 0) != FALSE;
    }
}

void CEventWindow::Purge() {
    ::MSG msg;
    HWND window = static_cast<HWND>(m_window);
    // The filter is a range, so the two message numbers must stay adjacent with SOCKET_MESSAGE the
    // lower one.
    while (::PeekMessageW(&msg, window, SOCKET_MESSAGE, RECHECK_MESSAGE, PM_REMOVE)) {
    }
    // A queued recheck was removed with the rest; were the flag left set, RequestRecheck would
    // never post again.
    m_bRecheckQueued = false;
}

}  // namespace Winsock

}  // namespace kestrel
