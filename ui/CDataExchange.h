#pragma once

#include <string>
#include <vector>

namespace kestrel {

class CDialog;

// One run of a dialog's data exchange: the direction, and which text fields
// held a character that has no form in the tool's 8-bit text.
class CDataExchange {
public:
    CDataExchange(CDialog* dialog, bool saveAndValidate)
        : m_bSaveAndValidate(saveAndValidate), m_pDlgWnd(dialog) {}

    void NoteUnconvertibleText(int controlId) { m_unconvertible.push_back(controlId); }
    bool HasUnconvertibleText(int controlId) const;
    bool AllTextConverted() const { return m_unconvertible.empty(); }

    // true: from the controls into the members; false: the other way.
    const bool m_bSaveAndValidate;
    CDialog* const m_pDlgWnd;

private:
    std::vector<int> m_unconvertible;
};

// The whole text of an edit field, as the tool's 8-bit text.
void DDX_Text(CDataExchange* exchange, int controlId, std::string& value);
// The index of the checked button of the radio group starting at
// `firstId` (-1 when none is checked); writing checks the button at `value`
// and unchecks the rest of the group.
void DDX_Radio(CDataExchange* exchange, int firstId, int& value);

}  // namespace kestrel
