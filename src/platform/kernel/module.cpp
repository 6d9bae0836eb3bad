// Modules: the running program's file, the table of loaded modules, and the built-in
// libraries that LoadLibrary can load. Module and instance handles end in 5 or 13 (mod 8:
// 5), so they never meet a heap handle.
#include <functional>
#include <string>
#include <vector>

#include "platform/kernel/kernel_config.h"
#include "platform/kernel/kernel_host.h"
#include "platform/kernel/kernel_internal.h"
#include "platform/machine.h"

namespace {

constexpr HMODULE kProgramModule = 0x1005;
constexpr HINSTANCE kProgramInstance = 0x100D;
// 0x1005 and 0x100D are taken by the program itself, so the first handle given out is the next in
// steps of 8, and the low three bits stay 5.
constexpr WORD kFirstOtherHandle = 0x1015;  // then every 8

struct Library {
    std::string name;  // file name, upper case, e.g. CTL3DV2.DLL
    std::function<FARPROC(const char*)> lookup;
};

// Entries are stored by value, so adding or erasing one can invalidate pointers that LoadedLibrary
// and ModuleByHandle returned earlier.
std::vector<w16::kernel::ModuleEntry> g_modules;
std::vector<Library> g_libraries;
std::vector<std::string> g_loadLog;
std::string g_programHostPath;
WORD g_nextHandle = kFirstOtherHandle;
bool g_ctl3d = false;
w16::Ctl3dCalls g_ctl3dCalls;

WORD NextHandle() {
    WORD h = g_nextHandle;
    g_nextHandle = (WORD)(g_nextHandle + 8);
    // 0x7FF5 is the last handle given out: the next would be 0x7FFD, over the limit, so the count
    // starts again at 0x1015.
    if (g_nextHandle < kFirstOtherHandle || g_nextHandle > 0x7FF5) g_nextHandle = kFirstOtherHandle;
    return h;
}

// ---- The built-in 3-D controls library: it records its calls ----
BOOL Ctl3dRegister(HINSTANCE inst) {
    ++g_ctl3dCalls.registerCalls;
    g_ctl3dCalls.lastInstance = inst;
    return TRUE;
}
BOOL Ctl3dAutoSubclass(HINSTANCE inst) {
    ++g_ctl3dCalls.autoSubclassCalls;
    g_ctl3dCalls.lastInstance = inst;
    return TRUE;
}
BOOL Ctl3dUnregister(HINSTANCE inst) {
    ++g_ctl3dCalls.unregisterCalls;
    g_ctl3dCalls.lastInstance = inst;
    return TRUE;
}

// Entry names must match exactly, case included. The pointers are cast to the generic type, so a
// caller must cast them back to BOOL(HINSTANCE) before calling.
FARPROC Ctl3dLookup(const char* entry) {
    std::string e = entry;
    if (e == "Ctl3dRegister") return reinterpret_cast<FARPROC>(&Ctl3dRegister);
    if (e == "Ctl3dAutoSubclass") return reinterpret_cast<FARPROC>(&Ctl3dAutoSubclass);
    if (e == "Ctl3dUnregister") return reinterpret_cast<FARPROC>(&Ctl3dUnregister);
    return nullptr;
}

// The library file a LoadLibrary name refers to: its last component, upper case, with
// ".DLL" added when it has no extension.
std::string LibraryFileName(const char* name) {
    // For example "c:\win\ctl3dv2" becomes "CTL3DV2", then "CTL3DV2.DLL".
    std::string file = w16::kernel::UpperAscii(w16::kernel::FileNamePart(name));
    if (file.find('.') == std::string::npos) file += ".DLL";
    return file;
}

// Expects a name already normalised by LibraryFileName, as the comparison is exact.
const Library* FindLibrary(const std::string& file) {
    for (const Library& l : g_libraries)
        if (l.name == file) return &l;
    // Registered libraries are searched first, so one registered as CTL3DV2.DLL takes precedence
    // over the built-in one, whatever the switch says.
    if (g_ctl3d && file == "CTL3DV2.DLL") {
        // Static, because the caller receives a pointer that must outlive this call.
        static const Library ctl3d{"CTL3DV2.DLL", Ctl3dLookup};
        return &ctl3d;
    }
    return nullptr;
}

w16::kernel::ModuleEntry* LoadedLibrary(const std::string& file) {
    for (auto& m : g_modules)
        if (m.library && w16::kernel::FileNamePart(m.dosPath) == file) return &m;
    return nullptr;
}

// Either handle identifies the entry: libraries use one value for both, while RegisterLoadedModule
// gives two different ones.
w16::kernel::ModuleEntry* ModuleByHandle(WORD h) {
    for (auto& m : g_modules)
        if (m.module == h || m.instance == h) return &m;
    return nullptr;
}

}  // namespace

HINSTANCE LoadLibrary(LPCSTR name) {
    if (!name || !*name) return 2;
    // Logged before the name is resolved, so failed loads appear too, spelled as the caller wrote
    // them.
    g_loadLog.push_back(name);
    std::string file = LibraryFileName(name);
    if (auto* m = LoadedLibrary(file)) {
        // A repeated load shares the entry and its handle; each load needs its own FreeLibrary.
        ++m->uses;
        return m->instance;
    }
    if (!FindLibrary(file)) return 2;  // file not found
    w16::kernel::ModuleEntry m;
    m.name = w16::kernel::BaseNamePart(file);
    m.dosPath = w16::kernel::WindowsDirectory() + "\\SYSTEM\\" + file;
    m.module = m.instance = NextHandle();
    m.library = true;
    m.uses = 1;
    g_modules.push_back(m);
    return m.instance;
}

FARPROC GetProcAddress(HINSTANCE module, LPCSTR name) {
    // Entries are looked up by name only; an ordinal (a value below 64 KiB) finds nothing.
    if (!name || (uintptr_t)name < 0x10000) return nullptr;
    auto* m = ModuleByHandle(module);
    if (!m || !m->library) return nullptr;
    // The library is found again by file name at each call, so a lookup replaced through
    // RegisterLibrary also serves modules already loaded.
    const Library* lib = FindLibrary(w16::kernel::FileNamePart(m->dosPath));
    return lib && lib->lookup ? lib->lookup(name) : nullptr;
}

BOOL FreeLibrary(HINSTANCE module) {
    for (size_t i = 0; i < g_modules.size(); ++i) {
        auto& m = g_modules[i];
        if (!m.library || (m.instance != module && m.module != module)) continue;
        // Two loads need two frees: the count goes 2, 1, 0, and only then is the entry erased. The
        // return must follow at once, since m no longer refers to that entry.
        if (--m.uses <= 0) g_modules.erase(g_modules.begin() + (long)i);
        return TRUE;
    }
    return FALSE;
}

namespace w16 {

void SetModuleHostPath(const std::string& hostPath) { g_programHostPath = hostPath; }

// Takes two handles in a row; on a fresh table the module gets 0x1015 and the instance 0x101D.
void RegisterLoadedModule(const std::string& name, const std::string& dosPath) {
    kernel::ModuleEntry m;
    m.name = kernel::UpperAscii(name.empty() ? kernel::BaseNamePart(dosPath) : name);
    m.dosPath = dosPath;
    m.module = NextHandle();
    m.instance = NextHandle();
    m.uses = 1;
    kernel::Modules().push_back(m);
}

// Registering the same file name again replaces its lookup in place, so names in g_libraries stay
// unique.
void RegisterLibrary(const std::string& name, std::function<FARPROC(const char* entry)> lookup) {
    std::string file = LibraryFileName(name.c_str());
    for (Library& l : g_libraries)
        if (l.name == file) {
            l.lookup = std::move(lookup);
            return;
        }
    g_libraries.push_back(Library{file, std::move(lookup)});
}

void SetCtl3dAvailable(bool on) { g_ctl3d = on; }
Ctl3dCalls GetCtl3dCalls() { return g_ctl3dCalls; }
const std::vector<std::string>& LoadLibraryLog() { return g_loadLog; }
HINSTANCE TaskInstance() { return kProgramInstance; }
std::string ModuleHostPath() { return kernel::ProgramHostPath(); }

namespace kernel {

std::vector<ModuleEntry>& Modules() { return g_modules; }
HMODULE ProgramModule() { return kProgramModule; }
HINSTANCE ProgramInstance() { return kProgramInstance; }

const std::string& ProgramHostPath() {
    // An empty path means not yet asked: the host is queried on first use and the answer kept
    // until SetModuleHostPath or ResetModules changes it.
    if (g_programHostPath.empty()) g_programHostPath = host::ProgramFile();
    return g_programHostPath;
}

std::string FileNamePart(const std::string& path) {
    // The colon counts as a separator, so "C:FOO.DLL" gives "FOO.DLL"; a path ending in a
    // separator gives an empty name.
    size_t cut = path.find_last_of("\\/:");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string BaseNamePart(const std::string& path) {
    std::string file = FileNamePart(path);
    size_t dot = file.rfind('.');
    // Only the last extension goes: "A.B.DLL" gives "A.B". A name whose only dot comes first is
    // kept whole.
    return dot == std::string::npos || dot == 0 ? file : file.substr(0, dot);
}

// Bytes outside a to z pass unchanged, whatever the locale.
std::string UpperAscii(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = (char)(c - 0x20);
    return s;
}

void ResetModules() {
    g_modules.clear();
    g_libraries.clear();
    g_loadLog.clear();
    g_programHostPath.clear();
    // Numbering restarts, so handles from before the reset can be given out again for other
    // modules.
    g_nextHandle = kFirstOtherHandle;
    g_ctl3d = false;
    g_ctl3dCalls = Ctl3dCalls{};
}

// W16_CTL3D=1: the 3-D controls library CTL3DV2.DLL is installed.
void ConfigureModules() {
    // When the variable is unset, the current setting stays.
    if (const char* v = HostVariable("W16_CTL3D")) g_ctl3d = IsTrueWord(v);
}

}  // namespace kernel
}  // namespace w16
