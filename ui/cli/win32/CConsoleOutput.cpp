#include "CConsoleOutput.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <iostream>
#include <string_view>

#include "WideText.h"

namespace kestrel {

namespace {

// Bytes at the end of `text` that begin a UTF-8 character not yet complete.
std::size_t IncompleteTail(const std::string& text) {
    std::size_t back = 0;
    while (back < text.size() && back < 4) {
        const auto byte = static_cast<unsigned char>(text[text.size() - 1 - back]);
        ++back;
        if ((byte & 0xC0) != 0x80) {
            const std::size_t need = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
            return need > back ? back : 0;
        }
    }
    return 0;
}

// std::cout and std::cerr are given these before main runs, so the shared
// main() writes through them unchanged. Redirected, the three standard
// streams carry bytes as they are, line feeds included, as on the other
// systems: a script reads the same report and messages everywhere, and a
// password on standard input is not cut at a Ctrl+Z.
struct ConsoleStreams {
    ConsoleStreams()
        : out(static_cast<unsigned long>(STD_OUTPUT_HANDLE)),
          err(static_cast<unsigned long>(STD_ERROR_HANDLE)) {
        ::_setmode(::_fileno(stdin), _O_BINARY);
        ::_setmode(::_fileno(stdout), _O_BINARY);
        ::_setmode(::_fileno(stderr), _O_BINARY);
        if (out.IsConsole()) {
            previousOut = std::cout.rdbuf(&out);
        }
        if (err.IsConsole()) {
            previousErr = std::cerr.rdbuf(&err);
        }
    }
    ~ConsoleStreams() {
        if (previousOut != nullptr) {
            std::cout.flush();
            std::cout.rdbuf(previousOut);
        }
        if (previousErr != nullptr) {
            std::cerr.flush();
            std::cerr.rdbuf(previousErr);
        }
    }
    CConsoleOutput out;
    CConsoleOutput err;
    std::streambuf* previousOut = nullptr;
    std::streambuf* previousErr = nullptr;
};

const ConsoleStreams g_consoleStreams;

}  // namespace

CConsoleOutput::CConsoleOutput(unsigned long stdHandle)
    : m_handle(::GetStdHandle(static_cast<DWORD>(stdHandle))), m_bConsole(false) {
    DWORD mode = 0;
    m_bConsole = m_handle != nullptr && m_handle != INVALID_HANDLE_VALUE &&
                 ::GetConsoleMode(static_cast<HANDLE>(m_handle), &mode) != FALSE;
}

CConsoleOutput::~CConsoleOutput() {
    sync();
}

CConsoleOutput::int_type CConsoleOutput::overflow(int_type c) {
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
        m_pending.push_back(traits_type::to_char_type(c));
        WriteWhole();
    }
    return traits_type::not_eof(c);
}

std::streamsize CConsoleOutput::xsputn(const char* data, std::streamsize count) {
    m_pending.append(data, static_cast<std::size_t>(count));
    WriteWhole();
    return count;
}

int CConsoleOutput::sync() {
    WriteWhole();
    return 0;
}

void CConsoleOutput::WriteWhole() {
    const std::size_t whole = m_pending.size() - IncompleteTail(m_pending);
    if (whole == 0) {
        return;
    }
    const std::wstring wide = WideFromUtf8(std::string_view(m_pending).substr(0, whole));
    if (!wide.empty()) {
        DWORD written = 0;
        ::WriteConsoleW(static_cast<HANDLE>(m_handle), wide.data(), static_cast<DWORD>(wide.size()),
                        &written, nullptr);
    }
    m_pending.erase(0, whole);
}

}  // namespace kestrel
