// kestrel-cli: runs the Kestrel dialog without a screen, for the router and
// the choices its command line gives (CCommandLine.cpp) and the passwords it
// reads; the dialog's own checks, steps and messages do the rest.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <string>

#include "CliMain.h"

#include "CAddressAttempts.h"
#include "CAddressResolver.h"
#include "CBatchMode.h"
#include "CCommandLine.h"
#include "CHeadlessExecution.h"
#include "CJsonReport.h"
#include "CPasswordFile.h"
#include "CProxyCommand.h"
#include "CRunReporter.h"
#include "CSecretText.h"
#include "CTerminalPrompt.h"
#include "CoreDumps.h"
#include "ExitStatus.h"
#include "OutcomeTable.h"
#include "ResultCodes.h"

namespace kestrel {

namespace {

constexpr const char* kProgram = "kestrel-cli";

bool AskOnTerminal(CSecretText& login, CSecretText& admin, std::string& error) {
    CTerminalPrompt terminal;
    return terminal.Open(error) && terminal.ReadBoth(login, admin, error);
}

bool ReadPasswords(const CliOptions& options, CSecretText& login, CSecretText& admin,
                   std::string& error) {
    return options.hasPasswordFile ? CPasswordFile::Read(options.passwordFile, login, admin, error)
                                   : AskOnTerminal(login, admin, error);
}

// After a failure, what the proxy last said on its standard error (ssh's
// "Permission denied (publickey)", "Host key verification failed.") tells
// the administrator which hop failed.
std::string ProxyErrorOf(const ExecutionOutcome& outcome) {
    return outcome.finished && outcome.ok ? std::string() : CProxyCommand::LastErrorLine();
}

void PrintProxyError(const ExecutionOutcome& outcome) {
    const std::string line = ProxyErrorOf(outcome);
    if (!line.empty()) {
        std::cerr << kProgram << ": proxy: " << line << '\n' << std::flush;
    }
}

// Nothing reached a router: told as the dialog tells a name its connect
// could not look up.
int NameNotFound(CRunReporter& reporter, const CAddressResolver::Resolved& router) {
    if (router.onlyIpv6) {
        std::cerr << kProgram << ": " << router.host
                  << " has only IPv6 addresses; routers are reached over IPv4\n";
    }
    ExecutionOutcome outcome;
    outcome.finished = true;
    outcome.result = RC_SOCKET_ERROR;
    outcome.kind = FailureKind::NoResponse;
    outcome.messages = {OutcomeOf(outcome.kind).message};
    reporter.Message(outcome.messages.front());
    return reporter.Finish(outcome, outcome.messages, CCommandLog{});
}

// The name and its connect share one limit: the connects get what the
// lookup left of it, and at least a moment to begin.
int ConnectLimitAfter(const CAddressResolver::Resolved& router) {
    const std::int64_t left = CAddressResolver::kLookupLimitMs - router.lookupMs;
    return static_cast<int>(std::max<std::int64_t>(left, 1));
}

}  // namespace

int KestrelCliMain(int argc, char** argv) {
    CCommandLine commandLine;
    if (!commandLine.Parse(argc, argv)) {
        return commandLine.ExitStatus();
    }
    const CliOptions& options = commandLine.Options();
    // The passwords come next: from here on no core file may keep them.
    TurnOffCoreDumps();
    CProxyCommand::SetForProcess(options.proxyCommand);
    if (options.hasInventory) {
        return CBatchMode(options).Run(
            [&options](CSecretText& login, CSecretText& admin, std::string& error) {
                return ReadPasswords(options, login, admin, error);
            });
    }

    CSecretText login;
    CSecretText admin;
    std::string error;
    if (!ReadPasswords(options, login, admin, error)) {
        std::cerr << kProgram << ": " << error << '\n';
        return EXIT_STATUS_USAGE;
    }

    // A signal from here on prints the record, also while a name is looked up.
    CAddressResolver::Resolved router;
    (CAddressResolver::IsHostName(options.address) ? router.host : router.address) =
        options.address;
    CRunReporter reporter(options, router);
    reporter.Arm();
    router = CAddressResolver::Resolve(options.address);
    reporter.Progress(CCommandLog{});
    if (router.LookedUp() && !router.Found()) {
        login.Wipe();
        admin.Wipe();
        return NameNotFound(reporter, router);
    }
    CHeadlessExecution::Request request;
    request.login = login.WholeCharacters();
    request.admin = admin.WholeCharacters();
    request.httpdOn = options.httpdOn;
    request.upnpOn = options.upnpOn;
    request.port = options.port;
    const int status = CAddressAttempts(reporter, router)
                           .Run(request, ConnectLimitAfter(router), PrintProxyError);
    login.Wipe();
    admin.Wipe();
    return status;
}

}  // namespace kestrel
