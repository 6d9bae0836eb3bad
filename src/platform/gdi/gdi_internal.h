// What GDI offers USER beyond the Windows functions: device contexts onto the grid for
// windows, the drawing helpers of the built-in controls, the counts tests check, and GDI's
// own setting, the screen's resolution.
#pragma once
#include <string>
#include <vector>

#include "platform/gdi/grid.h"
#include "platform/win16.h"

namespace w16::gdi {

// Device contexts onto the grid for USER: origin and clip in screen cells; exclusions are
// the areas of windows lying above the one painted.
HDC MakeWindowDC(HWND w, const RECT& clipScreen, int originX, int originY,
                 const std::vector<RECT>& exclusions);
void ReleaseWindowDCs(HWND w);  // every DC still held for a window that goes away
bool DrawPrefixedText(HDC dc, int x, int y, const std::string& shown, int underline);
bool DrawPrefixedText(HDC dc, int x, int y, const char* shown, int n, int underline);
void FillCells(HDC dc, const RECT& r, COLORREF bg);
void MarkBox(HDC dc, int x, int y, BoxGlyph glyph);  // a frame cell drawn already: its glyph
void ResetGdi();                                     // no objects or DCs but the stock ones; 96 dots per inch
int LiveObjects();                                   // fonts and brushes created and not deleted
int LiveDCs();
const LOGFONT* FontInfo(HFONT f);  // null for no font
COLORREF BrushColor(HBRUSH b, bool* ok);

// The screen's resolution, GetDeviceCaps LOGPIXELSX/Y (96 by default); the configuration
// sets it (W16_LOGPIXELS, or w16::SetLogPixels in machine.h). Dialog fonts' heights
// follow it.
void SetLogPixels(int dpi);  // ignored unless positive
int LogPixels();             // on the pixel device, per logical pixel (the set value / PixelScale)

// The device in use as USER meets it: its size in device units (cells, or logical pixels),
// and on the pixel device the drawing helpers of the classic look. Above 144 dots per inch
// the pixel device draws each logical pixel as a square of PixelScale() pixels.
bool PixelDevice();
int PixelScale();
int ScreenWidth();
int ScreenHeight();
void FillArea(HDC dc, const RECT& r, COLORREF c);                          // FillCells on either device
void FrameBox(HDC dc, const RECT& r, COLORREF c);                          // a one-pixel frame inside r
void Edge(HDC dc, const RECT& r, COLORREF topLeft, COLORREF bottomRight);  // a bevel, one pixel
void DottedFrame(HDC dc, const RECT& r, COLORREF c);                       // the focus rectangle
void SetPixelAt(HDC dc, int x, int y, COLORREF c);
int TextWidth(HDC dc, const std::string& s);  // in the DC's font; characters on the grid
int TextWidth(HDC dc, const char* s, int n);
int TextHeight(HDC dc);  // the font's cell height; 1 on the grid
// The dialog base units of a font: average letter width and cell height (1 and 1 on the grid).
void BaseUnits(HFONT font, int* x, int* y);

}  // namespace w16::gdi
