#pragma once

#include <span>
#include <string>

#include "CAsyncSocket.h"
#include "CCommandLog.h"
#include "CEchoFinder.h"
#include "CReplyClassifier.h"
#include "CommandTable.h"
#include "ConnectionParams.h"
#include "ReplyRecognition.h"
#include "ResultCodes.h"
#include "WindowMessages.h"

namespace kestrel {

class CMessageTarget;
class CTelnetSocket;

// Exchange states.
constexpr int EXCHANGE_NONE = 0;
constexpr int EXCHANGE_ENDED = 1;
constexpr int EXCHANGE_WAITING = 3;

// Phases of an opening.
constexpr int PHASE_LOGIN = 0;
constexpr int PHASE_USER = 1;
constexpr int PHASE_ADMIN = 2;

// The connection tag the session gives its socket.
constexpr int SESSION_TAG = 3;

// The one object that drives the router's console, one command at a time.
// Each command is an exchange: build the text, send it, and wait in a nested
// message loop until the reply is complete, a silence timer fires or the
// transport fails. The owner window (the main dialog) forwards the socket's
// notifications and the response timer's ticks to OnDataReady,
// OnSocketError and OnResponseTimer, which end the exchange.
class CRouterSession {
public:
    static constexpr int REPLY_BUFFER_SIZE = 32768;
    // A continuation marker starts a nested exchange; a router that pages
    // for ever would grow the stack without bound.
    static constexpr int MAX_CONTINUATIONS = 256;
    // An exchange whose reply has not begun gives up after this long even
    // in the phases where the silence timer waits for the first text.
    static constexpr int REPLY_START_LIMIT_MS = 15000;
    // No exchange lasts longer than this from its start, however the router
    // paces its output.
    static constexpr int EXCHANGE_LIMIT_MS = 60000;
    static constexpr int CONSOLE_PORT = 23;

    CRouterSession();
    virtual ~CRouterSession();
    CRouterSession(const CRouterSession&) = delete;
    CRouterSession& operator=(const CRouterSession&) = delete;

    int Open(CMessageTarget* owner);
    int SetHttpd(int value);
    int SetUpnp(int value);
    int Save();
    void Close();

    void OnDataReady();
    void OnResponseTimer();
    int OnSocketError(int code);

    // The console's TCP port; 23 unless a front end reaches a console behind
    // port forwarding.
    void SetConsolePort(int port) { m_nPort = port; }
    int ConsolePort() const { return m_nPort; }
    // How long the connect may take; the socket's own limit unless a front
    // end has already spent part of it looking the router's name up.
    void SetConnectLimit(int milliseconds) { m_nConnectLimitMs = milliseconds; }

    // Console vocabulary, shared with the tables of the session folder.
    static const CommandEntry* FindCommand(int id);

    // Read-only views for the front ends and tests.
    bool IsConnected() const { return m_bConnected == 1; }
    int Phase() const { return m_connection.phase; }
    int ExchangeState() const { return m_nExchangeState; }
    int LastResult() const { return m_nResult; }
    const std::string& Prompt() const { return m_connection.prompt; }
    const char* Reply() const { return m_page.reply; }
    int ReplyLength() const { return m_page.replyLength; }
    const char* Command() const { return m_szCommand; }
    bool HasSocket() const { return m_pSocket != nullptr; }
    CMessageTarget* Owner() const { return m_pOwner; }
    // The first transport failure of the current connection; RC_OK while it
    // works.
    int ConnectionFailure() const { return m_connection.failure; }
    // The console has shown that it echoes the commands typed.
    bool ConsoleEchoes() const { return m_connection.echoes; }
    // The prompt is the console's whole last line, learned from the reply to
    // the login password.
    bool PromptLearned() const { return m_connection.promptLearned; }

    // Wipes the session's copies of the passwords and the command buffer
    // that held the password lines. Open does it before it returns: the passwords are needed only
    // to log in and to enter administrator mode.
    void WipePasswords();

    // How far the current (or last) connection got and what became of each
    // command that could change the router's settings.
    CCommandLog& CommandLog() { return m_commandLog; }
    const CCommandLog& CommandLog() const { return m_commandLog; }

protected:
    void Reset();
    void ArmExchange();
    int SendAndWait(const char* text);
    // Builds the command from the arguments of the call (one per slot of
    // its row) and runs its exchange.
    int RunCommand(int id, std::span<const CommandArg> args = {});
    void StopResponseTimer();
    void StartResponseTimer();

    int Login();
    int ProbeConsole();
    int EnterAdministrator();
    int SetConsoleInfo(int choice);

private:
    int BuildFixedCommand(int id);
    int RunSetting(int id, std::span<const CommandArg> args);
    int RunPassword(const std::string& password);
    int FailOpen(int code);
    int OpenSteps();
    void EndExchange(int result);
    void FailConnection(int code);
    void TakeTextBetweenExchanges(int length);
    void BeginCommand(int id);
    bool AwaitsEcho() const;
    void NotePage();
    bool PastExchangeLimit() const;
    bool PastFirstTextLimit() const;
    bool CloseHasArrived();
    int PressEnter();
    bool ReplyAsksPassword() const;
    // The reply's class with error markers counted (REPLY_ERROR among them).
    int ReplyVerdict() const;
    bool ReplyEndsWithPrompt(const std::string& prompt) const;
    int SendLoginPassword();
    void WaitForExchangeEnd();
    void LearnPrompt();
    static std::string LastRepetition(const std::string& line, const std::string& form);
    // What a second of silence means for the exchange that waits.
    enum class Silence { KeepWaiting, EndsTheReply, AnswersTheRequest, GivesUp };
    Silence WhatSilenceMeans() const;
    bool AwaitsGreeting() const;
    bool SilentSinceConnect() const;
    bool PromptAnswersCommand() const;
    void EndWithPrompt();
    void AppendToReply(const char* text, int length);
    void ReleaseSocket();
    bool WaitingForFirstText() const;
    static bool IsDiscardedWhileWaiting(UINT message);

    // The session's own, over all its connections.
    int m_bConnected = 0;
    CTelnetSocket* m_pSocket = nullptr;
    CMessageTarget* m_pOwner = nullptr;
    ConnectionParams m_params;
    UINT_PTR m_nTimerId = 0;
    int m_nPort = CONSOLE_PORT;
    int m_nConnectLimitMs = CAsyncSocket::CONNECT_TIMEOUT_MS;
    int m_nWaitDepth = 0;     // nested waits on the stack: 1 + continuation pages
    bool m_bOpening = false;  // Open is running
    // The exchange that waits or ended last, and its result.
    int m_nExchangeState = EXCHANGE_NONE;
    int m_nResult = RC_OK;
    // The line built last, which the next exchange sends, and the command
    // it is (CMD_CONTINUE for a pager's space).
    char m_szCommand[COMMAND_BUFFER_SIZE] = {};
    int m_nCommandId = CMD_EMPTY;
    // What reached the router during the last Open: set afresh when Open
    // starts, read by the caller after it.
    CCommandLog m_commandLog;

    // What lives as long as one connection: set afresh by Reset once Open
    // has started it.
    struct ConnectionState {
        int phase = PHASE_LOGIN;
        std::string prompt = "> ";
        bool promptLearned = false;  // prompt is the console's whole last line
        int failure = RC_OK;         // the connection's first transport failure
        bool echoes = false;         // the probe's reply held the echo of "kxdummy"
        bool textReceived = false;   // console text has arrived on this connection
        bool loginPasswordSent = false;
        bool enterPressed = false;  // the login has pressed Enter once
    };
    ConnectionState m_connection;

    // What lives as long as one command, kept over its pager's
    // continuations (each a page of its own): set afresh by BeginCommand.
    struct CommandState {
        int id = CMD_EMPTY;     // the command the reply answers, over its pages
        long long startMs = 0;  // when it was sent; the exchange limit runs from here
        // What its echo is looked for as (a continuation replaces
        // m_szCommand); empty for the lines that are not echoed
        // (passwords, the empty command).
        char echoText[COMMAND_BUFFER_SIZE] = {};
        bool echoSeen = false;      // some page of the reply held its echo
        bool errorOnAPage = false;  // an earlier page of the reply held an error marker
    };
    CommandState m_command;

    // What lives as long as one page, the exchange that waits for it: set
    // afresh by ArmExchange.
    struct PageState {
        long long armedAtMs = 0;
        int replyLength = 0;
        char reply[REPLY_BUFFER_SIZE] = {};
        // The reply classified as it grows, and the search for the
        // command's echo in it.
        CReplyClassifier classifier;
        CEchoFinder echoFinder;
        // The reply ends at "Password:"; it is a request once nothing more
        // has arrived behind it.
        bool requestWaiting = false;
        int textBetweenExchanges = 0;  // bytes received since the page's exchange ended
    };
    PageState m_page;
};

// The program's one session, owned by the main dialog.
extern CRouterSession* g_pRouterSession;

}  // namespace kestrel
