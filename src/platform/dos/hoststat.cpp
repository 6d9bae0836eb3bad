// The status of host paths, remembered for the length of one DOS call. One call resolves the
// folders of a path, looks the last name up, searches or opens, and each of those steps would
// otherwise ask the host about the same names again. What is remembered is forgotten when
// the call ends and whenever the machine itself changes something on the host, so a change
// by another program is seen by the next call.
#include <vector>

#include "platform/dos/dos_internal.h"

namespace w16::dos {
namespace {

struct Remembered {
    std::string path;
    bool follow = false;
    HostStatus status;
};

int g_depth = 0;
std::vector<Remembered> g_memory;

// A call looks at a handful of paths; past this many, the oldest are not kept.
constexpr size_t kMaxRemembered = 32;

HostStatus Ask(const std::string& path, bool follow) {
    HostStatus s;
    s.err = host::StatusOf(path, follow, &s.st);
    return s;
}

}  // namespace

HostStatus StatHost(const std::string& path, bool follow) {
    if (g_depth == 0) return Ask(path, follow);
    for (const Remembered& m : g_memory) {
        if (m.path != path) continue;
        if (m.follow == follow) return m.status;
        // What the status of the link itself answers the followed one too, unless it is a link: a name that
        // cannot be reached without links cannot be reached with them either.
        if (!m.follow && (m.status.err != 0 || m.status.st.kind != host::Kind::Link)) return m.status;
    }
    HostStatus s = Ask(path, follow);
    if (g_memory.size() >= kMaxRemembered) g_memory.erase(g_memory.begin());
    g_memory.push_back({path, follow, s});
    return s;
}

void ForgetHostStats() { g_memory.clear(); }

StatScope::StatScope() {
    if (g_depth++ == 0) {
        if (!g_memory.empty()) g_memory.clear();
        NewCall();
    }
}

StatScope::~StatScope() {
    if (--g_depth == 0) {
        if (!g_memory.empty()) g_memory.clear();
        ReleaseFolderScratch();
    }
}

}  // namespace w16::dos
