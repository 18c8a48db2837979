#pragma once

#include <cstddef>

namespace kestrel {

class CSecretText;

// Splits the text of a password file, a byte at a time, into its two lines:
// the login password, then the administrator password. A line ends at LF;
// a CR right before the LF belongs to the line ending, not to the password.
// The second line may end at the end of the input instead. Nothing after
// the second line is taken. The bytes go straight into the two texts.
class CPasswordLineSplitter {
public:
    CPasswordLineSplitter(CSecretText& login, CSecretText& admin);

    // False once both lines are complete: the rest is not wanted.
    bool Take(char c);
    // The input has ended: a line begun and not ended is complete.
    void Finish();
    bool Complete() const { return m_nComplete == 2; }

private:
    CSecretText* m_lines[2];
    std::size_t m_nComplete = 0;
    bool m_bLineStarted = false;
};

}  // namespace kestrel
