#pragma once

#include <string>

namespace kestrel {

class CSecretText;
class CTextFileDecoder;

// The two passwords from a file or standard input: the first line is the
// login password, the second the administrator password. The text is UTF-8
// with or without a byte order mark, or UTF-16 with one (CTextFileDecoder);
// bytes that are not UTF-8 are text in the ANSI code page (CAnsiCodePage:
// the system's on Windows, CP932 elsewhere). A line ends at LF;
// a CR right before the LF belongs to the line ending, not to the password.
// The second line may end at the end of the input instead. Only the first
// two lines are read. Standard input that is a terminal is read like the
// terminal prompt, without echo.
class CPasswordFile {
public:
    // `path` "-" is standard input. False, with `error` telling why, when the
    // file cannot be read or holds fewer than two lines.
    static bool Read(const std::string& path, CSecretText& login, CSecretText& admin,
                     std::string& error);
    // The same from an open descriptor, which is left open.
    static bool ReadDescriptor(int fd, CSecretText& login, CSecretText& admin, std::string& error);

private:
    static constexpr std::size_t kChunkSize = 512;

    // Warns on standard error when `fd` is a regular file that users other
    // than its owner may read; the file is read all the same.
    static void WarnIfOthersCanRead(int fd, const std::string& name);
    static bool CheckEncoding(const CTextFileDecoder& decoder, CSecretText& login,
                              CSecretText& admin, std::string& error);
    static bool ReadInAnsiCodePage(CSecretText& line);
};

}  // namespace kestrel
