// The driver: what USER shows its windows on and reads its input from. USER calls the driver
// in use through one table of entry points and nothing else; the driver calls back into USER
// only through platform/user/input.h, and reads the screen from the device
// (platform/gdi/grid.h, platform/gdi/pixels.h). Drivers: `headless` (no terminal: the
// script's input, a log line per dialog and message box), `console` (the character grid in a
// terminal) and `x11` (the pixel device, one X window per top-level window) on POSIX hosts,
// `win32` (the pixel device, one native window per top-level window) on Windows.
#pragma once
#include <string>

#include "platform/win16.h"

namespace w16::drivers {

// What the script did when asked for its next action.
enum class Step {
    Delivered,    // an action was taken (or a bad line reported): look at the queue again
    BlockedTime,  // a wait runs until *until
    BlockedBox,   // an answer waits for a message box to open
    Empty,        // nothing is left
};

// Every entry is set: a driver with nothing to do for one fills in a function that does
// nothing, except for the terminal-lending pair, which is null when there is no terminal.
struct Driver {
    const char* name;  // as W16_DRIVER names it

    // A person is at the screen: when the queue runs dry USER shows the screen (`show`) and
    // waits in `poll`. Without one (headless), `show` and `poll` are never called, input
    // comes only from the script, and a modal loop that nothing will answer ends as Escape.
    bool interactive;

    // ---- Choice (driver.cpp; USER never calls these) ----
    bool (*select)();    // taken into use; false when it cannot run here (it says why on
                         // stderr) and the driver in use stays
    void (*deselect)();  // another is taken: the terminal as it was before
    void (*reset)();     // a fresh machine: nothing started, nothing recorded

    // ---- Showing the screen ----
    // Shows the cells of the grid that changed since the last call (all of them after the
    // terminal was taken again). Called when nothing is queued, at most every 30 ms unless
    // USER is about to wait. False when the device took a new size meanwhile: USER paints
    // the windows first, then calls again.
    bool (*show)();
    // The last visible top-level window went away: the terminal goes back to the shell, and
    // is taken again when a window needs it.
    void (*release)();
    // A top-level window was shown or hidden, moved or sized, or took a new caption (USER
    // tells it after the change); it is destroyed (before it is gone). A driver that shows
    // the whole screen as one (headless, console) does nothing.
    void (*topLevelChanged)(HWND w);
    void (*topLevelDestroyed)(HWND w);

    // ---- Input ----
    // Reads what input arrives within timeoutMs (0: only look; -1: until some comes) and
    // queues it through input.h. True when something was queued or the screen must be
    // shown again.
    bool (*poll)(int timeoutMs);
    // The script (W16_SCRIPT): its next action, taken when nothing is queued; while
    // waiting, the time it waits until. Both drivers take scripted input.
    Step (*scriptStep)(DWORD* until);
    // True when an answer waits for a message box; since when it waits.
    bool (*scriptBlockedOnBox)(DWORD now, DWORD* since);
    // The pending action cannot be carried out (why): say so, drop the rest.
    void (*scriptDropStuck)(const char* why);

    // ---- Dialogs and message boxes ----
    void (*dialogOpened)(HWND dlg);  // its modal loop begins
    void (*dialogEnded)(HWND dlg);   // its modal loop ended; the window still lives
    // Nothing will ever answer this unowned dialog, which has asked nothing yet, and USER is
    // about to cancel it (headless only; other dialogs are cancelled without a word).
    void (*noInputForDialog)();

    // ---- Lending the terminal to a program that WinExec starts (null: none to lend) ----
    bool (*lendTerminal)();      // true when it was lent (the terminal as the shell has it)
    void (*takeTerminalBack)();  // the program is started; the terminal is the driver's again
};

const Driver& ActiveDriver();
// The driver in use by name ("headless", "console", "x11", "win32"). An unknown name takes
// headless; a driver not built for this host, the console without a terminal, or x11
// without a display, leaves the driver in use as it is; each says so in the log.
void SelectDriver(const std::string& name);
std::string DriverName();
void ConfigureDrivers();  // W16_DRIVER, DISPLAY, W16_SCRIPT
void ResetDrivers();      // headless, no script, nothing recorded

// The platform's log: a line "[w16] text" (Notice), or a line as it is (LogText). It goes to
// stderr, or, when W16_LOG names a file, is appended to that file (UTF-8, a line at a time):
// a window program on Windows has no console to write to.
void Notice(const std::string& text);
void LogText(const std::string& line);
// True when the log is the terminal's stderr (a console driver's screen would be written over).
bool LogIsTerminal();

// The script's actions, as W16_SCRIPT would give them; whether all are taken.
void ScriptReset(const std::string& text);
bool ScriptEmpty();

}  // namespace w16::drivers
