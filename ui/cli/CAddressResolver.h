#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kestrel {

// The address kestrel-cli gives the dialog for the text of --address (or of
// an inventory row). The dialog's field takes an IPv4 address, and the
// window keeps it that way; on the command line a router may also be named
// by a host name, as administrators of many routers name them in DNS or
// /etc/hosts. Such a name is looked up here, before the dialog runs, and
// the dialog is given the dotted address found, so its own check and the
// connect see four numbers.
//
// What is looked up is what the connect would look up: text of
// dot-separated labels of letters, digits and hyphens that is not four
// decimal numbers. Everything else (four numbers, and forms neither an
// address nor a name, such as "192.168.1" or "::1") goes to the dialog as
// written, for its check and the connect's rules to judge.
class CAddressResolver {
public:
    struct Resolved {
        // What the dialog is given: the text as written, or the address
        // found for a name; empty when a name was not found.
        std::string address;
        // Every address found for a name, the first one first (the one
        // `address` starts as); empty when nothing was looked up or found.
        // A router whose connect fails without anything reaching it is
        // tried at the next one.
        std::vector<std::string> addresses;
        // The name as written when one was looked up; empty otherwise.
        std::string host;
        // How long the lookup took, on the message loop's clock; 0 when
        // nothing was looked up. The connect that follows has only what is
        // left of the one limit for the name and the connect.
        std::int64_t lookupMs = 0;
        // Not found, as the name has only IPv6 addresses, which the
        // dialog's field and the connect do not take.
        bool onlyIpv6 = false;
        bool LookedUp() const { return !host.empty(); }
        bool Found() const { return !address.empty(); }
    };

    // The lookup is given up after this long, the limit the connect itself
    // has. The calling thread runs its message loop meanwhile; the lookup's
    // own thread takes no signals, so a signal reaches this thread at once.
    static constexpr int kLookupLimitMs = 20000;

    static bool IsHostName(const std::string& text);
    static Resolved Resolve(const std::string& text);
};

}  // namespace kestrel
