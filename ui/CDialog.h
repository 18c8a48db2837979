#pragma once

#include <vector>

#include "CWnd.h"
#include "DialogTemplate.h"
#include "IPreTranslator.h"

namespace kestrel {

class CDataExchange;

// A dialog built from a template, with the default dialog handling:
// - IDOK ends it with IDOK, IDCANCEL with IDCANCEL (OnOK, OnCancel);
// - the close command (WM_SYSCOMMAND SC_CLOSE) and WM_CLOSE are cancels;
// - its keyboard handling, which sees every message the loop pumps while
//   the window exists, turns Enter into a press of the focused push button
//   or else of the default button, and Esc into IDCANCEL. Keys reach the
//   dialog as queued messages, so a wait that discards key presses before
//   they are pumped stops this as well.
// DoModal runs the message loop until EndDialog.
class CDialog : public CWnd, private IPreTranslator {
public:
    explicit CDialog(int templateId, CWnd* parent = nullptr);
    ~CDialog() override;

    // Creates the window, initialises it and shows it modally; returns the
    // value given to EndDialog, or -1 when the window could not be created.
    virtual INT_PTR DoModal();
    // Creates, initialises and shows the window without a loop of its own
    // (the caller runs the loop).
    bool Create();
    void DestroyWindow();

    void EndDialog(int result);
    bool IsEnded() const { return m_bEnded; }
    INT_PTR ModalResult() const { return m_nModalResult; }

    // Runs the data exchange: towards the members when `saveAndValidate`,
    // else towards the controls. False when a text had no 8-bit form.
    bool UpdateData(bool saveAndValidate);

    const DialogTemplate* Template() const { return m_pTemplate; }
    // The ids of the radio group that starts at `firstId`, in template
    // order: up to the next control that starts a group or is not a radio
    // button. Empty when `firstId` is not a radio button.
    std::vector<int> RadioGroup(int firstId) const;
    int DefaultButtonId() const;

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

protected:
    virtual bool OnInitDialog();
    virtual void DoDataExchange(CDataExchange* exchange);
    virtual void OnOK();
    virtual void OnCancel();
    // Default handling of WM_COMMAND and WM_SYSCOMMAND.
    virtual void OnCommand(unsigned controlId, unsigned notifyCode);
    void DefaultSysCommand(UINT commandId, LPARAM lParam);

private:
    bool PreTranslateMessage(MSG& msg) override;
    bool IsPushButton(int controlId) const;
    void PressEnterButton();
    void FocusFirstTabStop();

    const DialogTemplate* m_pTemplate;
    CWnd* m_pParent;
    bool m_bEnded = false;
    bool m_bTranslating = false;
    INT_PTR m_nModalResult = -1;
};

}  // namespace kestrel
