// The Windows 3.x in-memory dialog template that DialogBoxIndirect takes, and its encoder: a
// header (style, number of controls, position and size in dialog units, menu, class and
// caption as zero-ended strings, and with DS_SETFONT the point size and face name), then one
// record per control (position, size and id, style, the class as a predefined class byte or a
// zero-ended name, the text, and a count of extra bytes followed by them). Every number is
// little-endian. Dependency-free, so that build-time generators use it as well.
#pragma once
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "base/le.h"

namespace dlgtemplate {

// Predefined control classes, given as one byte instead of a name.
constexpr uint8_t kButton = 0x80, kEdit = 0x81, kStatic = 0x82;
// The dialog style bit that puts the point size and face name into the header.
constexpr uint32_t kSetFont = 0x00000040;
// A template holds at most this many controls, and a control this many extra bytes.
constexpr size_t kMaxCount = 255;

struct Item {
    int16_t x = 0, y = 0, cx = 0, cy = 0;
    uint16_t id = 0;
    uint32_t style = 0;
    uint8_t classByte = 0;  // kButton, kEdit, kStatic, ...; 0: the class is given by name
    std::string className;  // used when classByte is 0
    std::string text;
    std::string extra;
};

struct Dialog {
    uint32_t style = 0;
    int16_t x = 0, y = 0, cx = 0, cy = 0;
    std::string menu;       // empty: no menu
    std::string className;  // empty: the standard dialog class
    std::string caption;
    uint16_t pointSize = 0;  // with kSetFont in the style
    std::string face;
    std::vector<Item> items;
};

// The template's bytes. Strings are written as they are, each ended by a zero byte (a zero
// inside one ends it early for the reader). Controls beyond kMaxCount, and extra bytes beyond
// kMaxCount, are left out.
inline std::string Encode(const Dialog& d) {
    std::string out;
    auto str = [&](const std::string& s) {
        out += s;
        out.push_back('\0');
    };
    size_t count = std::min(d.items.size(), kMaxCount);
    le::Put32(out, d.style);
    out.push_back(char(count));
    le::Put16(out, uint16_t(d.x)), le::Put16(out, uint16_t(d.y));
    le::Put16(out, uint16_t(d.cx)), le::Put16(out, uint16_t(d.cy));
    str(d.menu), str(d.className), str(d.caption);
    if (d.style & kSetFont) {
        le::Put16(out, d.pointSize);
        str(d.face);
    }
    for (size_t i = 0; i < count; ++i) {
        const Item& it = d.items[i];
        le::Put16(out, uint16_t(it.x)), le::Put16(out, uint16_t(it.y));
        le::Put16(out, uint16_t(it.cx)), le::Put16(out, uint16_t(it.cy));
        le::Put16(out, it.id);
        le::Put32(out, it.style);
        if (it.classByte)
            out.push_back(char(it.classByte));
        else
            str(it.className);
        str(it.text);
        size_t extra = std::min(it.extra.size(), kMaxCount);
        out.push_back(char(extra));
        out.append(it.extra, 0, extra);
    }
    return out;
}

}  // namespace dlgtemplate
