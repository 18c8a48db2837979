#pragma once

namespace kestrel {

// Outcome of every transport and session operation. Zero is success; every
// other value names one failure. Codes are only ever compared for equality
// and never carry an operating-system error number.
constexpr int RC_OK = 0;
constexpr int RC_ROUTER_ERROR = 318;
constexpr int RC_BAD_ADDRESS = 32801;
constexpr int RC_GENERAL_ERROR = 32894;
constexpr int RC_CONNECT_FAILED = 33041;
constexpr int RC_SOCKET_ERROR = 33055;
constexpr int RC_SEND_FAILED = 33057;
constexpr int RC_RECEIVE_FAILED = 33058;
constexpr int RC_CONNECTION_CLOSED = 33071;
constexpr int RC_TIMEOUT = 33073;
constexpr int RC_LOGIN_REJECTED = 33074;
constexpr int RC_ADMIN_REJECTED = 33075;
constexpr int RC_ADMIN_BUSY = 33076;

}  // namespace kestrel
