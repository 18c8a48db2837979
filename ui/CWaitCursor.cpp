#include "CWaitCursor.h"

#include "CWinApp.h"

namespace kestrel {

CWaitCursor::CWaitCursor() {
    if (CWinApp* app = AfxGetApp()) {
        app->BeginWaitCursor();
    }
}

CWaitCursor::~CWaitCursor() {
    if (CWinApp* app = AfxGetApp()) {
        app->EndWaitCursor();
    }
}

}  // namespace kestrel
