// The in-memory dialog template that DialogBoxIndirect takes: a header (style, number of
// controls, position and size in dialog units, menu, class and caption, and with DS_SETFONT
// the point size and face), then one record per control.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "platform/win16.h"

namespace w16::user {

struct DialogItemTemplate {
    int16_t x = 0, y = 0, cx = 0, cy = 0;
    WORD id = 0;
    DWORD style = 0;
    BYTE classByte = 0;  // 0x80 BUTTON, 0x81 EDIT, 0x82 STATIC, ...; 0 when named
    std::string className;
    std::string text;
    std::vector<BYTE> extra;
};

struct DialogTemplate {
    DWORD style = 0;
    int16_t x = 0, y = 0, cx = 0, cy = 0;
    std::string menu;
    std::string className;
    std::string caption;
    WORD pointSize = 0;
    std::string face;
    std::vector<DialogItemTemplate> items;
};

// False when the bytes end before the template does.
bool ParseDialogTemplate(const BYTE* p, size_t size, DialogTemplate* out);

// The bytes of a template (at most 255 controls; the menu is written as a name).
std::vector<BYTE> EncodeDialogTemplate(const DialogTemplate& t);

// The class name of a predefined class byte, or null for none that this machine has.
const char* PredefinedClassName(BYTE classByte);

}  // namespace w16::user
