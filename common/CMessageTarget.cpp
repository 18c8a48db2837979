/*
 * Ties a target's registration to its lifetime; create and destroy it on one thread.
 */
#include "CMessageTarget.h"

#include "CMessageLoop.h"

CMessageTarget::CMessageTarget() : m_hWnd(CMessageLoop::Current().Register(this)) {}

CMessageTarget::~CMessageTarget() {
    CMessageLoop::Current().Unregister(m_hWnd);
}
