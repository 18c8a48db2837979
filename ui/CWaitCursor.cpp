/*
 * Holds one count of the application's wait cursor while the object lives, if an application
 * exists.
 */
#include "CWaitCursor.h"

#include "CWinApp.h"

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
