#include "CPasswordFile.h"

#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>

#include "CAnsiCodePage.h"
#include "CInputFile.h"
#include "CPasswordLineSplitter.h"
#include "CSecretText.h"
#include "CTerminalPrompt.h"
#include "CTextFileDecoder.h"
#include "FileAccess.h"
#include "SecureWipe.h"

namespace kestrel {

namespace {

// Closes a descriptor this reader opened; standard input stays open.
class DescriptorCloser {
public:
    explicit DescriptorCloser(int fd) : m_fd(fd) {}
    ~DescriptorCloser() {
        if (m_fd >= 0) {
            CInputFile::Close(m_fd);
        }
    }
    DescriptorCloser(const DescriptorCloser&) = delete;
    DescriptorCloser& operator=(const DescriptorCloser&) = delete;

private:
    int m_fd;
};

}  // namespace

bool CPasswordFile::Read(const std::string& path, CSecretText& login, CSecretText& admin,
                         std::string& error) {
    if (path == "-") {
        // Typed on a terminal, the lines are not echoed.
        if (CInputFile::IsTerminal(STDIN_FILENO)) {
            CTerminalPrompt terminal;
            terminal.UseDescriptor(STDIN_FILENO);
            return terminal.ReadBoth(login, admin, error);
        }
        WarnIfOthersCanRead(STDIN_FILENO, "standard input");
        return ReadDescriptor(STDIN_FILENO, login, admin, error);
    }
    const int fd = CInputFile::Open(path);
    if (fd < 0) {
        error = "cannot open the password file " + path + ": " + ::strerror(errno);
        return false;
    }
    DescriptorCloser closer(fd);
    WarnIfOthersCanRead(fd, path);
    return ReadDescriptor(fd, login, admin, error);
}

// As ssh does for a key: the file is read all the same, but its owner is
// told that others can read the passwords too.
void CPasswordFile::WarnIfOthersCanRead(int fd, const std::string& name) {
    unsigned bits = 0;
    if (!OthersCanRead(fd, &bits)) {
        return;
    }
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", bits);
    std::cerr << "kestrel-cli: warning: users other than its owner can read the password file "
              << name << " (mode " << mode << "); make it private with chmod 600\n";
}

// The lines are split in the decoded text, so a file saved as UTF-16 reads
// as one saved as UTF-8.
bool CPasswordFile::ReadDescriptor(int fd, CSecretText& login, CSecretText& admin,
                                   std::string& error) {
    CPasswordLineSplitter splitter(login, admin);
    const CTextFileDecoder::Sink takeByte = [&splitter](char c) { return splitter.Take(c); };
    CTextFileDecoder decoder;
    char chunk[kChunkSize];
    bool ok = true;
    while (!splitter.Complete()) {
        const long got = CInputFile::Read(fd, chunk, sizeof(chunk));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            error = std::string("cannot read the password file: ") + ::strerror(errno);
            ok = false;
            break;
        }
        if (got == 0) {
            decoder.Finish(takeByte);
            splitter.Finish();
            break;
        }
        decoder.Feed(std::string_view(chunk, static_cast<std::size_t>(got)), takeByte);
    }
    SecureWipe(chunk, sizeof(chunk));
    if (ok && !splitter.Complete()) {
        error =
            "the password file needs two lines: the login password, then the administrator "
            "password";
        ok = false;
    }
    if (ok) {
        ok = CheckEncoding(decoder, login, admin, error);
    }
    if (!ok) {
        login.Wipe();
        admin.Wipe();
    }
    return ok;
}

// The lines as the decoder left them: UTF-8, or, for bytes that are not
// UTF-8, text in the ANSI code page (as Notepad saves "ANSI" on Windows).
// UTF-16 without a byte order mark shows as NUL bytes in the first line.
bool CPasswordFile::CheckEncoding(const CTextFileDecoder& decoder, CSecretText& login,
                                  CSecretText& admin, std::string& error) {
    const std::string what = "the password file";
    if (decoder.DecidedForm() != CTextFileDecoder::Form::Utf8) {
        if (!decoder.IsValid()) {
            error = decoder.Problem(what);
        }
        return decoder.IsValid();
    }
    const CTextFileDecoder::Form utf16 = CTextFileDecoder::Utf16WithoutMark(login.View());
    if (utf16 != CTextFileDecoder::Form::Undecided) {
        error = CTextFileDecoder::Utf16WithoutMarkProblem(what, utf16);
        return false;
    }
    if (decoder.IsValid()) {
        return true;
    }
    const int notUtf8 = CTextFileDecoder::IsUtf8(login.View()) ? 2 : 1;
    const bool loginRead = ReadInAnsiCodePage(login);
    const bool adminRead = ReadInAnsiCodePage(admin);
    if (loginRead && adminRead) {
        return true;
    }
    error = CTextFileDecoder::EncodingProblem(what, notUtf8, loginRead ? 2 : 1);
    return false;
}

bool CPasswordFile::ReadInAnsiCodePage(CSecretText& line) {
    CSecretText converted;
    const bool ok = CAnsiCodePage::ToUtf8(line.View(), [&converted](std::string_view piece) {
        for (const char c : piece) {
            converted.Append(c);
        }
    });
    line.Wipe();
    for (const char c : converted.View()) {
        line.Append(c);
    }
    return ok;
}

}  // namespace kestrel
