// The character grid: the device GDI draws on for the console driver and for text
// screenshots. One cell per device unit; every font is one cell high.
#pragma once
#include <string>
#include <vector>

#include "platform/win16.h"

namespace w16::gdi {

// A cell of a window's frame. `ch` keeps its ASCII form ('+', '-', '|'); a terminal that
// can show line-drawing characters shows the glyph named here instead.
enum class BoxGlyph : unsigned char {
    None,
    Horizontal,
    Vertical,
    TopLeft,
    TopRight,
    BottomLeft,
    BottomRight
};

// The character grid: one cell per device unit, a character and a colour pair per cell.
struct Cell {
    unsigned char ch = ' ';
    bool underline = false;
    COLORREF fg = 0;
    COLORREF bg = 0;
    BoxGlyph box = BoxGlyph::None;
};
struct Grid {
    int cols = 80, rows = 25;
    std::vector<Cell> cells;
    unsigned serial = 0;  // changes with every write
    Cell* At(int x, int y) {
        if (x < 0 || y < 0 || x >= cols || y >= rows) return nullptr;
        return &cells[(size_t)y * cols + x];
    }
};
Grid& Screen();
void ResizeScreen(int cols, int rows);
std::string ScreenText();  // rows of characters, trailing blanks cut, '\n' after each

}  // namespace w16::gdi
