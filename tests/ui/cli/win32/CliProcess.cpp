// kestrel-cli.exe as a child process on Windows: CreateProcessW with its
// standard input, output and error on pipes, and no console, so it never
// sees one to ask on. Windows has no pseudo-terminal to type into, so the
// prompt on a console is not driven from here: the terminal calls fail.
//
// The integer members of CliProcess hold Windows handles here (the process
// and the two read ends); handles fit in 32 bits on 64-bit Windows.
#include "CliProcess.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <thread>

#include "WideText.h"

namespace kestrel {

namespace {

HANDLE AsHandle(std::intptr_t value) {
    return reinterpret_cast<HANDLE>(value);
}

int AsInt(HANDLE handle) {
    return static_cast<int>(reinterpret_cast<std::intptr_t>(handle));
}

// A Unix path of the build tree, as Wine's drive Z: shows it.
std::wstring ProgramPath(const std::string& path) {
    std::wstring wide = WideFromUtf8(path);
    if (!wide.empty() && wide[0] == L'/') {
        for (wchar_t& c : wide) {
            c = c == L'/' ? L'\\' : c;
        }
        wide = L"Z:" + wide;
    }
    return wide;
}

// One argument as the C runtime's parser reads it back.
std::wstring Quoted(const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) {
        return arg;
    }
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted.push_back(c);
    }
    quoted.append(backslashes * 2, L'\\');
    quoted.push_back(L'"');
    return quoted;
}

void ReadAll(HANDLE pipe, std::string& into) {
    char buffer[4096];
    DWORD got = 0;
    while (::ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        into.append(buffer, got);
    }
}

bool MakePipe(HANDLE* readEnd, HANDLE* writeEnd, bool childReads) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    if (!::CreatePipe(readEnd, writeEnd, &inherit, 0)) {
        return false;
    }
    // Only the child's end is inherited.
    ::SetHandleInformation(childReads ? *writeEnd : *readEnd, HANDLE_FLAG_INHERIT, 0);
    return true;
}

}  // namespace

CliProcess::CliProcess(std::vector<std::string> args, bool withTerminal)
    : m_args(std::move(args)), m_bWithTerminal(withTerminal) {}

CliProcess::~CliProcess() {
    if (m_pid != -1) {
        ::TerminateProcess(AsHandle(m_pid), 1);
        ::CloseHandle(AsHandle(m_pid));
    }
    for (int handle : {m_outFd, m_errFd}) {
        if (handle != -1) {
            ::CloseHandle(AsHandle(handle));
        }
    }
}

CliResult CliProcess::Run(const std::vector<std::string>& args, const std::string& input) {
    CliProcess process(args, false);
    if (!process.Start(input)) {
        return CliResult{};
    }
    return process.Wait();
}

bool CliProcess::Start(const std::string& input) {
    if (m_bWithTerminal) {
        return false;
    }
    HANDLE inRead, inWrite, outRead, outWrite, errRead, errWrite;
    if (!MakePipe(&inRead, &inWrite, true) || !MakePipe(&outRead, &outWrite, false) ||
        !MakePipe(&errRead, &errWrite, false)) {
        return false;
    }
    std::wstring commandLine = Quoted(ProgramPath(KESTREL_CLI_PATH));
    for (const std::string& arg : m_args) {
        commandLine += L" " + Quoted(WideFromUtf8(arg));
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inRead;
    startup.hStdOutput = outWrite;
    startup.hStdError = errWrite;
    PROCESS_INFORMATION info{};
    const BOOL started = ::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE,
                                          DETACHED_PROCESS, nullptr, nullptr, &startup, &info);
    ::CloseHandle(inRead);
    ::CloseHandle(outWrite);
    ::CloseHandle(errWrite);
    if (!started) {
        ::CloseHandle(inWrite);
        ::CloseHandle(outRead);
        ::CloseHandle(errRead);
        return false;
    }
    ::CloseHandle(info.hThread);
    m_pid = AsInt(info.hProcess);
    m_outFd = AsInt(outRead);
    m_errFd = AsInt(errRead);
    // The passwords are small; a pipe takes them whole, and closing it ends
    // the child's input.
    DWORD written = 0;
    ::WriteFile(inWrite, input.data(), static_cast<DWORD>(input.size()), &written, nullptr);
    ::CloseHandle(inWrite);
    return true;
}

bool CliProcess::ReadTerminalUntil(const std::string&, std::chrono::milliseconds) {
    return false;
}

bool CliProcess::TypeOnTerminal(const std::string&) {
    return false;
}

bool CliProcess::TerminalEchoes() const {
    return false;
}

bool CliProcess::OpenTerminal() {
    return false;
}

void CliProcess::ReadPipes(CliResult& result) {
    std::thread errReader([this, &result] { ReadAll(AsHandle(m_errFd), result.err); });
    ReadAll(AsHandle(m_outFd), result.out);
    errReader.join();
}

CliResult CliProcess::Wait() {
    CliResult result;
    if (m_pid == -1) {
        return result;
    }
    const HANDLE process = AsHandle(m_pid);
    std::thread reader([this, &result] { ReadPipes(result); });
    const DWORD limitMs =
        static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(kLimit).count());
    if (::WaitForSingleObject(process, limitMs) != WAIT_OBJECT_0) {
        result.timedOut = true;
        ::TerminateProcess(process, 1);
        ::WaitForSingleObject(process, INFINITE);
    }
    reader.join();
    DWORD status = 1;
    ::GetExitCodeProcess(process, &status);
    result.exited = !result.timedOut;
    result.exitStatus = static_cast<int>(status);
    ::CloseHandle(process);
    ::CloseHandle(AsHandle(m_outFd));
    ::CloseHandle(AsHandle(m_errFd));
    m_pid = m_outFd = m_errFd = -1;
    return result;
}

std::string InAnsiCodePage(const std::string& utf8) {
    const std::wstring wide = WideFromUtf8(utf8);
    const int length = ::WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()),
                                             nullptr, 0, nullptr, nullptr);
    std::string ansi(static_cast<std::size_t>(length), '\0');
    ::WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), ansi.data(),
                          length, nullptr, nullptr);
    return ansi;
}

}  // namespace kestrel
