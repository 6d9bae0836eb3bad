// WinExec: start a host program from a Windows command line.
// The command line is split at its first blank into the program and its arguments. The
// program is a DOS path; a bare name is looked for in the running program's folder, then
// in the DOS machine's current folder, then where the host looks (PATH; on Windows first the
// Windows folder and its system folder), and ".EXE" is tried when the name has no
// extension. Arguments are split at blanks (double quotes group), and those that are DOS
// paths on a mapped drive are handed over as host paths. The child starts in the DOS
// machine's current folder and is not waited for; failures give the small error codes of
// the platform. How the program is started is the host's part (winexec_posix.cpp,
// winexec_win32.cpp); no shell ever sees the line.
#include <string>
#include <vector>

#include "platform/kernel/kernel_config.h"
#include "platform/kernel/kernel_host.h"
#include "platform/kernel/kernel_internal.h"
#include "platform/machine.h"
#include "platform/win16.h"

namespace {

using namespace w16::kernel::host;

// The folder of a host file: "/dir" of "/dir/name", "C:/" of "C:/name" (not "C:", which
// would be the drive's current folder on Windows).
std::string HostFolderOf(const std::string& hostPath) {
    size_t cut = hostPath.rfind('/');
    if (cut == std::string::npos) return ".";
    if (cut == 0) return "/";
    if (cut == 2 && hostPath[1] == ':') return hostPath.substr(0, 3);
    return hostPath.substr(0, cut);
}

// Words of a command tail: blanks separate, double quotes group (and are dropped). Each
// word keeps where it stands in the tail.
struct Word {
    std::string text;
    size_t begin, end;
};
std::vector<Word> SplitWords(const std::string& s) {
    std::vector<Word> words;
    std::string w;
    size_t begin = 0;
    bool inWord = false, quoted = false;
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        bool blank = (c == ' ' || c == '\t') && !quoted;
        if (!blank && !inWord) begin = i;
        if (c == '"') {
            quoted = !quoted;
            inWord = true;
        } else if (blank) {
            if (inWord) words.push_back(Word{w, begin, i});
            w.clear();
            inWord = false;
        } else {
            w += c;
            inWord = true;
        }
    }
    if (inWord) words.push_back(Word{w, begin, s.size()});
    return words;
}

bool IsDrivePath(const std::string& w) {
    return w.size() >= 2 && w[1] == ':' && ((w[0] >= 'A' && w[0] <= 'Z') || (w[0] >= 'a' && w[0] <= 'z'));
}

// A file NAME (OEM) in a host folder: through the drive map when the folder is on a
// drive, else as the host finds it. The folder goes by its long DOS form: a short alias is
// numbered among the names beside it, and another name coming or going there between the
// two conversions would make it lead to a different folder.
std::string FindIn(const std::string& hostDir, const std::string& name) {
    std::string dos = w16::HostToDosPath(hostDir, true);
    if (!dos.empty()) {
        if (dos.back() != '\\') dos += '\\';
        std::string h = w16::DosToHostPath((dos + name).c_str());
        return IsFile(h) ? h : "";
    }
    return FindOutsideDrives(hostDir, name);
}

// The host file of the program word (OEM), or "" with the error code in err.
std::string ResolveProgram(const std::string& prog, UINT& err) {
    std::vector<std::string> names{prog};
    if (w16::kernel::FileNamePart(prog).find('.') == std::string::npos) names.push_back(prog + ".EXE");
    err = kFileNotFound;
    if (prog.find_first_of("\\/:") != std::string::npos) {
        for (const std::string& n : names) {
            std::string h = w16::DosToHostPath(n.c_str());
            if (IsFile(h)) return h;
            if (IsFolder(h)) err = kAccessDenied;
        }
        if (err == kAccessDenied) return "";
        size_t cut = prog.find_last_of("\\/:");
        std::string folder = prog.substr(0, cut + 1);
        if (folder.size() > 1 && folder.back() != ':') folder.pop_back();  // "C:\X\" -> "C:\X"
        if (folder.size() == 2 && folder[1] == ':') folder += '.';         // "C:" -> "C:."
        if (!IsFolder(w16::DosToHostPath(folder.c_str()))) err = kPathNotFound;
        return "";
    }
    std::vector<std::string> dirs{HostFolderOf(w16::kernel::ProgramHostPath()), w16::CurrentHostFolder()};
    for (const std::string& d : SearchFolders()) dirs.push_back(d);
    for (const std::string& d : dirs) {
        if (d.empty()) continue;
        for (const std::string& n : names) {
            std::string h = FindIn(d, n);
            if (!h.empty()) return h;
        }
    }
    return "";
}

// A host path as Windows writes it: backslashes.
std::string Backslashed(std::string path) {
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}

// Whether two paths read the same to Windows: ASCII letters in any case, either slash.
bool SameWindowsText(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i] == '/' ? '\\' : a[i], y = b[i] == '/' ? '\\' : b[i];
        if (x >= 'a' && x <= 'z') x = (char)(x - 0x20);
        if (y >= 'a' && y <= 'z') y = (char)(y - 0x20);
        if (x != y) return false;
    }
    return true;
}

UINT Exec(const std::string& cmdLine, UINT show, w16::ExecRecord& rec) {
    ProgramStart ps;
    unsigned err = 0;
    if (!PrepareStart(cmdLine, show, ps, err)) return (UINT)err;
    rec.program = ps.program;
    std::vector<std::string> argv;
    UINT result = (UINT)StartProgram(ps, argv);
    if (!argv.empty()) {
        rec.argv = argv;
        rec.folder = ps.folder;
    }
    return result;
}

bool (*g_lend)() = nullptr;
void (*g_takeBack)() = nullptr;

}  // namespace

namespace w16::kernel {

// PATH as the environment holds it: host folders separated by ':', or DOS folders
// separated by ';'.
std::vector<std::string> PathFolders(const std::string& value) {
    std::vector<std::string> dirs;
    bool dosList = value.find(';') != std::string::npos || value.find('\\') != std::string::npos;
    char sep = dosList ? ';' : ':';
    size_t pos = 0;
    while (pos <= value.size()) {
        size_t end = value.find(sep, pos);
        if (end == std::string::npos) end = value.size();
        std::string item = value.substr(pos, end - pos);
        if (!item.empty()) dirs.push_back(dosList ? w16::DosToHostPath(item.c_str()) : item);
        pos = end + 1;
    }
    return dirs;
}

void SetTerminalLender(bool (*lend)(), void (*takeBack)()) {
    g_lend = lend;
    g_takeBack = takeBack;
}

namespace host {

bool PrepareStart(const std::string& cmdLine, unsigned show, ProgramStart& ps, unsigned& err) {
    size_t start = cmdLine.find_first_not_of(" \t");
    err = kFileNotFound;
    if (start == std::string::npos) return false;
    size_t blank = cmdLine.find_first_of(" \t", start);
    std::string progAnsi =
        cmdLine.substr(start, blank == std::string::npos ? std::string::npos : blank - start);

    // The line is in the Windows character set; DOS paths are OEM.
    std::string prog(progAnsi.size(), '\0');
    AnsiToOemBuff(progAnsi.data(), prog.data(), (UINT)progAnsi.size());
    UINT found = 0;
    ps.program = ResolveProgram(prog, found);
    err = found;
    if (ps.program.empty()) return false;
    ps.tail = blank == std::string::npos ? "" : cmdLine.substr(blank + 1);
    ps.show = show;
    for (const Word& w : SplitWords(ps.tail)) {
        ExecWord word;
        word.begin = w.begin;
        word.end = w.end;
        if (IsDrivePath(w.text)) {
            std::string oem(w.text.size(), '\0');
            AnsiToOemBuff(w.text.data(), oem.data(), (UINT)w.text.size());
            word.host = w16::DosToHostPath(oem.c_str());
            word.path = !word.host.empty();
        }
        if (!word.path) word.host = AnsiToUtf8(w.text);
        ps.words.push_back(word);
    }
    ps.folder = w16::CurrentHostFolder();
    ps.environment = BaseEnvironment();
    ps.ownEnvironment = EnvironmentOverridden();
    err = 0;
    return true;
}

bool LendTerminal() { return g_lend && g_lend(); }
void TakeTerminalBack() {
    if (g_takeBack) g_takeBack();
}

// Windows takes one command line, which the program splits itself: the program's path in
// quotes, then the arguments as the caller wrote them.
std::string WindowsCommandLine(const ProgramStart& start) {
    std::string line = "\"";
    line += Backslashed(start.program);
    line += '"';
    if (!start.tail.empty()) {
        line += ' ';
        line += WindowsArguments(start);
    }
    return line;
}

// The arguments as the caller wrote them. A DOS path among them whose host path reads
// otherwise (a short alias of the DOS machine's own, which the host need not know) is
// replaced by the host path, quoted where it holds a blank.
std::string WindowsArguments(const ProgramStart& start) {
    std::string args;
    size_t at = 0;
    for (const ExecWord& w : start.words) {
        if (!w.path) continue;
        std::string windows = Backslashed(w.host);
        std::string asWritten = AnsiToUtf8(start.tail.substr(w.begin, w.end - w.begin));
        std::string unquoted;
        for (char c : asWritten)
            if (c != '"') unquoted += c;
        if (SameWindowsText(windows, unquoted)) continue;
        args += AnsiToUtf8(start.tail.substr(at, w.begin - at));
        args += QuoteWindowsArgument(windows);
        at = w.end;
    }
    return args + AnsiToUtf8(start.tail.substr(at));
}

// As the C runtime reads an argument back: quotes around it when it holds a blank or a
// quote (or is empty), a quote inside escaped by a backslash, and backslashes doubled where
// a quote follows them.
std::string QuoteWindowsArgument(const std::string& arg) {
    if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) return arg;
    std::string out = "\"";
    size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, '\\');
    return out + "\"";
}

}  // namespace host
}  // namespace w16::kernel

// At least 32 (the new task) when the program was started, else the error code.
UINT WinExec(LPCSTR cmdLine, UINT show) {
    w16::ExecRecord rec;
    rec.commandLine = cmdLine ? cmdLine : "";
    rec.show = show;
    UINT err = Exec(rec.commandLine, show, rec);
    rec.result = err == 0 ? w16::kernel::NewTaskHandle() : err;
    w16::kernel::ExecHistory().push_back(rec);
    return rec.result;
}
