// Window classes and windows: the class table (names compared without case), the window
// table with 16-bit handles, parent/child and owner links, window words, text, placement,
// visibility, enabling, focus and the default window procedure.
#include <algorithm>
#include <cstring>
#include <exception>

#include "platform/drivers/driver.h"
#include "platform/gdi/pixels.h"
#include "platform/user/user_internal.h"

namespace w16::user {

namespace {

// Negative offsets of GetWindowWord / GetWindowLong.
constexpr int kGwwHInstance = -6;
constexpr int kGwwHwndParent = -8;
constexpr int kGwwId = -12;
constexpr int kGwlStyle = -16;
constexpr int kGwlExStyle = -20;

// Handles advance by two from kFirstHandle, so the slot of a window in windowSlots is (h -
// kFirstHandle) / 2. Any change to the step has to be made in NewHandle, Dispose and
// CreateWindowInternal together.
constexpr HWND kFirstHandle = kFirstWindow;
constexpr HWND kLastHandle = 0x7FFE;

// The lists hold handles, not pointers, so a window can vanish during a callback and a later
// lookup simply fails instead of following a dead pointer.
struct Tables {
    std::vector<std::unique_ptr<WindowClass>> classes;
    std::vector<HWND> top;  // top-level windows, bottom of the z-order first
    HWND nextHandle = kFirstHandle;
    ATOM nextAtom = 0xC000;
    HWND focus = 0;
    HCURSOR cursor = 0;
};

// A function-local static is built on first use, so the tables exist even for a caller that runs
// during static initialisation.
Tables& T() {
    static Tables t;
    return t;
}

// GetDlgItem's last answer (a program asks for the same control again and again), good
// until a window is made or goes away or a control's id changes: each of those counts here.
unsigned long layoutChanges = 0;
// The stamp starts at the largest unsigned long while layoutChanges starts at 0, so the first
// lookup cannot match this empty answer.
struct ItemAnswer {
    HWND dlg = 0;
    WORD id = 0;
    unsigned long at = ~0ul;
    HWND found = 0;
} lastItem;

// Folds to upper case by subtracting 32, so 0xE9 becomes 0xC9. 0xF7 is the division sign and 0xFF
// has no capital within Latin-1, so both stay as they are.
unsigned char FoldCase(unsigned char c) {
    if (c >= 'a' && c <= 'z') return (unsigned char)(c - 32);
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return (unsigned char)(c - 32);  // Latin-1 letters
    return c;
}

bool SameName(const std::string& a, const char* b) {
    size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i)
        if (FoldCase((unsigned char)a[i]) != FoldCase((unsigned char)b[i])) return false;
    return true;
}

// Goes straight into the table without RegisterClass's duplicate check. The builtin kind set here
// is what makes UnregisterClass refuse the class and what WindowAt and FrameInsets test.
void AddBuiltin(const char* name, WNDPROC proc, Builtin kind, HBRUSH brush) {
    auto c = std::make_unique<WindowClass>();
    c->name = name;
    c->wc.lpfnWndProc = proc;
    c->wc.hbrBackground = brush;
    c->wc.hCursor = LoadCursor(0, IDC_ARROW);
    c->builtin = kind;
    c->atom = T().nextAtom++;
    T().classes.push_back(std::move(c));
}

// The search resumes where the last one stopped, so a freed handle is not given out again until
// the range has wrapped round. The number of tries is one more than the number of handles, so a
// full table ends in 0 rather than an endless loop.
HWND NewHandle() {
    Tables& t = T();
    for (int tries = 0; tries < (kLastHandle - kFirstHandle) / 2 + 2; ++tries) {
        HWND h = t.nextHandle;
        t.nextHandle = (HWND)(t.nextHandle + 2);
        if (t.nextHandle > kLastHandle) t.nextHandle = kFirstHandle;
        if (!Find(h)) return h;
    }
    return 0;
}

// WS_CHILD decides which list holds the handle: the parent's children or the top-level list. The
// Window must still be in its slot, because its style and parent are read here.
void Unlink(Window* w) {
    Tables& t = T();
    ++layoutChanges;
    if (w->style & WS_CHILD) {
        if (Window* p = Find(w->parent)) {
            auto& c = p->children;
            c.erase(std::remove(c.begin(), c.end(), w->handle), c.end());
        }
    } else {
        t.top.erase(std::remove(t.top.begin(), t.top.end(), w->handle), t.top.end());
    }
}

// A window system shows each top-level window on its own: it hears of every change.
void TopLevelChanged(const Window* w) {
    if (w && !(w->style & WS_CHILD)) drivers::ActiveDriver().topLevelChanged(w->handle);
}

// The last steps of a window's end: nothing of it is left in any table.
void Dispose(HWND h) {
    // The driver is told while the window can still be looked up, and the slot is reset last
    // because that frees the Window which w points to. A dialog's font belongs to the dialog and
    // is deleted with it.
    Window* w = Find(h);
    if (!w) return;
    if (!(w->style & WS_CHILD)) drivers::ActiveDriver().topLevelDestroyed(h);
    KillTimersOf(h);
    RemoveMessagesFor(h);
    gdi::ReleaseWindowDCs(h);
    if (w->dlg && w->dlg->font) DeleteObject(w->dlg->font);
    if (T().focus == h) T().focus = 0;
    if (CurrentCaret().owner == h) CurrentCaret() = Caret{};
    Unlink(w);
    windowSlots[(h - kFirstHandle) / 2].reset();
}

// A parent gets WM_DESTROY before its children, and WM_NCDESTROY after they are gone. A handler
// that throws does not stop the teardown: the first exception is kept in err for the caller and
// later ones are dropped.
void DestroyTree(HWND h, std::exception_ptr& err) {
    Window* w = Find(h);
    if (!w) return;
    w->destroying = true;
    try {
        Send(h, WM_DESTROY, 0, 0);
    } catch (...) {
        if (!err) err = std::current_exception();
    }
    // The WM_DESTROY handler may itself have removed the window, so the old pointer cannot be used
    // without a new lookup.
    if ((w = Find(h)) == nullptr) return;
    // A copy is walked because each child's Dispose erases it from the parent's own list.
    std::vector<HWND> kids = w->children;
    for (HWND c : kids) DestroyTree(c, err);
    try {
        Send(h, WM_NCDESTROY, 0, 0);
    } catch (...) {
        if (!err) err = std::current_exception();
    }
    Dispose(h);
}

// The right and bottom edges are outside: a span from 0 to 10 holds 0 and 9 but not 10. An empty
// rectangle therefore contains no point, and windows that touch do not share one.
bool Contains(const RECT& r, int x, int y) {
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

}  // namespace

// ---- Table access ----

// Handles are handed out in turn from the bottom of their range, so the table is as long as
// the highest handle given out needs (at most the whole range, 14,336 slots).
constinit std::vector<std::unique_ptr<Window>> windowSlots;

// This is the live list, not a copy. Creating, showing, raising or destroying a top-level window
// changes it, so a caller must not keep iterators across such a call.
const std::vector<HWND>& TopLevel() { return T().top; }

// Climbs parent links only, not owner links, so an owned pop-up is its own root. If a parent
// cannot be found, the last window reached is the answer; an unknown handle gives 0.
HWND RootOf(HWND h) {
    Window* w = Find(h);
    while (w && (w->style & WS_CHILD)) {
        Window* p = Find(w->parent);
        if (!p) break;
        w = p;
    }
    return w ? w->handle : 0;
}

// A window is not its own descendant, which is why callers compare the two handles separately.
// Ownership does not count here either.
bool IsDescendant(HWND h, HWND ancestor) {
    Window* w = Find(h);
    while (w && (w->style & WS_CHILD)) {
        if (w->parent == ancestor) return true;
        w = Find(w->parent);
    }
    return false;
}

bool EnabledChain(HWND h) {
    for (Window* w = FindHere(h); w; w = (w->style & WS_CHILD) ? FindHere(w->parent) : nullptr)
        if (w->style & WS_DISABLED) return false;
    // For an unknown handle the loop runs zero times and finds no objection, so this last lookup
    // turns the answer into false.
    return Find(h) != nullptr;
}

bool VisibleChain(HWND h) {
    for (Window* w = FindHere(h); w; w = (w->style & WS_CHILD) ? FindHere(w->parent) : nullptr)
        if (!(w->style & WS_VISIBLE)) return false;
    return Find(h) != nullptr;
}

RECT FrameInsets(const Window* w) {
    RECT r{0, 0, 0, 0};
    if (w && gdi::PixelDevice()) return PixelFrameInsets(w);
    if (!w || (w->style & WS_CHILD)) return r;
    // Without a pixel device a frame is one unit thick and children have none. DS_MODALFRAME is
    // looked at only for the built-in dialog class, since the low style bits mean different things
    // to different classes.
    bool dialogFrame = w->cls && w->cls->builtin == Builtin::Dialog && (w->style & DS_MODALFRAME);
    int b = ((w->style & (WS_BORDER | WS_DLGFRAME | WS_THICKFRAME)) || dialogFrame) ? 1 : 0;
    r.left = r.right = r.bottom = (int16_t)b;
    r.top = (int16_t)b;
    // The caption shares the top border's line, so the top inset stays 1 instead of growing to 2.
    // WS_CAPTION is made of two bits, hence the comparison with the full mask.
    if ((w->style & WS_CAPTION) == WS_CAPTION) r.top = 1;
    return r;
}

// A child's rect is relative to its parent's client area, so this and ClientRectScreen call each
// other up to the top-level window. With one-unit insets, a top-level left edge of 10 gives a
// client left of 11, and a child whose left is 2 lands at 13.
RECT WindowRectScreen(const Window* w) {
    RECT r = w->rect;
    if (w->style & WS_CHILD) {
        if (Window* p = FindHere(w->parent)) {
            RECT pc = ClientRectScreen(p);
            r.left = (int16_t)(r.left + pc.left);
            r.right = (int16_t)(r.right + pc.left);
            r.top = (int16_t)(r.top + pc.top);
            r.bottom = (int16_t)(r.bottom + pc.top);
        }
    }
    return r;
}

RECT ClientRectScreen(const Window* w) {
    RECT r = WindowRectScreen(w);
    RECT in = FrameInsets(w);
    r.left = (int16_t)(r.left + in.left);
    r.top = (int16_t)(r.top + in.top);
    // The clamp makes a window too small for its frame have an empty client area, not a negative
    // one. From left 10 to right 11 with insets of 1, left becomes 11 and right would be 10, so
    // right is raised to 11.
    r.right = (int16_t)std::max<int>(r.left, r.right - in.right);
    r.bottom = (int16_t)std::max<int>(r.top, r.bottom - in.bottom);
    return r;
}

const WindowClass* FindClass(const char* name) {
    // A value below 0x10000 is a number in place of a string pointer and must not be read as text;
    // such lookups find nothing. A class that is found keeps its address while the table grows,
    // because the table holds pointers to separately allocated objects.
    if (!name || (uintptr_t)name < 0x10000) return nullptr;
    for (auto& c : T().classes)
        if (SameName(c->name, name)) return c.get();
    return nullptr;
}

// The procedure runs at once on the caller's stack, and its exceptions pass through. It may
// destroy h or other windows, so callers must look up their Window pointers again afterwards. A
// window that is not found answers 0.
LRESULT Send(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    Window* w = FindHere(h);
    if (!w || !w->proc) return 0;
    WNDPROC proc = w->proc;
    return proc(h, msg, wp, lp);
}

// Activation is not stored anywhere: the active window is the highest one in the z-order that is
// visible and enabled. Raising, hiding or disabling a window can therefore change the answer
// without any further step.
HWND ActiveWindow() {
    auto& top = T().top;
    for (auto it = top.rbegin(); it != top.rend(); ++it) {
        Window* w = FindLive(*it);
        if (w && (w->style & WS_VISIBLE) && !(w->style & WS_DISABLED)) return w->handle;
    }
    return 0;
}

HWND WindowAt(int x, int y, bool* nonClient) {
    auto& top = T().top;
    *nonClient = false;
    // The list runs from bottom to top, so it is walked backwards and the first window containing
    // the point wins. Disabled windows are hit too. The nonClient flag speaks of the top-level
    // frame only, not of a child's.
    for (auto it = top.rbegin(); it != top.rend(); ++it) {
        Window* w = FindLive(*it);
        if (!w || !(w->style & WS_VISIBLE)) continue;
        if (!Contains(WindowRectScreen(w), x, y)) continue;
        if (!Contains(ClientRectScreen(w), x, y)) {
            *nonClient = true;
            return w->handle;
        }
        // The deepest visible child under the point; statics let clicks through to their parent.
        for (bool descended = true; descended;) {
            descended = false;
            for (auto c = w->children.rbegin(); c != w->children.rend(); ++c) {
                Window* k = FindLive(*c);
                if (!k || !(k->style & WS_VISIBLE)) continue;
                if (!Contains(WindowRectScreen(k), x, y)) continue;
                // Leaving the inner loop here keeps descended false, so the search ends with the
                // static's parent. Siblings lying beneath the static are not tried.
                if (k->cls && k->cls->builtin == Builtin::Static) break;
                w = k;
                descended = true;
                break;
            }
        }
        return w->handle;
    }
    return 0;
}

// Clearing the table frees class objects that windows point to, so windows have to be gone first,
// as in ResetWindows. The four built-in classes take atoms 0xC000 to 0xC003, and the next
// registered class gets 0xC004.
void InitClasses() {
    Tables& t = T();
    t.classes.clear();
    t.nextAtom = 0xC000;
    AddBuiltin("#32770", DialogWndProc, Builtin::Dialog, (HBRUSH)(COLOR_BTNFACE + 1));
    AddBuiltin("BUTTON", ButtonWndProc, Builtin::Button, 0);
    AddBuiltin("EDIT", EditWndProc, Builtin::Edit, 0);
    AddBuiltin("STATIC", StaticWndProc, Builtin::Static, 0);
}

void ResetWindows() {
    Tables& t = T();
    // The counter moves on rather than back to zero. Handles start again from the same value, so a
    // remembered GetDlgItem answer could otherwise match a new dialog with an old handle.
    ++layoutChanges;
    // The windows are dropped without WM_DESTROY or WM_NCDESTROY being sent to their procedures.
    windowSlots.clear();
    t.top.clear();
    t.nextHandle = kFirstHandle;
    t.focus = 0;
    t.cursor = 0;
    CurrentCaret() = Caret{};
    InitClasses();
}

bool AnyVisibleTopLevel() {
    for (HWND h : T().top) {
        Window* w = FindLive(h);
        if (w && (w->style & WS_VISIBLE)) return true;
    }
    return false;
}

// Returns 0 if the class is missing, a child has no usable parent, handles run out, or the window
// refuses creation or is destroyed by its own handlers. The window takes ownership of dlg.
HWND CreateWindowInternal(const WindowClass* cls, const char* title, DWORD style, RECT rect,
                          HWND parentOrOwner, WORD id, HINSTANCE inst, std::unique_ptr<DialogInfo> dlg) {
    if (!cls) return 0;
    bool child = (style & WS_CHILD) != 0;
    Window* parent = FindLive(parentOrOwner);
    if (child && !parent) return 0;
    HWND h = NewHandle();
    if (!h) return 0;
    auto w = std::make_unique<Window>();
    w->handle = h;
    w->cls = cls;
    w->proc = cls->wc.lpfnWndProc;
    // Visibility is held back until creation has succeeded. ShowWindow does nothing for a window
    // already marked visible, so keeping the bit here would skip WM_SHOWWINDOW and the raise to
    // the top.
    w->style = style & ~WS_VISIBLE;
    w->rect = rect;
    w->text = title ? title : "";
    w->id = child ? id : 0;
    w->inst = inst;
    w->cursor = cls->wc.hCursor;
    w->extra.assign((size_t)std::max(0, cls->wc.cbWndExtra), 0);
    w->dlg = std::move(dlg);
    ++layoutChanges;
    if (child) {
        w->parent = parentOrOwner;
        parent->children.push_back(h);
    } else {
        // An owner is always a root window: if a button inside a dialog is passed, the dialog
        // becomes the owner.
        w->owner = parent ? RootOf(parentOrOwner) : 0;
        T().top.push_back(h);
    }
    PaintMayBeDue();
    // The slot must be filled before the first message, since Send finds the window by its handle.
    // After the move w is empty, and only h may be used.
    size_t slot = (size_t)(h - kFirstHandle) / 2;
    if (slot >= windowSlots.size()) windowSlots.resize(slot + 1);
    windowSlots[slot] = std::move(w);
    try {
        // A zero from WM_NCCREATE or -1 from WM_CREATE cancels the creation. WM_CREATE is not sent
        // once WM_NCCREATE has refused.
        if (!Send(h, WM_NCCREATE, 0, 0) || Send(h, WM_CREATE, 0, 0) == -1) {
            DestroyWindow(h);
            return 0;
        }
        if ((style & WS_VISIBLE) && Find(h)) ShowWindow(h, SW_SHOW);
    } catch (...) {
        // A half-made window must not stay in the tables when a handler throws. Errors raised
        // during this cleanup are dropped so that the original exception reaches the caller.
        if (Find(h)) {
            std::exception_ptr ignored;
            DestroyTree(h, ignored);
        }
        throw;
    }
    return Find(h) ? h : 0;
}

void SetCurrentCursor(HCURSOR c) { T().cursor = c; }
HCURSOR CurrentCursor() { return T().cursor; }
// The stored handle is checked at each reading, so a focus window that is no longer live reads as
// 0.
HWND FocusWindow() { return FindLive(T().focus) ? T().focus : 0; }

// On false, out is left untouched. The owner is given as stored, and both rectangles are in screen
// coordinates.
bool DescribeTopLevel(HWND h, TopLevelFacts* out) {
    Window* w = FindLive(h);
    if (!w || (w->style & WS_CHILD)) return false;
    out->visible = (w->style & WS_VISIBLE) != 0;
    out->enabled = !(w->style & WS_DISABLED);
    out->window = w->rect;
    out->client = ClientRectScreen(w);
    out->caption = w->text;
    out->owner = w->owner;
    return true;
}

void MoveTopLevelClientTo(HWND h, int x, int y) {
    Window* w = FindLive(h);
    if (!w || (w->style & WS_CHILD)) return;
    RECT c = ClientRectScreen(w);
    // The outer corner moves by the distance the client corner has to travel. With the window at
    // 10, its client at 11 and a wanted x of 31, the new left is 10 + 20 = 30.
    int left = w->rect.left + (x - c.left), top = w->rect.top + (y - c.top);
    if (left != w->rect.left || top != w->rect.top)
        SetWindowPos(h, 0, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The close travels as Alt+F4 through the input queue, so the program sees it as a key first;
// DefWindowProc turns it into SC_CLOSE and then WM_CLOSE. The key names no window, hence the test
// that h is the active one.
void QueueClose(HWND h) {
    if (h && h == ActiveWindow()) QueueKey(0x73 /* F4 */, 0, ModAlt);
}

void ActivateTopLevel(HWND h) {
    Window* w = FindLive(h);
    if (!w || (w->style & WS_CHILD) || !(w->style & WS_VISIBLE) || (w->style & WS_DISABLED)) return;
    // Raising the window is what activates it, because ActiveWindow reads the z-order. A hidden or
    // disabled window is turned away above, as raising it would not make it active.
    if (h != ActiveWindow()) SetWindowPos(h, 0, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

}  // namespace w16::user

using namespace w16::user;

// ---- Classes ----

ATOM RegisterClass(const WNDCLASS* wc) {
    if (!wc || !wc->lpszClassName || (uintptr_t)wc->lpszClassName < 0x10000 || !*wc->lpszClassName) return 0;
    if (FindClass(wc->lpszClassName)) return 0;
    auto c = std::make_unique<WindowClass>();
    c->name = wc->lpszClassName;
    c->wc = *wc;
    // The name has been copied into c->name, and the caller's strings may not outlive this call,
    // so the stored structure keeps neither pointer.
    c->wc.lpszClassName = nullptr;
    c->wc.lpszMenuName = nullptr;
    c->atom = T().nextAtom++;
    ATOM a = c->atom;
    T().classes.push_back(std::move(c));
    return a;
}

// Windows hold a plain pointer to their class, so a class with any window left in the table must
// stay. Built-in classes are refused as well.
BOOL UnregisterClass(LPCSTR name, HINSTANCE) {
    const WindowClass* c = FindClass(name);
    if (!c || c->builtin != Builtin::None) return FALSE;
    for (auto& w : windowSlots)
        if (w && w->cls == c) return FALSE;  // still in use
    auto& v = T().classes;
    v.erase(std::remove_if(v.begin(), v.end(), [&](auto& p) { return p.get() == c; }), v.end());
    return TRUE;
}

// ---- Creation and destruction ----

HWND CreateWindow(LPCSTR cls, LPCSTR title, DWORD style, int x, int y, int w, int h, HWND parent,
                  HMENU idOrMenu, HINSTANCE inst, void*) {
    // Width and height become right and bottom edges: x 10 and width 20 give 10 to 30. An unknown
    // class name becomes a null class, which CreateWindowInternal answers with 0.
    RECT r{(int16_t)x, (int16_t)y, (int16_t)(x + w), (int16_t)(y + h)};
    return CreateWindowInternal(FindClass(cls), title, style, r, parent, (WORD)idOrMenu, inst, nullptr);
}

BOOL DestroyWindow(HWND h) {
    Window* w = FindLive(h);
    if (!w) return FALSE;
    if (w->style & WS_VISIBLE) {
        w->style &= ~WS_VISIBLE;
        RepaintEverything();
    }
    std::exception_ptr err;
    // Pop-ups owned by it go first, as on the real system.
    std::vector<HWND> owned;
    // The handles are gathered first because each destruction changes the top-level list. The
    // recursive call takes care of pop-ups that are themselves owners.
    for (HWND t : T().top)
        if (Window* o = FindLive(t); o && o->owner == h) owned.push_back(t);
    for (HWND o : owned) {
        try {
            DestroyWindow(o);
        } catch (...) {
            if (!err) err = std::current_exception();
        }
    }
    // This has to come before DestroyTree, while the parent links that IsDescendant climbs still
    // exist. The focus is simply cleared, without WM_KILLFOCUS.
    if (T().focus == h || IsDescendant(T().focus, h)) T().focus = 0;
    DestroyTree(h, err);
    // Rethrown only now, so an exception from a handler leaves no part of the tree or its pop-ups
    // behind.
    if (err) std::rethrow_exception(err);
    return TRUE;
}

BOOL IsWindow(HWND h) { return FindLive(h) != nullptr; }

HWND GetParent(HWND h) {
    Window* w = Find(h);
    if (!w) return 0;
    return (w->style & WS_CHILD) ? w->parent : w->owner;
}

HWND GetDlgItem(HWND dlg, int id) {
    // Only the low 16 bits of the id count, so -1 and 0xFFFF ask for the same control. A search
    // that found nothing is remembered too. Where ids repeat, the child created first wins, and
    // grandchildren are not searched.
    if (lastItem.at == layoutChanges && lastItem.dlg == dlg && lastItem.id == (WORD)id) return lastItem.found;
    Window* d = Find(dlg);
    if (!d) return 0;
    HWND found = 0;
    for (HWND c : d->children)
        if (Window* k = FindHere(c); k && k->id == (WORD)id) {
            found = c;
            break;
        }
    lastItem = ItemAnswer{dlg, (WORD)id, layoutChanges, found};
    return found;
}

int GetDlgCtrlID(HWND h) {
    Window* w = Find(h);
    return w ? w->id : 0;
}

// ---- Visibility, enabling, text ----

BOOL ShowWindow(HWND h, int cmd) {
    Window* w = FindLive(h);
    if (!w) return FALSE;
    bool was = (w->style & WS_VISIBLE) != 0;
    // Every command but SW_HIDE has the same effect. The return value is the visibility before the
    // call, not success.
    bool show = cmd != SW_HIDE;
    if (was == show) return was;
    Send(h, WM_SHOWWINDOW, show, 0);
    // WM_SHOWWINDOW goes out before the style changes, and its handler may destroy the window.
    if (!(w = Find(h))) return was;
    if (show) {
        w->style |= WS_VISIBLE;
        PaintMayBeDue();
        // Showing a top-level window puts it at the top of the z-order, which also makes it the
        // active window if it is enabled.
        if (!(w->style & WS_CHILD)) {
            auto& top = T().top;
            top.erase(std::remove(top.begin(), top.end(), h), top.end());
            top.push_back(h);
        }
    } else {
        w->style &= ~WS_VISIBLE;
    }
    RepaintEverything();
    TopLevelChanged(w);
    return was;
}

BOOL IsWindowVisible(HWND h) { return VisibleChain(h) && FindLive(h); }

BOOL EnableWindow(HWND h, BOOL enable) {
    Window* w = FindLive(h);
    if (!w) return FALSE;
    bool wasDisabled = (w->style & WS_DISABLED) != 0;
    // The result is whether the window was disabled before. Enabling an enabled window changes
    // nothing, sends no WM_ENABLE and returns FALSE.
    if (wasDisabled == !enable) return wasDisabled;
    if (enable)
        w->style &= ~WS_DISABLED;
    else
        w->style |= WS_DISABLED;
    // A disabled window takes no input: the focus leaves it.
    if (!enable && (T().focus == h || IsDescendant(T().focus, h))) SetFocus(0);
    Send(h, WM_ENABLE, enable ? TRUE : FALSE, 0);
    if ((w = Find(h))) {
        if (w->style & WS_CHILD)
            InvalidateWindow(w, nullptr, true);
        else
            RepaintEverything();
    }
    return wasDisabled;
}

// Looks at the window's own bit only; a disabled parent does not count here, unlike in
// EnabledChain.
BOOL IsWindowEnabled(HWND h) {
    Window* w = FindLive(h);
    return w && !(w->style & WS_DISABLED);
}

void SetWindowText(HWND h, LPCSTR text) {
    // The token stands for the pointer in lParam, and ParamPointer turns it back in the receiving
    // procedure. The scope object has to live until Send returns.
    PointerScope p(text ? text : "");
    Send(h, WM_SETTEXT, 0, p.token);
}

int GetWindowText(HWND h, LPSTR buf, int size) {
    if (!buf || size <= 0) return 0;
    // The buffer holds an empty string from the start, so the caller can read it even if no window
    // answers.
    buf[0] = 0;
    PointerScope p(buf);
    return (int)Send(h, WM_GETTEXT, (WPARAM)std::min(size, 0xFFFF), p.token);
}

int GetWindowTextLength(HWND h) { return (int)Send(h, WM_GETTEXTLENGTH, 0, 0); }

// ---- Placement ----

void GetWindowRect(HWND h, RECT* r) {
    if (!r) return;
    Window* w = Find(h);
    *r = w ? WindowRectScreen(w) : RECT{0, 0, 0, 0};
}

void GetClientRect(HWND h, RECT* r) {
    if (!r) return;
    Window* w = Find(h);
    if (!w) {
        *r = RECT{0, 0, 0, 0};
        return;
    }
    RECT c = ClientRectScreen(w);
    *r = RECT{0, 0, (int16_t)(c.right - c.left), (int16_t)(c.bottom - c.top)};
}

// A null after raises a top-level window; with any other value, or for a child, the order stays as
// it is. The new rect is stored before WM_SIZE and WM_MOVE, so handlers already see the new
// placement.
BOOL SetWindowPos(HWND h, HWND after, int x, int y, int cx, int cy, UINT flags) {
    Window* w = FindLive(h);
    if (!w) return FALSE;
    RECT old = w->rect;
    RECT r = old;
    // A move keeps the size: 10 to 30 moved to x 50 becomes 50 to 70. Sizing comes second because
    // it measures from the new left and top.
    if (!(flags & SWP_NOMOVE)) {
        r.right = (int16_t)(x + (old.right - old.left));
        r.bottom = (int16_t)(y + (old.bottom - old.top));
        r.left = (int16_t)x;
        r.top = (int16_t)y;
    }
    if (!(flags & SWP_NOSIZE)) {
        r.right = (int16_t)(r.left + std::max(0, cx));
        r.bottom = (int16_t)(r.top + std::max(0, cy));
    }
    if (!(flags & SWP_NOZORDER) && after == 0 && !(w->style & WS_CHILD)) {
        auto& top = T().top;
        top.erase(std::remove(top.begin(), top.end(), h), top.end());
        top.push_back(h);
    }
    bool moved = r.left != old.left || r.top != old.top;
    bool sized = (r.right - r.left) != (old.right - old.left) || (r.bottom - r.top) != (old.bottom - old.top);
    w->rect = r;
    if (sized) {
        RECT c;
        GetClientRect(h, &c);
        Send(h, WM_SIZE, 0, MAKELONG(c.right, c.bottom));
    }
    // The WM_SIZE handler may have destroyed the window, so it is looked up again. WM_MOVE carries
    // the client corner in screen coordinates, not the outer corner.
    if (moved && (w = Find(h))) {
        RECT c = ClientRectScreen(w);
        Send(h, WM_MOVE, 0, MAKELONG(c.left, c.top));
    }
    RepaintEverything();
    if ((moved || sized) && (w = FindLive(h))) TopLevelChanged(w);
    return TRUE;
}

void MoveWindow(HWND h, int x, int y, int cx, int cy, BOOL) {
    SetWindowPos(h, 0, x, y, cx, cy, SWP_NOZORDER | SWP_NOACTIVATE);
}

int GetSystemMetrics(int index) {
    switch (index) {
        case SM_CXSCREEN: return w16::gdi::ScreenWidth();
        case SM_CYSCREEN: return w16::gdi::ScreenHeight();
        case 4:  // caption height
        case 5:  // border width and height
        case 6:
        case 7:  // dialog frame
        case 8: return 1;
        default: return 0;
    }
}

HWND GetLastActivePopup(HWND h) {
    if (!FindLive(h)) return h;
    auto& top = T().top;
    // Walks from the top down for a visible window whose chain of owners leads to h, however long
    // that chain is. If A owns B and B owns C, C can be the answer for A. With no such pop-up the
    // answer is h itself.
    for (auto it = top.rbegin(); it != top.rend(); ++it) {
        Window* w = FindLive(*it);
        if (!w || *it == h || !(w->style & WS_VISIBLE)) continue;
        for (Window* o = FindLive(w->owner); o; o = FindLive(o->owner))
            if (o->handle == h) return *it;
    }
    return h;
}

// ---- Cursors ----

HCURSOR SetCursor(HCURSOR c) {
    HCURSOR old = CurrentCursor();
    SetCurrentCursor(c);
    return old;
}

HCURSOR LoadCursor(HINSTANCE inst, LPCSTR name) {
    // The name is a number in pointer form, and the handle is computed from it: 32512 gives 0x0E01
    // and 32650 gives 0x0E8B. Other names give 0, which DefWindowProc treats as no cursor to set.
    uintptr_t id = (uintptr_t)name;
    // The predefined cursors; this machine has no cursor resources of its own.
    if (inst == 0 && id >= 32512 && id <= 32650) return (HCURSOR)(0x0E00 + (id - 32512) + 1);
    return 0;
}

// ---- Window words ----

WORD GetWindowWord(HWND h, int off) {
    Window* w = Find(h);
    if (!w) return 0;
    if (off >= 0) {
        // Both bytes must lie inside the extra area: with 4 extra bytes, offset 2 is the last that
        // works. The low byte comes first, so 0x34 followed by 0x12 reads as 0x1234.
        if ((size_t)off + 2 > w->extra.size()) return 0;
        return (WORD)(w->extra[off] | (w->extra[off + 1] << 8));
    }
    switch (off) {
        case kGwwHInstance: return w->inst;
        case kGwwHwndParent: return GetParent(h);
        case kGwwId: return w->id;
        default: return 0;
    }
}

WORD SetWindowWord(HWND h, int off, WORD value) {
    Window* w = Find(h);
    if (!w) return 0;
    // The old value is read before anything is written. Negative offsets other than the id and the
    // instance change nothing but still return their current value.
    WORD old = GetWindowWord(h, off);
    if (off >= 0) {
        if ((size_t)off + 2 > w->extra.size()) return 0;
        w->extra[off] = (BYTE)(value & 0xFF);
        w->extra[off + 1] = (BYTE)(value >> 8);
    } else if (off == kGwwId) {
        w->id = value;
        ++layoutChanges;
    } else if (off == kGwwHInstance) {
        w->inst = value;
    }
    return old;
}

LONG GetWindowLong(HWND h, int off) {
    Window* w = Find(h);
    if (!w) return 0;
    if (off >= 0) {
        if ((size_t)off + 4 > w->extra.size()) return 0;
        DWORD v = 0;
        // Going from the last byte to the first rebuilds the low-byte-first value: 78 56 34 12 in
        // hex reads as 0x12345678, the layout SetWindowLong writes.
        for (int i = 3; i >= 0; --i) v = (v << 8) | w->extra[off + i];
        return (LONG)v;
    }
    if (off == kGwlStyle) return (LONG)w->style;
    if (off == kGwlExStyle) return 0;
    return (LONG)GetWindowWord(h, off);
}

LONG SetWindowLong(HWND h, int off, LONG value) {
    Window* w = Find(h);
    if (!w) return 0;
    LONG old = GetWindowLong(h, off);
    if (off >= 0) {
        if ((size_t)off + 4 > w->extra.size()) return 0;
        for (int i = 0; i < 4; ++i) w->extra[off + i] = (BYTE)(((DWORD)value >> (8 * i)) & 0xFF);
    } else if (off == kGwlStyle) {
        // All style bits are replaced at once, and no WM_SHOWWINDOW or WM_ENABLE is sent for those
        // that change.
        w->style = (DWORD)value;
        RepaintEverything();
    }
    return old;
}

// ---- Focus ----

HWND SetFocus(HWND h) {
    Tables& t = T();
    HWND old = FocusWindow();
    if (h == old) return old;
    // Refusal returns 0 and leaves the focus where it was. A disabled ancestor is enough to
    // refuse, while h = 0 is allowed and takes the focus away from every window.
    if (h && (!FindLive(h) || !EnabledChain(h))) return 0;
    // Stored before the messages go out, so GetFocus inside a WM_KILLFOCUS handler already returns
    // the new window.
    t.focus = h;
    if (h) {
        if (Window* root = Find(RootOf(h)); root && root->dlg && root->handle != h) root->dlg->lastFocus = h;
    }
    if (old) Send(old, WM_KILLFOCUS, h, 0);
    // Either handler may move the focus again. Testing it before each further step keeps
    // WM_SETFOCUS and the default button from going to a window that has already lost it.
    if (h && T().focus == h) Send(h, WM_SETFOCUS, old, 0);
    if (h && T().focus == h) {
        HWND root = RootOf(h);
        if (Window* r = Find(root); r && r->dlg && root != h) DefaultFollowsFocus(root, h);
    }
    return old;
}

HWND GetFocus() { return FocusWindow(); }

HWND GetActiveWindow() { return ActiveWindow(); }

// ---- The default window procedure ----

LRESULT DefWindowProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    Window* w = Find(h);
    if (!w) return 0;
    switch (msg) {
        // A zero here would cancel creation, so a procedure that passes this message on gets its
        // window made.
        case WM_NCCREATE: return TRUE;
        case WM_SETTEXT: {
            const char* s = (const char*)ParamPointer(lp);
            w->text = s ? s : "";
            if (w->style & WS_CHILD)
                InvalidateWindow(w, nullptr, true);
            else
                w->frameDirty = true;
            PaintMayBeDue();
            TopLevelChanged(w);
            return TRUE;
        }
        case WM_GETTEXT: {
            char* buf = (char*)ParamPointer(lp);
            if (!buf || wp == 0) return 0;
            // One place is kept for the final zero: "Hello" with a size of 4 copies "Hel" and
            // returns 3.
            size_t n = std::min<size_t>(w->text.size(), (size_t)wp - 1);
            std::memcpy(buf, w->text.data(), n);
            buf[n] = 0;
            return (LRESULT)n;
        }
        case WM_GETTEXTLENGTH: return (LRESULT)w->text.size();
        case WM_PAINT: {
            PAINTSTRUCT ps;
            BeginPaint(h, &ps);
            EndPaint(h, &ps);
            return 0;
        }
        case WM_ERASEBKGND: {
            // Without a class brush nothing is filled and 0 says the background was not erased.
            // For this message wp carries the device context.
            HBRUSH b = w->cls ? w->cls->wc.hbrBackground : 0;
            if (!b) return 0;
            RECT r;
            GetClientRect(h, &r);
            FillRect((HDC)wp, &r, b);
            return 1;
        }
        case WM_CLOSE: DestroyWindow(h); return 0;
        case WM_SYSCOMMAND:
            // The low four bits of a system command are not part of its number, so 0xF063 still
            // counts as SC_CLOSE. WM_CLOSE is sent rather than destroying directly, so the
            // window's procedure can decline.
            if ((wp & 0xFFF0) == SC_CLOSE) Send(h, WM_CLOSE, 0, 0);
            return 0;
        case WM_NCLBUTTONDOWN:
            if (wp == 3 /* on the system menu box */) Send(h, WM_SYSCOMMAND, SC_CLOSE, 0);
            return 0;
        case WM_SYSKEYDOWN:
            // Bit 29 of lParam says that Alt is down. The key arrives at the focused control, but
            // the command is meant for the whole window, so it goes to the root.
            if (wp == 0x73 /* F4 */ && (lp & (1L << 29))) Send(RootOf(h), WM_SYSCOMMAND, SC_CLOSE, 0);
            return 0;
        case WM_SETFONT: w->font = wp; return 0;
        case WM_GETFONT: return w->font;
        case WM_SETCURSOR:
            if (w->cursor) SetCursor(w->cursor);
            return TRUE;
        default: return 0;
    }
}
