/*
 * Runs the application's InitInstance against a headless window system, once with a socket start
 * that fails and once with one that works. An observer given to the window system before the run
 * records each dialog shown, and the global pointers show whether the record and the session exist
 * at that moment and after.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CHeadlessWindowSystem.h"
#include "CRouterSession.h"
#include "CSetData.h"
#include "CToolApp.h"
#include "CWnd.h"
#include "ResourceIds.h"

namespace kestrel {

namespace {

bool FailingSocketStart() {
    return false;
}
bool WorkingSocketStart() {
    return true;
}

TEST(ToolAppTest, SocketFailureIsReportedAndNoDialogIsShown) {
    CHeadlessWindowSystem ws;
    std::vector<int> shown;
    ws.SetDialogObserver([&](HWND, int templateId, bool) { shown.push_back(templateId); });
    CToolApp app(ws, FailingSocketStart);

    EXPECT_FALSE(app.InitInstance());
    ASSERT_EQ(ws.MessageBoxes().size(), 1u);
    EXPECT_EQ(ws.MessageBoxes()[0].text, "Windows ソケットの初期化に失敗しました。");
    EXPECT_EQ(ws.MessageBoxes()[0].caption, "Kestrel");
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(g_pSetData, nullptr);
}

// The tool's whole life: the main dialog runs modally with the record and
// the session alive, and closing it ends the program with both gone.
TEST(ToolAppTest, RunsTheMainDialogModallyUntilItIsClosed) {
    CHeadlessWindowSystem ws;
    std::vector<int> shown;
    bool objectsAlive = false;
    ws.SetDialogObserver([&](HWND dialog, int templateId, bool modal) {
        shown.push_back(templateId);
        EXPECT_TRUE(modal);
        // Kept in a flag because both pointers are null again by the time InitInstance returns.
        objectsAlive = g_pSetData != nullptr && g_pRouterSession != nullptr;
        EXPECT_EQ(AfxGetMainWnd()->GetSafeHwnd(), dialog);
        // InitInstance returns only after its modal dialog closes, so the observer must close it
        // from inside the run.
        EXPECT_TRUE(ws.CloseWindow(dialog));
    });
    CToolApp app(ws, WorkingSocketStart);

    EXPECT_FALSE(app.InitInstance());
    EXPECT_EQ(shown, std::vector<int>{IDD_MAIN});
    EXPECT_TRUE(objectsAlive);
    EXPECT_TRUE(ws.MessageBoxes().empty());
    EXPECT_EQ(g_pSetData, nullptr);
    EXPECT_EQ(g_pRouterSession, nullptr);
    EXPECT_EQ(AfxGetMainWnd(), nullptr);
}

}  // namespace

}  // namespace kestrel
