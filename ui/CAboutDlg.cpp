/*
 * Builds the About box from its dialog template and leaves its behaviour to CDialog.
 */
#include "CAboutDlg.h"

#include "ResourceIds.h"

CAboutDlg::CAboutDlg(CWnd* parent) : CDialog(IDD_ABOUTBOX, parent) {}
