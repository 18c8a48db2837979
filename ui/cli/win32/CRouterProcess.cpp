#include "CRouterProcess.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <vector>

#include "CPasswordFrame.h"
#include "ConsoleEvents.h"
#include "CreatedChild.h"
#include "WideText.h"

namespace kestrel {

namespace {

// The running program's own file.
std::wstring SelfPath() {
    std::wstring path(MAX_PATH, L'\0');
    while (true) {
        const DWORD got =
            ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (got == 0) {
            return std::wstring();
        }
        // A path that does not fit returns the full buffer size, so only a smaller count means the
        // whole path arrived. With 260 units, a path of 300 returns 260 and the buffer grows to
        // 520.
        if (got < path.size()) {
            path.resize(got);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

// One argument as CommandLineToArgvW reads it back: quoted, with the
// backslashes before a quote doubled.
std::wstring Quoted(const std::wstring& arg) {
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are special only before a quote: one backslash and a quote become three
        // backslashes and the quote (2 * 1 + 1), while backslashes before another character stay
        // as they are.
        quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    // The closing quote follows these, so they are doubled; otherwise an argument ending in a
    // backslash would escape that quote and run into the next argument.
    quoted.append(2 * backslashes, L'\\');
    return quoted + L"\"";
}

// Resets the caller's variable to null, so closing it again, as closeAll may after an earlier
// close, does nothing.
void CloseHandleOnce(HANDLE& handle) {
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) {
        ::CloseHandle(handle);
    }
    handle = nullptr;
}

std::string LastError(const char* what) {
    return std::string(what) + " (Windows error " + std::to_string(::GetLastError()) + ")";
}

// The whole frame in one write, far below the new pipe's buffer
// (CPasswordFrame).
void SendPasswords(HANDLE pipe, std::string_view passwords) {
    DWORD written = 0;
    (void)::WriteFile(pipe, passwords.data(), static_cast<DWORD>(passwords.size()), &written,
                      nullptr);
}

}  // namespace

// The reader waits on m_hProcess, so the handle is closed only after the join. Ending the child
// first keeps that join from waiting for a child that is still busy.
CRouterProcess::System::~System() {
    if (m_reader.joinable()) {
        End();
        m_reader.join();
    }
    CloseHandleOnce(m_hProcess);
}

bool CRouterProcess::System::Start(const std::vector<std::string>& arguments,
                                   std::string_view passwords, std::string& error) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE inRead = nullptr, inWrite = nullptr, outRead = nullptr, outWrite = nullptr;
    HANDLE nul = ::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                               OPEN_EXISTING, 0, nullptr);
    auto closeAll = [&] {
        CloseHandleOnce(inRead);
        CloseHandleOnce(inWrite);
        CloseHandleOnce(outRead);
        CloseHandleOnce(outWrite);
        CloseHandleOnce(nul);
    };
    // Only the child's ends are inheritable; children are started one after
    // another by one thread, and each child's ends are closed here before
    // the next starts, so no child holds another's pipe open.
    if (!::CreatePipe(&inRead, &inWrite, &inherit, 0) ||
        !::CreatePipe(&outRead, &outWrite, &inherit, 0) ||
        !::SetHandleInformation(inWrite, HANDLE_FLAG_INHERIT, 0) ||
        !::SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0) || nul == INVALID_HANDLE_VALUE) {
        error = LastError("cannot make a pipe");
        closeAll();
        return false;
    }
    const std::wstring self = SelfPath();
    std::wstring commandLine = Quoted(self);
    for (const std::string& arg : arguments) {
        commandLine += L' ' + Quoted(WideFromUtf8(arg));
    }

    // The child inherits exactly its three standard handles, not whatever
    // else of this program is inheritable (the handles it was started with).
    HANDLE inherited[3] = {inRead, outWrite, nul};
    SIZE_T listSize = 0;
    (void)::InitializeProcThreadAttributeList(nullptr, 1, 0, &listSize);
    std::vector<unsigned char> listBuffer(listSize);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(listBuffer.data());
    const bool listed = listSize > 0 &&
                        ::InitializeProcThreadAttributeList(list, 1, 0, &listSize) &&
                        ::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                                    inherited, sizeof(inherited), nullptr, nullptr);
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof(startup);
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = inRead;
    startup.StartupInfo.hStdOutput = outWrite;
    startup.StartupInfo.hStdError = nul;
    startup.lpAttributeList = listed ? list : nullptr;
    PROCESS_INFORMATION info{};
    const DWORD flags = CREATE_NEW_PROCESS_GROUP | (listed ? EXTENDED_STARTUPINFO_PRESENT : 0);
    const BOOL started =
        !self.empty() && ::CreateProcessW(self.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                          flags, nullptr, nullptr, &startup.StartupInfo, &info);
    if (listed) {
        ::DeleteProcThreadAttributeList(list);
    }
    if (!started) {
        error = LastError("cannot start kestrel-cli");
        closeAll();
        return false;
    }
    ::CloseHandle(info.hThread);
    m_hProcess = info.hProcess;
    CloseHandleOnce(inRead);
    CloseHandleOnce(outWrite);
    CloseHandleOnce(nul);
    // A child that could not read them fails as a single run would.
    SendPasswords(inWrite, passwords);
    CloseHandleOnce(inWrite);
    m_reader = std::thread([this, outRead] { ReadUntilExit(outRead); });
    return true;
}

void CRouterProcess::System::End() {
    if (m_hProcess != nullptr && !m_bDone && !m_bEnded) {
        m_bEnded = true;
        (void)::TerminateProcess(static_cast<HANDLE>(m_hProcess), kEndedCode);
    }
}

// The reader's thread: the report to the pipe's end (the child's exit, the
// only holder of its write end), then the exit code.
void CRouterProcess::System::ReadUntilExit(void* pipe) {
    char chunk[4096];
    DWORD got = 0;
    while (::ReadFile(static_cast<HANDLE>(pipe), chunk, sizeof(chunk), &got, nullptr) && got > 0) {
        m_report.Append(chunk, got);
    }
    ::CloseHandle(static_cast<HANDLE>(pipe));
    ::WaitForSingleObject(static_cast<HANDLE>(m_hProcess), INFINITE);
    DWORD code = 0;
    (void)::GetExitCodeProcess(static_cast<HANDLE>(m_hProcess), &code);
    m_nExitCode = code;
    m_bDone = true;
    NotifyChildEnded();
}

CRouterProcess::CRouterProcess() : m_pSystem(std::make_unique<System>(m_report)) {}

CRouterProcess::~CRouterProcess() = default;

bool CRouterProcess::StartChild(const std::vector<std::string>& arguments,
                                const CPasswordFrame& passwords, std::string& error) {
    return m_pSystem->Start(arguments, passwords.Bytes(), error);
}

bool CRouterProcess::Done() {
    return m_pSystem->Done();
}

}  // namespace kestrel
