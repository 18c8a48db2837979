#pragma once

#include <string>
#include <string_view>

namespace kestrel {

// Where this program's connections go: straight to the router over TCP, or
// through a command that carries the Telnet bytes on its standard input and
// output (an OpenSSH ProxyCommand, such as "ssh -W %h:%p jump"). The
// command's text is a template: %h is replaced by the router's address, %p
// by the console's port and %% by a single %, as OpenSSH does.
//
// The choice is the program's, made once at its start by the front end that
// offers it, and every socket's connect follows it (posix/CAsyncSocket.cpp).
class CProxyCommand {
public:
    // Empty text: connections go straight to the router.
    static void SetForProcess(std::string commandTemplate);
    static const CProxyCommand& ForProcess();

    // False, with the reason, for a template with a % that is none of the
    // three above.
    static bool CheckTemplate(std::string_view commandTemplate, std::string& error);

    bool IsSet() const { return !m_strTemplate.empty(); }
    // The command for one router; the only form of it shown in messages.
    std::string Expand(std::string_view host, int port) const;

    // The last line the most recent proxy wrote on its standard error, told
    // when it has ended (empty when it wrote none).
    static void SetLastErrorLine(std::string line);
    static const std::string& LastErrorLine();

private:
    std::string m_strTemplate;
};

}  // namespace kestrel
