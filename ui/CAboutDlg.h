#pragma once

#include "CDialog.h"

namespace kestrel {

// The About box: the icon and "Kestrel Version 1.1.0". It has no data of its
// own; OK, Enter and Esc close it through the default dialog handling.
class CAboutDlg : public CDialog {
public:
    explicit CAboutDlg(CWnd* parent = nullptr);
};

}  // namespace kestrel
