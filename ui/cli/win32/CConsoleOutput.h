#pragma once

#include <streambuf>
#include <string>

namespace kestrel {

// Standard output or error of the command-line front end on Windows. The
// program writes UTF-8; on a console that text is handed to WriteConsoleW
// as UTF-16, so Japanese shows correctly whatever the console's code page.
// Redirected to a file or pipe, the UTF-8 bytes pass unchanged.
class CConsoleOutput : public std::streambuf {
public:
    // stdHandle: STD_OUTPUT_HANDLE or STD_ERROR_HANDLE, as its DWORD value.
    explicit CConsoleOutput(unsigned long stdHandle);
    ~CConsoleOutput() override;

    bool IsConsole() const { return m_bConsole; }

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* data, std::streamsize count) override;
    int sync() override;

private:
    // Writes the whole characters gathered so far; a character cut by the
    // end of a write waits for its remaining bytes.
    void WriteWhole();

    void* m_handle;
    bool m_bConsole;
    std::string m_pending;
};

}  // namespace kestrel
