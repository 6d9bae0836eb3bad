// Message boxes: a dialog built at run time (icon, wrapped text, a row of buttons), run with
// the same modal loop as any dialog, so other windows keep getting paint and timer messages.
#include <algorithm>

#include "platform/user/modal.h"
#include "platform/user/user_internal.h"

namespace w16::user {

namespace {

struct Button {
    int id;
    const char* label;
    const char* name;  // as the log and the script spell it
};

const Button kOk{IDOK, "OK", "OK"}, kCancel{IDCANCEL, "Cancel", "Cancel"}, kAbort{IDABORT, "&Abort", "Abort"},
    kRetry{IDRETRY, "&Retry", "Retry"}, kIgnore{IDIGNORE, "&Ignore", "Ignore"}, kYes{IDYES, "&Yes", "Yes"},
    kNo{IDNO, "&No", "No"};

std::vector<Button> ButtonsOf(UINT style) {
    switch (style & 0x0F) {
        case MB_OKCANCEL: return {kOk, kCancel};
        case MB_ABORTRETRYIGNORE: return {kAbort, kRetry, kIgnore};
        case MB_YESNOCANCEL: return {kYes, kNo, kCancel};
        case MB_YESNO: return {kYes, kNo};
        case MB_RETRYCANCEL: return {kRetry, kCancel};
        default: return {kOk};
    }
}

// What Escape means: Cancel where there is one, else No, else the first button (OK alone).
int EscapeAnswer(const std::vector<Button>& b) {
    for (auto& x : b)
        if (x.id == IDCANCEL) return IDCANCEL;
    for (auto& x : b)
        if (x.id == IDNO) return IDNO;
    return b.front().id;
}

const char* IconName(UINT style) {
    switch (style & 0xF0) {
        case MB_ICONSTOP: return "stop";
        case MB_ICONQUESTION: return "question";
        case MB_ICONEXCLAMATION: return "exclamation";
        case MB_ICONINFORMATION: return "information";
        default: return "none";
    }
}

const char* IconGlyph(UINT style) {
    switch (style & 0xF0) {
        case MB_ICONSTOP: return "(X)";
        case MB_ICONQUESTION: return "(?)";
        case MB_ICONEXCLAMATION: return "(!)";
        case MB_ICONINFORMATION: return "(i)";
        default: return nullptr;
    }
}

std::string NameOf(int id) {
    for (auto* b : {&kOk, &kCancel, &kAbort, &kRetry, &kIgnore, &kYes, &kNo})
        if (b->id == id) return b->name;
    return std::to_string(id);
}

BOOL MessageBoxProc(HWND h, UINT msg, WPARAM wp, LPARAM) {
    if (msg != WM_COMMAND) return FALSE;
    Window* w = Find(h);
    if (!w || !w->dlg) return FALSE;
    auto& ids = w->dlg->buttons;
    if (std::find(ids.begin(), ids.end(), (int)wp) != ids.end())
        EndDialog(h, (int)wp);
    else if (wp == IDCANCEL)
        EndDialog(h, w->dlg->escapeAnswer);
    return TRUE;
}

size_t DefaultIndex(UINT style, const std::vector<Button>& buttons) {
    return ((style >> 8) & 0x0F) < buttons.size() ? ((style >> 8) & 0x0F) : 0;
}

HWND CreateBox(HWND ownerRoot, const std::string& title, UINT style, const std::vector<Button>& buttons,
               RECT rect) {
    auto info = std::make_unique<DialogInfo>();
    info->proc = MessageBoxProc;
    info->messageBox = true;
    info->boxStyle = style;
    info->escapeAnswer = EscapeAnswer(buttons);
    for (auto& b : buttons) info->buttons.push_back(b.id);
    info->defId = buttons[DefaultIndex(style, buttons)].id;
    DWORD dstyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    HWND box = CreateWindowInternal(FindClass("#32770"), title.c_str(), dstyle, rect, ownerRoot, 0, 0,
                                    std::move(info));
    if (box) Find(box)->centred = true;
    return box;
}

void LogAnswer(const std::string& title, const std::string& body, UINT style,
               const std::vector<Button>& buttons, int answer);

// Where a box goes on the device and where its row of buttons stands in its client area.
struct BoxLayout {
    int screenW, screenH;  // the device's size
    int winW, winH;        // the whole box, frame included: centred on the screen
    int rowX, rowY;        // the first button's top left
    int buttonW, buttonH, gap;
};

// Makes the box, has `addText(box, staticClass)` add its icon and text, adds the row of
// buttons with the default one focused, runs the box and logs the answer. The same on every
// device: only the layout and the text's controls differ.
template <typename AddText>
int RunBox(HWND owner, const std::string& body, const std::string& title, UINT style,
           const std::vector<Button>& buttons, const BoxLayout& l, AddText addText) {
    RECT rect{(int16_t)((l.screenW - l.winW) / 2), (int16_t)std::max(0, (l.screenH - l.winH) / 2), 0, 0};
    rect.right = (int16_t)(rect.left + l.winW);
    rect.bottom = (int16_t)(rect.top + l.winH);
    HWND ownerRoot = FindLive(owner) ? RootOf(owner) : 0;
    ModalScope scope(ownerRoot);
    HWND box = CreateBox(ownerRoot, title, style, buttons, rect);
    if (!box) return 0;
    scope.dlg = box;
    addText(box, FindClass("STATIC"));
    size_t defIndex = DefaultIndex(style, buttons);
    const WindowClass* btn = FindClass("BUTTON");
    HWND defButton = 0;
    for (size_t i = 0; i < buttons.size(); ++i) {
        DWORD bs = WS_CHILD | WS_VISIBLE | WS_TABSTOP | (i == defIndex ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
        int x = l.rowX + (int)i * (l.buttonW + l.gap);
        RECT r{(int16_t)x, (int16_t)l.rowY, (int16_t)(x + l.buttonW), (int16_t)(l.rowY + l.buttonH)};
        HWND b = CreateWindowInternal(btn, buttons[i].label, bs, r, box, (WORD)buttons[i].id, 0, nullptr);
        if (i == defIndex) defButton = b;
    }
    if (defButton) SetFocus(defButton);
    ShowWindow(box, SW_SHOW);
    int answer = RunModal(scope);
    LogAnswer(title, body, style, buttons, answer);
    return answer;
}

int PixelMessageBox(HWND owner, const std::string& body, const std::string& title, UINT style,
                    const std::vector<Button>& buttons);

}  // namespace

int MessageBoxButtonId(HWND box, const char* name) {
    Window* w = Find(box);
    if (!w || !w->dlg || !w->dlg->messageBox) return 0;
    for (int id : w->dlg->buttons) {
        std::string n = NameOf(id);
        if (n.size() == std::string(name).size() && std::equal(n.begin(), n.end(), name, [](char a, char b) {
                return std::tolower((unsigned char)a) == std::tolower((unsigned char)b);
            }))
            return id;
    }
    return 0;
}

HWND ActiveMessageBox() {
    HWND a = ActiveWindow();
    Window* w = Find(a);
    return (w && w->dlg && w->dlg->messageBox) ? a : 0;
}

HWND ModalDialogForScript() {
    HWND a = ActiveWindow();
    Window* w = Find(a);
    return (w && w->dlg && !w->dlg->messageBox) ? a : 0;
}

bool DescribeDialog(HWND dlg, DialogFacts* out) {
    Window* w = Find(dlg);
    if (!w || !w->dlg) return false;
    out->messageBox = w->dlg->messageBox;
    out->owned = w->owner != 0;
    out->statics.clear();
    for (HWND ch : w->children)
        if (Window* k = Find(ch); k && k->cls && k->cls->builtin == Builtin::Static)
            out->statics.emplace_back(ch, k->text);
    return true;
}

}  // namespace w16::user

using namespace w16::user;

int MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT style) {
    std::string body = text ? text : "";
    std::string title = caption ? caption : "Error";
    std::vector<Button> buttons = ButtonsOf(style);
    const char* glyph = IconGlyph(style);
    if (w16::gdi::PixelDevice()) return PixelMessageBox(owner, body, title, style, buttons);

    // Layout on the grid: text wrapped to five eighths of the screen, buttons centred below,
    // the box wide enough for its caption. A text taller than the screen allows shows as many
    // lines as fit and scrolls (two columns on its right mark that there is more).
    const w16::gdi::Grid& g = w16::gdi::Screen();
    int limit = std::max(16, g.cols * 5 / 8);
    int iconW = glyph ? 4 : 0;
    int maxClientW = std::max(8, g.cols - 2);
    limit = std::min(limit, std::max(1, maxClientW - 4 - iconW));
    int maxTextH = std::max(1, g.rows - 2 - 4);
    auto spans = WrapSpans(body, limit, true);
    bool scrolls = (int)spans.size() > maxTextH;
    if (scrolls) spans = WrapSpans(body, std::max(1, limit - 2), true);
    int textW = 1;
    for (auto& s : spans) textW = std::max(textW, (int)s.len);
    if (scrolls) textW += 2;
    int textH = std::min(maxTextH, std::max(1, (int)spans.size()));
    int buttonW = 10, gap = 2;
    int rowW = (int)buttons.size() * buttonW + ((int)buttons.size() - 1) * gap;
    int captionW = (int)title.size() + 4;  // the system menu box, a blank either side
    int clientW = std::min(std::max({iconW + textW, rowW, captionW}) + 4, maxClientW);
    int clientH = textH + 4;
    BoxLayout l{g.cols, g.rows, clientW + 2, clientH + 2, (clientW - rowW) / 2, clientH - 2, buttonW, 1, gap};
    return RunBox(owner, body, title, style, buttons, l, [&](HWND box, const WindowClass* stat) {
        if (glyph)
            CreateWindowInternal(stat, glyph, WS_CHILD | WS_VISIBLE | SS_NOPREFIX, RECT{2, 1, 5, 2}, box,
                                 0xFFFF, 0, nullptr);
        int tx = 2 + iconW;
        HWND textWnd = CreateWindowInternal(
            stat, body.c_str(), WS_CHILD | WS_VISIBLE | SS_NOPREFIX,
            RECT{(int16_t)tx, 1, (int16_t)std::min(clientW - 1, tx + textW), (int16_t)(1 + textH)}, box,
            0xFFFF, 0, nullptr);
        if (scrolls) {
            Window* t = Find(textWnd);
            Window* b = Find(box);
            if (t && b && b->dlg) {
                t->scrollMarks = true;
                b->dlg->scrollText = textWnd;
            }
        }
    });
}

namespace w16::user {
namespace {

void LogAnswer(const std::string& title, const std::string& body, UINT style,
               const std::vector<Button>& buttons, int answer) {
    std::string line = "msgbox caption=\"";
    line += Quote(title.c_str());
    line += "\" text=\"";
    line += Quote(body.c_str());
    line += "\" buttons=";
    for (size_t i = 0; i < buttons.size(); ++i) {
        if (i) line += ',';
        line += buttons[i].name;
    }
    line += " icon=";
    line += IconName(style);
    line += " -> ";
    line += NameOf(answer);
    LogLine(line);
}

// The box in the classic look: the icon at the top left, the text wrapped to about five
// eighths of the screen in the system font, a row of buttons centred below; sizes follow
// the font's base units, so the box grows with the dots per inch.
int PixelMessageBox(HWND owner, const std::string& body, const std::string& title, UINT style,
                    const std::vector<Button>& buttons) {
    HDC dc = CreateDC("DISPLAY", nullptr, nullptr, nullptr);
    int bx = 0, by = 0;
    gdi::BaseUnits(0, &bx, &by);
    int margin = bx * 2, iconW = IconGlyph(style) ? 32 + margin : 0;
    int sw = gdi::ScreenWidth(), sh = gdi::ScreenHeight();
    int th = gdi::TextHeight(dc);
    int limit = std::max(bx * 16, sw * 5 / 8);
    std::vector<LineSpan> spans = WrapPixels(dc, body, limit);
    int textW = 1;
    for (auto& s : spans) textW = std::max(textW, gdi::TextWidth(dc, body.substr(s.start, s.len)));
    int textH = std::max(1, (int)spans.size()) * th;
    int buttonW = bx * 40 / 4, buttonH = by * 14 / 8, gap = bx * 2;
    for (auto& b : buttons)
        buttonW = std::max(buttonW, gdi::TextWidth(dc, StripPrefix(b.label, nullptr)) + 2 * bx);
    int rowW = (int)buttons.size() * buttonW + ((int)buttons.size() - 1) * gap;
    int captionW = gdi::TextWidth(dc, title) + CaptionHeight() + 4 * bx;
    DeleteDC(dc);
    int clientW = std::min(std::max({iconW + textW, rowW, captionW}) + 2 * margin, sw - 8);
    int contentH = std::max(textH, iconW ? 32 : 0);
    int clientH = std::min(margin + contentH + margin + buttonH + margin, sh - 8 - CaptionHeight());
    Window probe;
    probe.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    probe.cls = FindClass("#32770");
    RECT in = FrameInsets(&probe);
    BoxLayout l{sw,
                sh,
                clientW + in.left + in.right,
                clientH + in.top + in.bottom,
                (clientW - rowW) / 2,
                clientH - margin - buttonH,
                buttonW,
                buttonH,
                gap};
    return RunBox(owner, body, title, style, buttons, l, [&](HWND box, const WindowClass* stat) {
        auto R = [](int l, int t, int w, int h) {
            return RECT{(int16_t)l, (int16_t)t, (int16_t)(l + w), (int16_t)(t + h)};
        };
        if (iconW)
            CreateWindowInternal(stat, IconGlyph(style), WS_CHILD | WS_VISIBLE | SS_NOPREFIX | kStaticIcon,
                                 R(margin, margin, 32, 32), box, 0xFFFF, 0, nullptr);
        int ty = margin + (contentH - textH) / 2;
        CreateWindowInternal(stat, body.c_str(), WS_CHILD | WS_VISIBLE | SS_NOPREFIX,
                             R(margin + iconW, ty, clientW - 2 * margin - iconW, textH), box, 0xFFFF, 0,
                             nullptr);
    });
}

}  // namespace
}  // namespace w16::user

void MessageBeep(UINT) {}

void SetRect(RECT* r, int left, int top, int right, int bottom) {
    if (r) *r = RECT{(int16_t)left, (int16_t)top, (int16_t)right, (int16_t)bottom};
}
