// The drivers: which one is in use, and the console driver, which shows the character grid
// in a terminal (alternate screen, colours, the caret of the focused edit field) and turns
// keys and mouse clicks read in raw mode into the program's input. The terminal is put back
// as it was on every way out: a normal exit, the last window closing, or a signal.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "platform/kernel/kernel_internal.h"
#include "platform/user/user_internal.h"

namespace w16::drivers {

namespace {

using namespace w16::user;

// In order: alternate screen on, line wrap off, cursor hidden, then mouse buttons, mouse motion
// and the decimal form of mouse reports that Csi parses. Without wrap, a character in the last
// column cannot push the cursor to the next line or scroll the screen. kLeave undoes each of these
// and resets the colours, so a mode added here needs its counterpart there.
const char kEnter[] = "\x1b[?1049h\x1b[?7l\x1b[?25l\x1b[?1000h\x1b[?1003h\x1b[?1006h";
const char kLeave[] = "\x1b[?1006l\x1b[?1003l\x1b[?1000l\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";

// What the signal handlers need, kept where they can reach it safely.
struct termios g_saved;
// Nonzero while g_saved holds settings that must be put back. It is set after g_saved is filled
// and raw mode is on, so RestoreTerminal never applies settings that were not read.
volatile sig_atomic_t g_rawMode = 0;
volatile sig_atomic_t g_resized = 0;

// Runs from a signal handler as well as from ConsoleStop and at exit, so it keeps to write and
// tcsetattr, which a handler may call. Clearing the flag first makes a later call do nothing.
void RestoreTerminal() {
    if (!g_rawMode) return;
    g_rawMode = 0;
    ssize_t ignored = write(1, kLeave, sizeof kLeave - 1);
    (void)ignored;
    tcsetattr(0, TCSANOW, &g_saved);
}

void OnFatalSignal(int sig) {
    RestoreTerminal();
    // With the default action back in place, raising the signal again ends the process by that
    // signal, so a parent sees the true cause. The signal is blocked while its handler runs, so it
    // takes effect on return.
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

void OnResize(int) { g_resized = 1; }

void InstallHandlersOnce() {
    static bool done = false;
    if (done) return;
    done = true;
    std::atexit(RestoreTerminal);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE}) {
        struct sigaction old {};
        // A signal ignored from the start, as SIGHUP is under nohup, must not begin to end the
        // program.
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
}

// What outlives a single call: `selected` says the console was chosen, `started` that the terminal
// has been switched over. `shown` holds the cells last written, against which the next render
// compares; `full` makes it ignore them and write everything. `input` holds bytes read but not yet
// parsed.
struct ConsoleState {
    bool selected = false;
    bool started = false;
    std::vector<gdi::Cell> shown;
    int shownCols = 0, shownRows = 0;
    bool full = true;
    std::string input;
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

// True when the grid took a new size (and everything must be painted again).
bool TakeTerminalSize() {
    int c, r;
    // A screen size set explicitly in the configuration wins over the terminal's.
    if (!Config().screenExplicit && TerminalSize(&c, &r) &&
        (c != gdi::Screen().cols || r != gdi::Screen().rows)) {
        gdi::ResizeScreen(c, r);
        RepaintEverything();
        return true;
    }
    return false;
}

void WriteAll(const std::string& s) {
    size_t off = 0;
    while (off < s.size()) {
        ssize_t n = write(1, s.data() + off, s.size() - off);
        if (n <= 0) return;
        off += (size_t)n;
    }
}

// Characters typed in the terminal (UTF-8) as the program's Windows character set; 0 for
// one that set lacks.
int AnsiFromUtf8(const std::string& seq) {
    // Goes by way of the OEM set. An underscore in the result counts as a character the set lacks;
    // one really typed is below 0x80, so it goes through Key and never gets here.
    std::string oem = kernel::Utf8ToOem(seq);
    if (oem.size() != 1 || oem[0] == '_') return 0;
    char ansi = 0;
    OemToAnsiBuff(oem.data(), &ansi, 1);
    return (unsigned char)ansi;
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
        // Smallest squared distance over red, green and blue; on a tie the lower index stays. Pure
        // red, RGB(255, 0, 0), is at distance 0 from entry 9, which ConsoleRender writes as 91 for
        // text or 101 for background.
        if (bestD < 0 || d < bestD) {
            best = i;
            bestD = d;
        }
    }
    return best;
}

// `x` and `y` are screen cells counted from 0. Outside the client area they are passed on as they
// are; inside it they are made relative to the client's corner. Bit 32 of `b` marks motion, and it
// is tested first because a motion report also arrives as a press.
void Mouse(int b, int x, int y, bool press) {
    bool nonClient;
    HWND w = WindowAt(x, y, &nonClient);
    if (!w) return;
    Window* win = Find(w);
    if (!win) return;
    bool motion = (b & 32) != 0;
    if (nonClient) {
        if (motion) {
            QueueMouse(WM_NCMOUSEMOVE, w, 0, x, y);
        } else if (press && (b & 3) == 0) {
            RECT r = WindowRectScreen(win);
            // The box at the caption's left stands for the system menu; it closes the window.
            bool sysMenu = (win->style & WS_SYSMENU) && y == r.top && x >= r.left + 1 && x <= r.left + 3;
            QueueMouse(WM_NCLBUTTONDOWN, w, sysMenu ? 3 : 2, x, y);
        }
        return;
    }
    RECT c = ClientRectScreen(win);
    if (motion)
        QueueMouse(WM_MOUSEMOVE, w, 0, x - c.left, y - c.top);
    else if ((b & 3) == 0)
        QueueMouse(press ? WM_LBUTTONDOWN : WM_LBUTTONUP, w, press ? 1 : 0, x - c.left, y - c.top);
}

// Takes one whole sequence: the character after Escape, the parameters, and the final character.
// For example, "<0;10;5M" is a press at column 9, row 4 counted from 0. Sequences it does not know
// leave `vk` at 0 and are dropped.
void Csi(char intro, const std::string& params, char fin) {
    if (intro == '[' && !params.empty() && params[0] == '<' && (fin == 'M' || fin == 'm')) {
        int b = 0, x = 0, y = 0;
        if (std::sscanf(params.c_str() + 1, "%d;%d;%d", &b, &x, &y) == 3) Mouse(b, x - 1, y - 1, fin == 'M');
        return;
    }
    int p1 = 0, p2 = 1;
    std::sscanf(params.c_str(), "%d;%d", &p1, &p2);
    // The second parameter is 1 plus the modifier bits: 2 gives Shift, 3 Alt, 4 both. When it is
    // absent, `p2` keeps its default of 1, which means no modifier.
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
            // Terminals differ in the number they send for Home and End, so both forms are taken.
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
    // Other control characters, such as those of Ctrl with a letter, queue nothing.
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
                // Parameters run up to the first byte from 0x40 to 0x7E. In Escape "[1;2A" that is
                // the A at index 5, so Csi gets "1;2" and 'A', which is Up with Shift, and six
                // bytes are erased.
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
            // The first Escape is a key by itself; the second stays in the input, since it may
            // start a sequence.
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
        // The lead byte gives the length of the UTF-8 character. A stray continuation byte counts
        // as one, so parsing still moves on.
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

}  // namespace

bool ConsoleActive() { return C().selected; }

// Does nothing unless the console is selected and not yet started. When a terminal call fails,
// `started` stays false and a later call tries again.
void ConsoleEnsureStarted() {
    ConsoleState& c = C();
    if (!c.selected || c.started) return;
    if (tcgetattr(0, &g_saved) != 0) return;
    InstallHandlersOnce();
    struct termios raw = g_saved;
    // Input comes byte by byte and without echo. ISIG is left on, so Ctrl+C still raises SIGINT
    // and goes through OnFatalSignal.
    raw.c_lflag &= ~(tcflag_t)(ICANON | ECHO | IEXTEN);
    raw.c_iflag &= ~(tcflag_t)(IXON | ICRNL | INLCR | ISTRIP | BRKINT);
    // With both at 0, a read with nothing waiting returns at once instead of blocking.
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(0, TCSANOW, &raw) != 0) return;
    g_rawMode = 1;
    WriteAll(kEnter);
    c.started = true;
    c.full = true;
    TakeTerminalSize();
}

void ConsoleStop() {
    ConsoleState& c = C();
    if (!c.started) return;
    RestoreTerminal();
    c.started = false;
    // An empty `shown` makes the next render start over; leftover input bytes must not be taken
    // for keys after a restart.
    c.shown.clear();
    c.input.clear();
}

// False means the grid changed size and must be painted before rendering again; true means the
// output was written or there is nothing to show yet. The terminal is left alone until a top-level
// window is visible.
bool ConsoleRender() {
    ConsoleState& c = C();
    if (!c.started) {
        if (!AnyVisibleTopLevel()) return true;
        ConsoleEnsureStarted();
        if (!c.started) return true;
        if (PaintTarget(0)) return false;  // the terminal's size changed the grid: paint first
    }
    if (g_resized) {
        // Cleared before the size is read, so a resize arriving in between sets it again and is
        // handled next time.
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
    std::string out;
    if (c.full) out += "\x1b[0m\x1b[2J";
    int lastFg = -1, lastBg = -1, atX = -1, atY = -1;
    bool lastUl = false;
    for (int y = 0; y < g.rows; ++y)
        for (int x = 0; x < g.cols; ++x) {
            size_t i = (size_t)y * g.cols + x;
            const gdi::Cell& cell = g.cells[i];
            gdi::Cell& was = c.shown[i];
            if (!c.full && was.ch == cell.ch && was.fg == cell.fg && was.bg == cell.bg &&
                was.underline == cell.underline)
                continue;
            // Writing a character moves the cursor one cell right, so neighbouring changed cells
            // need no move. Positions sent count from 1: the cell at x 4, y 2 becomes "3;5H".
            if (atX != x || atY != y) out += "\x1b[" + std::to_string(y + 1) + ";" + std::to_string(x + 1) + "H";
            int fg = ColorIndex(cell.fg), bg = ColorIndex(cell.bg);
            // The leading 0 resets all attributes, which is how underline goes off; both colours
            // must therefore be sent again each time.
            if (fg != lastFg || bg != lastBg || cell.underline != lastUl) {
                out += "\x1b[0;" + std::to_string(fg < 8 ? 30 + fg : 82 + fg) + ";" +
                       std::to_string(bg < 8 ? 40 + bg : 92 + bg) + (cell.underline ? ";4m" : "m");
                lastFg = fg;
                lastBg = bg;
                lastUl = cell.underline;
            }
            // Control characters are shown as blanks, since the terminal would act on them.
            out += cell.ch < 0x80 ? std::string(1, cell.ch < 0x20 ? ' ' : (char)cell.ch)
                                  : kernel::AnsiToUtf8(std::string(1, (char)cell.ch));
            atX = x + 1;
            atY = y;
            was = cell;
        }
    c.full = false;
    // Comes after the cells, because writing them moves the cursor. The caret shows only while its
    // owner exists, is visible and has the focus.
    const Caret& k = CurrentCaret();
    if (k.shown && FindLive(k.owner) && IsWindowVisible(k.owner) && FocusWindow() == k.owner)
        out += "\x1b[" + std::to_string(k.y + 1) + ";" + std::to_string(k.x + 1) + "H\x1b[?25h";
    else
        out += "\x1b[?25l";
    WriteAll(out);
    return true;
}

// Waits up to `timeoutMs` for input and queues what it parses. A timeout of 0 does not start the
// terminal; with no terminal started, a positive one is slept through so that callers keep their
// pace.
bool ConsolePoll(int timeoutMs) {
    ConsoleState& c = C();
    if (!c.started) {
        if (timeoutMs != 0) ConsoleEnsureStarted();
        if (!c.started) {
            if (timeoutMs > 0) usleep((useconds_t)timeoutMs * 1000);
            return false;
        }
    }
    struct pollfd p {0, POLLIN, 0};
    int r = poll(&p, 1, timeoutMs);
    // A signal interrupts the wait; a resize counts as something having happened.
    if (r < 0) return g_resized != 0;
    if (r == 0) return false;
    char buf[256];
    ssize_t n = read(0, buf, sizeof buf);
    if (n <= 0) return false;
    c.input.append(buf, (size_t)n);
    bool any = Parse(false);
    if (!c.input.empty()) {
        // A lone Escape, or the start of a sequence: give the rest a moment to arrive.
        struct pollfd q {0, POLLIN, 0};
        if (poll(&q, 1, 30) > 0) {
            ssize_t m = read(0, buf, sizeof buf);
            if (m > 0) c.input.append(buf, (size_t)m);
        }
        // The final parse leaves nothing behind: a lone Escape becomes the key, and an unfinished
        // sequence is dropped.
        any = Parse(true) || any;
    }
    return any;
}

void SelectDriver(const std::string& name) {
    ConsoleState& c = C();
    if (name == "console") {
        if (!isatty(0) || !isatty(1)) {
            std::fprintf(stderr, "[w16] the console driver needs a terminal; using headless\n");
            return;
        }
        c.selected = true;
        // The grid takes the terminal's size already here, while the switch to raw mode waits for
        // ConsoleEnsureStarted.
        TakeTerminalSize();
        return;
    }
    if (name != "headless") std::fprintf(stderr, "[w16] unknown driver \"%s\"; using headless\n", name.c_str());
    ConsoleStop();
    c.selected = false;
}

std::string DriverName() { return C().selected ? "console" : "headless"; }

// W16_DRIVER decides when set; otherwise the console is chosen if both input and output are
// terminals. The script is read whole under either driver, and an unreadable one counts as empty.
void ConfigureDrivers() {
    if (const char* d = std::getenv("W16_DRIVER"))
        SelectDriver(d);
    else if (isatty(0) && isatty(1))
        SelectDriver("console");
    if (const char* s = std::getenv("W16_SCRIPT")) {
        FILE* f = std::fopen(s, "rb");
        if (!f) {
            std::fprintf(stderr, "[w16] script: cannot read %s\n", s);
            ScriptReset("");
        } else {
            std::string all;
            char piece[4096];
            for (size_t n; (n = std::fread(piece, 1, sizeof piece, f)) > 0;) all.append(piece, n);
            std::fclose(f);
            ScriptReset(all);
        }
    }
}

void ResetDrivers() {
    ConsoleStop();
    C().selected = false;
    ScriptReset("");
}

}  // namespace w16::drivers
