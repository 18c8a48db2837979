#include "CMessageTarget.h"

#include "CMessageLoop.h"

namespace kestrel {

CMessageTarget::CMessageTarget() : m_hWnd(CMessageLoop::Current().Register(this)) {}

CMessageTarget::~CMessageTarget() {
    CMessageLoop::Current().Unregister(m_hWnd);
}

}  // namespace kestrel
