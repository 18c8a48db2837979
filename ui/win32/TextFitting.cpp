#include "TextFitting.h"

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "WideText.h"

namespace kestrel {

namespace {

// The faces a Japanese Windows shows its dialogs in, newest first.
constexpr const char* kJapaneseUiFaces[] = {"Yu Gothic UI", "Meiryo UI", "MS UI Gothic"};

bool IsFontInstalled(const std::string& face) {
    LOGFONTW wanted{};
    wanted.lfCharSet = DEFAULT_CHARSET;
    const std::wstring wide = WideFromUtf8(face);
    if (wide.size() >= LF_FACESIZE) {
        return false;
    }
    wide.copy(wanted.lfFaceName, wide.size());
    bool found = false;
    const HDC dc = ::GetDC(nullptr);
    ::EnumFontFamiliesExW(
        dc, &wanted,
        [](const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM data) -> int {
            *reinterpret_cast<bool*>(data) = true;
            return 0;
        },
        reinterpret_cast<LPARAM>(&found), 0);
    ::ReleaseDC(nullptr, dc);
    return found;
}

}  // namespace

// The template's font when it is installed; otherwise the first installed
// of the faces Japanese Windows uses for its dialogs (a Windows without the
// Japanese supplemental fonts has no "MS UI Gothic"); otherwise the
// template's, for the system to substitute.
const char* InstalledFace(const char* templateFace) {
    if (templateFace == nullptr || IsFontInstalled(templateFace)) {
        return templateFace;
    }
    for (const char* face : kJapaneseUiFaces) {
        if (IsFontInstalled(face)) {
            return face;
        }
    }
    return templateFace;
}

namespace {

bool IsTextLabel(::HWND control) {
    wchar_t className[16] = {};
    ::GetClassNameW(control, className, 16);
    const LONG type = ::GetWindowLongW(control, GWL_STYLE) & SS_TYPEMASK;
    return ::lstrcmpiW(className, L"Static") == 0 &&
           (type == SS_LEFT || type == SS_CENTER || type == SS_RIGHT || type == SS_SIMPLE ||
            type == SS_LEFTNOWORDWRAP);
}

int TextWidth(::HWND control, HFONT font, const std::wstring& text) {
    const HDC dc = ::GetDC(control);
    const HGDIOBJ previous = ::SelectObject(dc, font);
    SIZE size{};
    ::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    ::SelectObject(dc, previous);
    ::ReleaseDC(control, dc);
    return size.cx;
}

bool IsPushButton(::HWND control) {
    wchar_t className[16] = {};
    ::GetClassNameW(control, className, 16);
    const LONG type = ::GetWindowLongW(control, GWL_STYLE) & BS_TYPEMASK;
    return ::lstrcmpiW(className, L"Button") == 0 &&
           (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON);
}

// The width a control's text may take: a label's whole client area; a push
// button's inside its focus rectangle, which lies a pixel within the
// button's frame on either side.
int TextRoom(::HWND control) {
    RECT area{};
    ::GetClientRect(control, &area);
    if (IsPushButton(control)) {
        return area.right - 2 * (::GetSystemMetrics(SM_CXEDGE) + 1);
    }
    return area.right;
}

bool IsGothicName(const std::wstring& face) {
    return face.find(L"Gothic") != std::wstring::npos ||
           face.find(L"\u30B4\u30B7\u30C3\u30AF") != std::wstring::npos;  // ゴシック
}

// The faces a text that does not fit its own may be drawn in: the faces
// Japanese Windows draws its dialogs in, then every other installed
// proportional Japanese gothic face (where the dialog font stands for a
// fixed-pitch one, as under Wine, a proportional face is narrower).
const std::vector<std::wstring>& FallbackFaces() {
    static const std::vector<std::wstring> faces = [] {
        std::vector<std::wstring> found;
        for (const char* face : kJapaneseUiFaces) {
            if (IsFontInstalled(face)) {
                found.push_back(WideFromUtf8(face));
            }
        }
        LOGFONTW wanted{};
        wanted.lfCharSet = SHIFTJIS_CHARSET;
        const HDC dc = ::GetDC(nullptr);
        ::EnumFontFamiliesExW(
            dc, &wanted,
            [](const LOGFONTW* font, const TEXTMETRICW* metrics, DWORD, LPARAM data) -> int {
                auto* list = reinterpret_cast<std::vector<std::wstring>*>(data);
                const std::wstring face = font->lfFaceName;
                // TMPF_FIXED_PITCH set means a variable pitch.
                const bool proportional = (metrics->tmPitchAndFamily & TMPF_FIXED_PITCH) != 0;
                if (proportional && !face.empty() && face[0] != L'@' && IsGothicName(face) &&
                    std::find(list->begin(), list->end(), face) == list->end()) {
                    list->push_back(face);
                }
                return 1;
            },
            reinterpret_cast<LPARAM>(&found), 0);
        ::ReleaseDC(nullptr, dc);
        return found;
    }();
    return faces;
}

// A font of the given shape in the given face and size; null when the text
// does not fit the room in it.
HFONT FontThatFits(::HWND control, LOGFONTW shape, const std::wstring& face, LONG height,
                   const std::wstring& text, int room) {
    if (face.size() >= LF_FACESIZE) {
        return nullptr;
    }
    std::fill(std::begin(shape.lfFaceName), std::end(shape.lfFaceName), L'\0');
    face.copy(shape.lfFaceName, face.size());
    shape.lfHeight = shape.lfHeight < 0 ? -height : height;
    shape.lfWidth = 0;
    const HFONT font = ::CreateFontIndirectW(&shape);
    if (font != nullptr && TextWidth(control, font, text) > room) {
        ::DeleteObject(font);
        return nullptr;
    }
    return font;
}

// The largest size, down to 60 % of the font's own, at which the text fits:
// at each size its own face first, then the fallback faces. So a face that
// fits at full size is preferred to shrinking, and a narrower face needs
// less shrinking. The smallest size of the own face when nothing fits.
HFONT LargestFontThatFits(::HWND control, const LOGFONTW& shape, const std::wstring& text,
                          int room) {
    const std::wstring own = shape.lfFaceName;
    std::vector<std::wstring> faces{own};
    for (const std::wstring& face : FallbackFaces()) {
        if (face != own) {
            faces.push_back(face);
        }
    }
    const LONG full = shape.lfHeight < 0 ? -shape.lfHeight : shape.lfHeight;
    const LONG smallest = std::max<LONG>((full * 6 + 9) / 10, 1);
    for (LONG height = full; height >= smallest; --height) {
        for (const std::wstring& face : faces) {
            if (height == full && face == own) {
                continue;  // as it is, it does not fit
            }
            if (const HFONT font = FontThatFits(control, shape, face, height, text, room)) {
                return font;
            }
        }
    }
    return FontThatFits(control, shape, own, smallest, text, INT_MAX);
}

// A label or button text wider than its room would be cut (a label's
// Japanese text wraps at any character, and the second line is outside; a
// button's is clipped at both ends). It is drawn in the largest size, and
// at that size the face, that shows it whole.
// Returns the font made for it, null when the text fits as it is.
HFONT FitText(::HWND control) {
    const int length = ::GetWindowTextLengthW(control);
    if (length == 0) {
        return nullptr;
    }
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    text.resize(static_cast<std::size_t>(::GetWindowTextW(control, text.data(), length + 1)));
    const int room = TextRoom(control);
    const auto font = reinterpret_cast<HFONT>(::SendMessageW(control, WM_GETFONT, 0, 0));
    LOGFONTW shape{};
    if (font == nullptr || ::GetObjectW(font, sizeof shape, &shape) == 0 ||
        TextWidth(control, font, text) <= room) {
        return nullptr;
    }
    const HFONT fitted = LargestFontThatFits(control, shape, text, room);
    if (fitted != nullptr) {
        ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(fitted), FALSE);
    }
    return fitted;
}

}  // namespace

HFONT FitControlText(::HWND control) {
    if (!IsTextLabel(control) && !IsPushButton(control)) {
        return nullptr;
    }
    return FitText(control);
}

}  // namespace kestrel
