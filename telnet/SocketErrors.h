#pragma once

namespace kestrel {

// Error codes that the socket layer hands to its notifications and keeps as
// its last error. They are our own, stable across systems, and never shown to
// the user: the connection turns them into result codes. 0 means no error.
constexpr int SOCKERR_NONE = 0;
constexpr int SOCKERR_WOULD_BLOCK = 1;      // the operation goes on in the background
constexpr int SOCKERR_ADDR_NOT_AVAIL = 2;   // the address cannot be connected to
constexpr int SOCKERR_INVALID = 3;          // bad argument, or text that is no address
constexpr int SOCKERR_REFUSED = 4;          // nothing listens there
constexpr int SOCKERR_TIMED_OUT = 5;        // the connect got no answer in time
constexpr int SOCKERR_RESET = 6;            // the peer reset the connection
constexpr int SOCKERR_ABORTED = 7;          // the connection was aborted locally
constexpr int SOCKERR_NET_UNREACHABLE = 8;  // no route to the network
constexpr int SOCKERR_HOST_UNREACHABLE = 9;
constexpr int SOCKERR_NOT_CONNECTED = 10;
constexpr int SOCKERR_NOT_SOCKET = 11;      // no socket is open
constexpr int SOCKERR_SHUT_DOWN = 12;       // the connection can no longer send
constexpr int SOCKERR_NO_RESOURCES = 13;    // out of descriptors or buffers
constexpr int SOCKERR_IN_USE = 14;          // already connected or connecting
constexpr int SOCKERR_HOST_NOT_FOUND = 15;  // the host name has no address (or no answer)
constexpr int SOCKERR_ACCESS = 16;          // the connect was forbidden (a local firewall)
constexpr int SOCKERR_OTHER = 99;

}  // namespace kestrel
