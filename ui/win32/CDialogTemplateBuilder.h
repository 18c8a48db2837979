#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "DialogTemplate.h"

namespace kestrel {

// A dialog template of the tool as the in-memory DLGTEMPLATE that
// CreateDialogIndirectParamW takes: the window's styles, size, caption and
// font (DS_SETFONT), then every control in template order, which is the tab
// order, with its class, styles, position, size and text in UTF-16. Sizes
// are in dialog units; Windows converts them with the template's font.
class CDialogTemplateBuilder {
public:
    // `fontName`, when given, stands for the template's font (one that is
    // installed, in its place).
    explicit CDialogTemplateBuilder(const DialogTemplate& dialogTemplate,
                                    const char* fontName = nullptr);

    // DWORD-aligned, as the system reads it.
    const void* Data() const { return m_words.data(); }

    // The native window and control styles the template's flags stand for.
    static std::uint32_t DialogStyle(const DialogTemplate& dialogTemplate);
    static std::uint32_t ControlStyle(const ControlTemplate& control);

private:
    void AddDialog(const DialogTemplate& dialogTemplate, const char* fontName);
    void AddControl(const ControlTemplate& control);
    void AddDword(std::uint32_t value);
    void AddWord(std::uint16_t value);
    void AddText(const char* utf8);
    void AlignToDword();

    std::vector<std::uint16_t> m_words;
};

}  // namespace kestrel
