#pragma once

// The dialogs' fonts: the face a dialog is drawn in, and a font for a
// label or push button whose text would not fit it. Includes
// NativeWindows.h, so it comes after every header of the program.

#include "NativeWindows.h"

namespace kestrel {

// The template's font when it is installed; otherwise the first installed
// of the faces Japanese Windows uses for its dialogs; otherwise the
// template's, for the system to substitute.
const char* InstalledFace(const char* templateFace);

// For a label or push button whose text is wider than its room: a font, of
// the largest size and at that size the face, that shows it whole, for the
// caller to delete with the window. Null for other controls and for a text
// that fits as it is.
HFONT FitControlText(::HWND control);

}  // namespace kestrel
