/*
 * Ties the About box to its dialog template, IDD_ABOUTBOX.
 */
#include "CAboutDlg.h"

#include "ResourceIds.h"

namespace kestrel {

CAboutDlg::CAboutDlg(CWnd* parent) : CDialog(IDD_ABOUTBOX, parent) {}

}  // namespace kestrel
