// The win32 driver: the pixel device's screen shown in native windows, one per visible
// top-level window (native_win32.cpp makes and runs them). As with the X11 driver, the
// screen is a virtual desktop of the primary screen's size (in desktop pixels: the screen's
// pixels divided by the scale, so that a dialog is neither tiny nor blurred on a screen of
// high DPI); each native window shows its window's client area at the same place, and the
// system draws the frame and the caption around it. When the user moves a native window, the
// USER window follows; when the program moves a window, the native window follows.
//
// Only the rectangles of the screen that changed are put into the windows, and what the
// system asks to be painted again. The close box is the system menu's Close of that window;
// keys and the mouse are delivered as the X11 driver delivers them: keys that are no
// character by their virtual key, characters in the Windows character set (those it lacks
// are dropped), the left button and moves at desktop points.
#include <algorithm>

#include "base/codepages.h"
#include "platform/drivers/drivers_internal.h"
#include "platform/drivers/native_win32.h"
#include "platform/gdi/pixels.h"
#include "platform/kernel/kernel_internal.h"
#include "platform/user/input.h"

namespace w16::drivers {

namespace native {

Frame CurrentFrame() {
    if (gdi::ActiveDevice() != gdi::Device::Pixels) return Frame{};
    gdi::PixelScreen& p = gdi::Pixels();
    return Frame{p.px.data(), p.width, p.height};
}

}  // namespace native

namespace {

using namespace w16::user;

bool g_started = false;

native::Box ToBox(const RECT& r) { return native::Box{r.left, r.top, r.right, r.bottom}; }

// The native window of h brought in line with what USER has (nothing when h is no live
// top-level window, or one never shown).
void Sync(HWND h) {
    TopLevelFacts f;
    if (!DescribeTopLevel(h, &f)) return;
    if (!f.visible && !native::Known(h)) return;
    native::WindowState s;
    s.client = ToBox(f.client);
    s.client.right = std::max(s.client.right, s.client.left + 1);
    s.client.bottom = std::max(s.client.bottom, s.client.top + 1);
    s.caption = kernel::AnsiToUtf8(f.caption);
    s.owner = f.owner;
    s.visible = f.visible;
    s.enabled = f.enabled;
    native::Update(h, s);
}

// USER enables and disables its windows without telling the driver (a modal dialog's owner):
// every native window takes its window's state again, before one is shown or goes away.
void SyncAll(HWND except = 0) {
    for (uint16_t id : native::Windows())
        if (id != except) Sync(id);
}

void TopLevelChanged(HWND h) {
    if (!g_started) return;
    SyncAll(h);
    Sync(h);
}

void TopLevelDestroyed(HWND h) {
    if (!g_started) return;
    SyncAll(h);  // the owner enabled again before its dialog goes, so that it is the one activated
    native::Destroy(h);
}

void DialogChanged(HWND) {
    if (g_started) SyncAll();
}

bool Show() {
    if (!g_started) return true;
    SyncAll();
    std::vector<RECT> damage = gdi::TakeDamage();
    // Drawing an icon or a text changes many small rectangles: past a few, one that holds
    // them all is put at once, which costs less than a call to the system for each.
    if (damage.size() > 8) {
        RECT all = damage[0];
        for (const RECT& r : damage) {
            all.left = std::min(all.left, r.left);
            all.top = std::min(all.top, r.top);
            all.right = std::max(all.right, r.right);
            all.bottom = std::max(all.bottom, r.bottom);
        }
        damage.assign(1, all);
    }
    for (const RECT& r : damage) native::Put(ToBox(r));
    return true;
}

void Release() {}

// Keys that are no character: the virtual key, and the character the console gives with it.
bool SpecialKey(unsigned key, WORD* vk, int* ch) {
    static const struct {
        WORD vk;
        int ch;
    } keys[] = {
        {VK_TAB, '\t'}, {VK_RETURN, '\r'}, {VK_ESCAPE, 27}, {VK_BACK, 8},       {VK_DELETE, 0},
        {VK_HOME, 0},   {VK_END, 0},       {VK_LEFT, 0},    {VK_RIGHT, 0},      {VK_UP, 0},
        {VK_DOWN, 0},   {VK_PRIOR, 0},     {VK_NEXT, 0},    {0x73 /* F4 */, 0},
    };
    for (const auto& k : keys)
        if (k.vk == key) {
            *vk = k.vk;
            *ch = k.ch;
            return true;
        }
    return false;
}

bool Handle(const native::Event& e) {
    HWND h = e.win;
    int mods = (e.shift ? ModShift : 0) | (e.alt ? ModAlt : 0);
    switch (e.kind) {
        case native::EventKind::Key: {
            WORD vk = 0;
            int ch = 0;
            if (!SpecialKey(e.key, &vk, &ch)) return false;  // its character follows, if it has one
            QueueKey(vk, ch, mods);
            return true;
        }
        case native::EventKind::Char: {
            auto b = codepages::ToCp1252((char32_t)e.key);
            return b && QueueTypedChar(*b, mods);  // those the Windows character set lacks are dropped
        }
        case native::EventKind::LeftDown: QueueMouseAtCell(MouseAt::LeftDown, e.x, e.y); return true;
        case native::EventKind::LeftUp: QueueMouseAtCell(MouseAt::LeftUp, e.x, e.y); return true;
        case native::EventKind::Move: QueueMouseAtCell(MouseAt::Move, e.x, e.y); return true;
        case native::EventKind::Moved: MoveTopLevelClientTo(h, e.x, e.y); return true;
        case native::EventKind::Activated: ActivateTopLevel(h); return true;
        case native::EventKind::Close: QueueClose(h); return true;
    }
    return false;
}

bool Poll(int timeoutMs) {
    if (!g_started) return false;
    std::vector<native::Event> events;
    native::Wait(timeoutMs, &events);
    bool any = false;
    for (const native::Event& e : events) any = Handle(e) || any;
    return any;
}

// ---- The choice ----

bool Select() {
    std::string why;
    if (!native::Start(&why)) {
        Notice("the win32 driver cannot run here (" + why + "); the driver in use stays");
        return false;
    }
    g_started = true;
    if (gdi::ActiveDevice() != gdi::Device::Pixels)
        gdi::UseDevice(gdi::Device::Pixels, native::DesktopWidth(), native::DesktopHeight());
    return true;
}

void Stop() {
    bool had = g_started;
    native::Stop();
    g_started = false;
    if (had) gdi::UseDevice(gdi::Device::Grid);
}

void Nothing() {}

}  // namespace

const Driver kWin32 = {
    .name = "win32",
    .interactive = true,
    .select = Select,
    .deselect = Stop,
    .reset = Stop,
    .show = Show,
    .release = Release,
    .topLevelChanged = TopLevelChanged,
    .topLevelDestroyed = TopLevelDestroyed,
    .poll = Poll,
    .scriptStep = ScriptStep,
    .scriptBlockedOnBox = ScriptBlockedOnBox,
    .scriptDropStuck = ScriptDropStuck,
    .dialogOpened = DialogChanged,
    .dialogEnded = DialogChanged,
    .noInputForDialog = Nothing,
    .lendTerminal = nullptr,
    .takeTerminalBack = nullptr,
};

}  // namespace w16::drivers
