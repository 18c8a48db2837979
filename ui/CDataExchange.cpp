/*
 * Moves dialog values between controls and variables, in the direction the exchange carries. A
 * text field that cannot be converted on the way in is noted by its id and the run goes on, so the
 * caller can ask about single fields afterwards.
 */
#include "CDataExchange.h"

#include <algorithm>

#include "CDialog.h"

namespace kestrel {

bool CDataExchange::HasUnconvertibleText(int controlId) const {
    return std::find(m_unconvertible.begin(), m_unconvertible.end(), controlId) !=
           m_unconvertible.end();
}

void DDX_Text(CDataExchange* exchange, int controlId, std::string& value) {
    CDialog* dialog = exchange->m_pDlgWnd;
    if (!exchange->m_bSaveAndValidate) {
        dialog->SetDlgItemText(controlId, value);
    } else if (!dialog->GetDlgItemText(controlId, value)) {
        exchange->NoteUnconvertibleText(controlId);
    }
}

void DDX_Radio(CDataExchange* exchange, int firstId, int& value) {
    CDialog* dialog = exchange->m_pDlgWnd;
    const std::vector<int> group = dialog->RadioGroup(firstId);
    if (exchange->m_bSaveAndValidate) {
        value = -1;
        for (std::size_t i = 0; i < group.size(); ++i) {
            if (dialog->IsDlgButtonChecked(group[i])) {
                value = static_cast<int>(i);
                break;
            }
        }
        return;
    }
    // With value -1, or an index past the group, every button ends up unchecked.
    for (std::size_t i = 0; i < group.size(); ++i) {
        dialog->CheckDlgButton(group[i], static_cast<int>(i) == value);
    }
}

}  // namespace kestrel
