#pragma once

namespace kestrel {

// Shows the wait cursor for its lifetime, so the cursor is restored however
// the scope is left.
class CWaitCursor {
public:
    CWaitCursor();
    ~CWaitCursor();
    CWaitCursor(const CWaitCursor&) = delete;
    CWaitCursor& operator=(const CWaitCursor&) = delete;
};

}  // namespace kestrel
