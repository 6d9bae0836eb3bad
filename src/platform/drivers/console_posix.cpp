// The console driver: it shows the character grid in a terminal (alternate screen, colours,
// the caret of the focused edit field) and turns keys and mouse clicks read in raw mode into
// the program's input. The terminal is put back as it was on every way out: a normal exit,
// the last window closing, or a signal; on Ctrl+Z it is given back while the program is
// stopped and taken again, the whole screen repainted, when it continues. A program that
// WinExec starts borrows the terminal. After the terminal is given back for the last time,
// the last result shown (a message box's text, or the status a dialog ended with) stays
// behind as one line on stderr.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "platform/drivers/drivers_internal.h"
#include "platform/gdi/grid.h"
#include "platform/kernel/kernel_internal.h"
#include "platform/user/input.h"

namespace w16::drivers {

namespace {

using namespace w16::user;

const char kEnter[] = "\x1b[?1049h\x1b[?7l\x1b[?25l\x1b[?1000h\x1b[?1003h\x1b[?1006h";
const char kLeave[] = "\x1b[?1006l\x1b[?1003l\x1b[?1000l\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";

// What the signal handlers need, kept where they can reach it safely.
struct termios g_saved;
volatile sig_atomic_t g_rawMode = 0;
volatile sig_atomic_t g_resized = 0;
volatile sig_atomic_t g_repaint = 0;  // the terminal was taken again: show everything

void WriteRaw(const char* s, size_t n) {
    while (n > 0) {
        ssize_t k = write(1, s, n);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) return;
        s += k;
        n -= (size_t)k;
    }
}

void RestoreTerminal() {
    if (!g_rawMode) return;
    g_rawMode = 0;
    WriteRaw(kLeave, sizeof kLeave - 1);
    tcsetattr(0, TCSANOW, &g_saved);
}

// Raw mode from the terminal's modes as they are now, which are kept to be put back.
bool TakeTerminal() {
    if (tcgetattr(0, &g_saved) != 0) return false;
    struct termios raw = g_saved;
    raw.c_lflag &= ~(tcflag_t)(ICANON | ECHO | IEXTEN);
    raw.c_iflag &= ~(tcflag_t)(IXON | ICRNL | INLCR | ISTRIP | BRKINT);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(0, TCSANOW, &raw) != 0) return false;
    g_rawMode = 1;
    WriteRaw(kEnter, sizeof kEnter - 1);
    return true;
}

void OnFatalSignal(int sig) {
    RestoreTerminal();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

void OnResize(int) { g_resized = 1; }

// Ctrl+Z: the terminal as the shell expects it while the program is stopped, and raw mode
// again, with the screen to be shown afresh, when it continues (only if it had it).
void OnStop(int sig) {
    int savedErrno = errno;
    bool had = g_rawMode != 0;
    RestoreTerminal();
    struct sigaction dfl {
    }, mine{};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, &mine);
    sigset_t just;
    sigemptyset(&just);
    sigaddset(&just, sig);
    raise(sig);                                // pending: the signal is blocked in here
    sigprocmask(SIG_UNBLOCK, &just, nullptr);  // stops here until SIGCONT
    sigprocmask(SIG_BLOCK, &just, nullptr);
    sigaction(sig, &mine, nullptr);
    if (had && TakeTerminal()) {
        g_repaint = 1;
        g_resized = 1;  // the size may have changed meanwhile
    }
    errno = savedErrno;
}

std::string& Record() {
    static std::string* r = new std::string;  // still there when the exit handler runs
    return *r;
}
bool g_recording = false;  // the console driver is in use: the record is printed at the end

// At the end: the terminal back, then the record line.
void AtExit() {
    RestoreTerminal();
    if (g_recording && !Record().empty()) {
        std::string line = Record() + "\n";
        ssize_t ignored = write(2, line.data(), line.size());
        (void)ignored;
    }
}

void InstallHandlersOnce() {
    static bool done = false;
    if (done) return;
    done = true;
    std::atexit(AtExit);
    std::at_quick_exit(AtExit);  // the DOS machine's end of the program
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE}) {
        struct sigaction old {};
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;  // stays ignored
        struct sigaction sa {};
        sa.sa_handler = OnFatalSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESETHAND;
        sigaction(sig, &sa, nullptr);
    }
    struct sigaction sa {};
    sa.sa_handler = OnResize;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGWINCH, &sa, nullptr);
    struct sigaction old {};
    if (sigaction(SIGTSTP, nullptr, &old) == 0 && old.sa_handler != SIG_IGN) {
        struct sigaction st {};
        st.sa_handler = OnStop;
        sigemptyset(&st.sa_mask);
        sigaction(SIGTSTP, &st, nullptr);
    }
}

struct ConsoleState {
    bool selected = false;
    bool started = false;
    std::vector<gdi::Cell> shown;
    int shownCols = 0, shownRows = 0;
    bool full = true;
    std::string input;
    std::string notice;  // the "terminal too small" line last shown
    // The record: the dialogs open, each with its static texts when it opened and the
    // number of message boxes that had ended by then.
    struct Opened {
        HWND dlg;
        std::map<HWND, std::string> statics;
        unsigned boxesBefore;
    };
    std::vector<Opened> opened;
    unsigned boxesEnded = 0;
};

ConsoleState& C() {
    static ConsoleState c;
    return c;
}

bool TerminalSize(int* cols, int* rows) {
    struct winsize ws {};
    if (ioctl(1, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) return false;
    *cols = ws.ws_col;
    *rows = ws.ws_row;
    return true;
}

// True when the grid took a new size (and everything must be painted again). The windows
// follow: centred ones are centred again, none keeps its title bar off the screen.
bool TakeTerminalSize() {
    int c, r;
    return TerminalSize(&c, &r) && ScreenSizeChanged(c, r);
}

void WriteAll(const std::string& s) { WriteRaw(s.data(), s.size()); }

// Characters typed in the terminal (UTF-8) as the program's Windows character set (code
// page 1252), as the keyboard driver delivers them; 0 for one that set lacks.
int AnsiFromUtf8(const std::string& seq) {
    static const std::map<std::string, int> table = [] {
        std::map<std::string, int> t;
        for (int b = 0xFF; b >= 0x80; --b) {
            std::string u = kernel::AnsiToUtf8(std::string(1, (char)b));
            if (u != "\xEF\xBF\xBD") t[u] = b;  // bytes with no character stay out
        }
        return t;
    }();
    auto it = table.find(seq);
    return it == table.end() ? 0 : it->second;
}

// Line-drawing characters when the terminal's locale is UTF-8.
bool Utf8Locale() {
    static const bool utf8 = [] {
        const char* v = nullptr;
        for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
            v = std::getenv(name);
            if (v && *v) break;
        }
        if (!v) return false;
        std::string s;
        for (const char* p = v; *p; ++p) s += (char)(*p >= 'A' && *p <= 'Z' ? *p + 32 : *p);
        return s.find("utf-8") != std::string::npos || s.find("utf8") != std::string::npos;
    }();
    return utf8;
}

// What a cell shows in the terminal.
std::string CellText(const gdi::Cell& cell) {
    if (cell.box != gdi::BoxGlyph::None && Utf8Locale()) {
        switch (cell.box) {
            case gdi::BoxGlyph::Horizontal: return "\u2500";
            case gdi::BoxGlyph::Vertical: return "\u2502";
            case gdi::BoxGlyph::TopLeft: return "\u250C";
            case gdi::BoxGlyph::TopRight: return "\u2510";
            case gdi::BoxGlyph::BottomLeft: return "\u2514";
            case gdi::BoxGlyph::BottomRight: return "\u2518";
            default: break;
        }
    }
    if (cell.ch < 0x20) return " ";
    if (cell.ch < 0x80) return std::string(1, (char)cell.ch);
    return kernel::AnsiToUtf8(std::string(1, (char)cell.ch));
}

bool SameCell(const gdi::Cell& a, const gdi::Cell& b) {
    return a.ch == b.ch && a.fg == b.fg && a.bg == b.bg && a.underline == b.underline && a.box == b.box;
}

// A colour no cell has: a cell marked with it is written again at the next frame.
constexpr COLORREF kStale = 0xFF000000;

// Lends the terminal to a program that WinExec starts; it is taken again (and the screen
// shown afresh) when a window next needs it.
bool LendTerminal() {
    ConsoleState& c = C();
    if (!c.selected) return false;
    if (c.started) {
        RestoreTerminal();
        c.started = false;
        c.shown.clear();
    }
    return true;
}

void TakeTerminalBack() {
    C().input.clear();
    tcflush(0, TCIFLUSH);  // what the program left unread is not meant for the dialog
}

// The nearest of the terminal's 16 colours.
int ColorIndex(COLORREF c) {
    static const COLORREF palette[16] = {
        RGB(0, 0, 0),       RGB(128, 0, 0),   RGB(0, 128, 0),   RGB(128, 128, 0),
        RGB(0, 0, 128),     RGB(128, 0, 128), RGB(0, 128, 128), RGB(192, 192, 192),
        RGB(128, 128, 128), RGB(255, 0, 0),   RGB(0, 255, 0),   RGB(255, 255, 0),
        RGB(0, 0, 255),     RGB(255, 0, 255), RGB(0, 255, 255), RGB(255, 255, 255)};
    int best = 0;
    long bestD = -1;
    for (int i = 0; i < 16; ++i) {
        long dr = (long)(c & 0xFF) - (long)(palette[i] & 0xFF);
        long dg = (long)((c >> 8) & 0xFF) - (long)((palette[i] >> 8) & 0xFF);
        long db = (long)((c >> 16) & 0xFF) - (long)((palette[i] >> 16) & 0xFF);
        long d = dr * dr + dg * dg + db * db;
        if (bestD < 0 || d < bestD) {
            best = i;
            bestD = d;
        }
    }
    return best;
}

// An SGR mouse report: bit 5 of b is motion (with any buttons), its low bits 0 the left
// button; the other buttons are not used.
void Mouse(int b, int x, int y, bool press) {
    if (b & 32)
        QueueMouseAtCell(MouseAt::Move, x, y);
    else if ((b & 3) == 0)
        QueueMouseAtCell(press ? MouseAt::LeftDown : MouseAt::LeftUp, x, y);
}

void Csi(char intro, const std::string& params, char fin) {
    if (intro == '[' && !params.empty() && params[0] == '<' && (fin == 'M' || fin == 'm')) {
        int b = 0, x = 0, y = 0;
        if (std::sscanf(params.c_str() + 1, "%d;%d;%d", &b, &x, &y) == 3) Mouse(b, x - 1, y - 1, fin == 'M');
        return;
    }
    int p1 = 0, p2 = 1;
    std::sscanf(params.c_str(), "%d;%d", &p1, &p2);
    int mods = ((p2 - 1) & 1 ? ModShift : 0) | ((p2 - 1) & 2 ? ModAlt : 0);
    WORD vk = 0;
    switch (fin) {
        case 'A': vk = VK_UP; break;
        case 'B': vk = VK_DOWN; break;
        case 'C': vk = VK_RIGHT; break;
        case 'D': vk = VK_LEFT; break;
        case 'H': vk = VK_HOME; break;
        case 'F': vk = VK_END; break;
        case 'Z': QueueKey(VK_TAB, '\t', ModShift); return;
        case 'S': QueueKey(0x73, 0, mods); return;  // F4 (Alt+F4 closes)
        case '~':
            if (p1 == 3) vk = VK_DELETE;
            if (p1 == 5) vk = VK_PRIOR;  // Page Up
            if (p1 == 6) vk = VK_NEXT;   // Page Down
            if (p1 == 1 || p1 == 7) vk = VK_HOME;
            if (p1 == 4 || p1 == 8) vk = VK_END;
            break;
        default: break;
    }
    if (vk) QueueKey(vk, 0, mods);
}

void Key(unsigned char c, int mods) {
    switch (c) {
        case '\r':
        case '\n': QueueKey(VK_RETURN, '\r', mods); return;
        case '\t': QueueKey(VK_TAB, '\t', mods); return;
        case 0x7F:
        case 0x08: QueueKey(VK_BACK, 8, mods); return;
        default: break;
    }
    if (c < 0x20) return;
    bool shift;
    WORD vk = CharToVk(c, &shift);
    QueueKey(vk, c, mods | (shift ? ModShift : 0));
}

// Turns the bytes read so far into input; an incomplete sequence waits for more unless final.
bool Parse(bool final) {
    std::string& in = C().input;
    bool any = false;
    while (!in.empty()) {
        unsigned char c = (unsigned char)in[0];
        if (c == 0x1b) {
            if (in.size() == 1) {
                if (!final) break;
                QueueKey(VK_ESCAPE, 27, ModNone);
                in.erase(0, 1);
                any = true;
                continue;
            }
            if (in[1] == '[' || in[1] == 'O') {
                size_t i = 2;
                while (i < in.size() && ((unsigned char)in[i] < 0x40 || (unsigned char)in[i] > 0x7E)) ++i;
                if (i >= in.size()) {
                    if (!final) break;
                    in.clear();
                    continue;
                }
                Csi(in[1], in.substr(2, i - 2), in[i]);
                in.erase(0, i + 1);
                any = true;
                continue;
            }
            if (in[1] == 0x1b) {
                QueueKey(VK_ESCAPE, 27, ModNone);
                in.erase(0, 1);
                any = true;
                continue;
            }
            Key((unsigned char)in[1], ModAlt);
            in.erase(0, 2);
            any = true;
            continue;
        }
        if (c < 0x80) {
            Key(c, ModNone);
            in.erase(0, 1);
            any = true;
            continue;
        }
        size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        if (in.size() < len) {
            if (!final) break;
            in.clear();
            continue;
        }
        std::string seq = in.substr(0, len);
        in.erase(0, len);
        if (int a = AnsiFromUtf8(seq)) {
            QueueKey(0, a, ModNone);
            any = true;
        }
    }
    return any;
}

void ConsoleEnsureStarted() {
    ConsoleState& c = C();
    if (!c.selected || c.started) return;
    InstallHandlersOnce();
    if (!TakeTerminal()) return;
    c.started = true;
    c.full = true;
    if (!TakeTerminalSize()) FollowScreenSize(false);
}

void ConsoleStop() {
    ConsoleState& c = C();
    if (!c.started) return;
    RestoreTerminal();
    c.started = false;
    c.shown.clear();
    c.input.clear();
}

bool ConsoleRender() {
    ConsoleState& c = C();
    if (!c.started) {
        if (!AnyVisibleTopLevel()) return true;
        ConsoleEnsureStarted();
        if (!c.started) return true;
        if (PaintTarget(0)) return false;  // the terminal's size changed the grid: paint first
    }
    if (g_repaint) {
        g_repaint = 0;
        c.full = true;
    }
    if (g_resized) {
        g_resized = 0;
        c.full = true;
        if (TakeTerminalSize()) return false;
    }
    gdi::Grid& g = gdi::Screen();
    if (c.shownCols != g.cols || c.shownRows != g.rows || c.shown.size() != g.cells.size()) {
        c.shown.assign(g.cells.size(), gdi::Cell{});
        c.shownCols = g.cols;
        c.shownRows = g.rows;
        c.full = true;
    }
    std::string notice = ScreenTooSmallNotice();
    if (notice != c.notice) {
        c.notice = notice;
        c.full = true;
    }
    std::string out;
    if (c.full) out += "\x1b[0m\x1b[2J";
    int lastFg = -1, lastBg = -1, atX = -1, atY = -1;
    bool lastUl = false;
    for (int y = 0; y < g.rows; ++y)
        for (int x = 0; x < g.cols; ++x) {
            size_t i = (size_t)y * g.cols + x;
            const gdi::Cell& cell = g.cells[i];
            gdi::Cell& was = c.shown[i];
            if (!c.full && SameCell(was, cell)) continue;
            if (atX != x || atY != y)
                out += "\x1b[" + std::to_string(y + 1) + ";" + std::to_string(x + 1) + "H";
            int fg = ColorIndex(cell.fg), bg = ColorIndex(cell.bg);
            if (fg != lastFg || bg != lastBg || cell.underline != lastUl) {
                out += "\x1b[0;" + std::to_string(fg < 8 ? 30 + fg : 82 + fg) + ";" +
                       std::to_string(bg < 8 ? 40 + bg : 92 + bg) + (cell.underline ? ";4m" : "m");
                lastFg = fg;
                lastBg = bg;
                lastUl = cell.underline;
            }
            out += CellText(cell);
            atX = x + 1;
            atY = y;
            was = cell;
        }
    c.full = false;
    if (!notice.empty()) {
        // On the last line, in reverse video; those cells are written again next time.
        std::string line = notice.substr(0, (size_t)g.cols);
        out += "\x1b[" + std::to_string(g.rows) + ";1H\x1b[0;7m" + line + "\x1b[0m";
        for (size_t x = 0; x < line.size(); ++x) c.shown[(size_t)(g.rows - 1) * g.cols + x].fg = kStale;
    }
    int caretX, caretY;
    if (CaretToShow(&caretX, &caretY))
        out += "\x1b[" + std::to_string(caretY + 1) + ";" + std::to_string(caretX + 1) + "H\x1b[?25h";
    else
        out += "\x1b[?25l";
    WriteAll(out);
    return true;
}

bool ConsolePoll(int timeoutMs) {
    ConsoleState& c = C();
    if (!c.started) {
        if (timeoutMs != 0) ConsoleEnsureStarted();
        if (!c.started) {
            if (timeoutMs > 0) usleep((useconds_t)timeoutMs * 1000);
            return false;
        }
    }
    struct pollfd p {
        0, POLLIN, 0
    };
    int r = poll(&p, 1, timeoutMs);
    if (r < 0) return g_resized != 0 || g_repaint != 0;
    if (r == 0) return false;
    char buf[256];
    ssize_t n = read(0, buf, sizeof buf);
    if (n <= 0) return false;
    c.input.append(buf, (size_t)n);
    bool any = Parse(false);
    if (!c.input.empty()) {
        // A lone Escape, or the start of a sequence: give the rest a moment to arrive.
        struct pollfd q {
            0, POLLIN, 0
        };
        if (poll(&q, 1, 30) > 0) {
            ssize_t m = read(0, buf, sizeof buf);
            if (m > 0) c.input.append(buf, (size_t)m);
        }
        any = Parse(true) || any;
    }
    return any;
}

// Taken into use: only on a terminal. The WinExec lending pair is installed by the choice.
bool ConsoleSelect() {
    ConsoleState& c = C();
    if (!isatty(0) || !isatty(1)) {
        Notice("the console driver needs a terminal; using headless");
        return false;
    }
    c.selected = true;
    InstallHandlersOnce();
    g_recording = true;
    TakeTerminalSize();
    return true;
}

void ConsoleDeselect() {
    ConsoleStop();
    C().selected = false;
    g_recording = false;
}

void ConsoleReset() {
    ConsoleStop();
    ConsoleState& c = C();
    c.selected = false;
    g_recording = false;
    c.opened.clear();
    c.boxesEnded = 0;
    Record().clear();
}

// ---- The record ----

std::string OneLine(std::string s) {
    for (char& ch : s)
        if (ch == '\n' || ch == '\r' || ch == '\t') ch = ' ';
    return kernel::AnsiToUtf8(s);
}

void NoteDialogOpen(HWND dlg) {
    ConsoleState& c = C();
    DialogFacts f;
    if (!DescribeDialog(dlg, &f) || f.messageBox) return;
    if (!f.owned) Record().clear();  // a new conversation: what came before is old
    ConsoleState::Opened o{dlg, {}, c.boxesEnded};
    o.statics.insert(f.statics.begin(), f.statics.end());
    c.opened.push_back(std::move(o));
}

// A message box leaves its text; a dialog during which no box was shown leaves the last
// of its static texts that changed while it was open (its status line).
void NoteDialogEnd(HWND dlg) {
    ConsoleState& c = C();
    DialogFacts f;
    if (!DescribeDialog(dlg, &f)) return;
    if (f.messageBox) {
        std::map<HWND, std::string> texts(f.statics.begin(), f.statics.end());
        std::string body;
        for (auto& [h, t] : texts)
            if (t.size() > body.size()) body = t;  // the message, not the icon
        ++c.boxesEnded;
        if (!body.empty()) Record() = OneLine(body);
        return;
    }
    auto it = c.opened.end();
    while (it != c.opened.begin() && (it - 1)->dlg != dlg) --it;
    if (it == c.opened.begin()) return;
    ConsoleState::Opened o = std::move(*(it - 1));
    c.opened.erase(it - 1, c.opened.end());
    if (c.boxesEnded != o.boxesBefore) return;
    std::string last;
    for (auto& [ch, text] : f.statics) {  // in the order of the dialog's controls
        if (text.empty()) continue;
        auto was = o.statics.find(ch);
        if (was == o.statics.end() || was->second != text) last = text;
    }
    if (!last.empty()) Record() = OneLine(last);
}

void Nothing() {}

}  // namespace

const Driver kConsole = {
    .name = "console",
    .interactive = true,
    .select = ConsoleSelect,
    .deselect = ConsoleDeselect,
    .reset = ConsoleReset,
    .show = ConsoleRender,
    .release = ConsoleStop,
    .topLevelChanged = NothingFor,
    .topLevelDestroyed = NothingFor,
    .poll = ConsolePoll,
    .scriptStep = ScriptStep,
    .scriptBlockedOnBox = ScriptBlockedOnBox,
    .scriptDropStuck = ScriptDropStuck,
    .dialogOpened = NoteDialogOpen,
    .dialogEnded = NoteDialogEnd,
    .noInputForDialog = Nothing,
    .lendTerminal = LendTerminal,
    .takeTerminalBack = TakeTerminalBack,
};

}  // namespace w16::drivers
