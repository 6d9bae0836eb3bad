// Folder watching on Windows: none. Nothing the machine knows rests on a watch, so every
// caller asks the host, as with watching turned off elsewhere.
#include "platform/dos/dos_internal.h"

namespace w16::dos {

std::optional<Deps> ChainOf(const std::string&, bool* later) {
    if (later) *later = false;
    return std::nullopt;
}

bool AddListing(Deps&, const std::string&) { return false; }
bool Holds(const Deps&) { return false; }
bool Watched(const std::string&) { return false; }
std::optional<StatusMark> MarkStatus(const std::string&) { return std::nullopt; }
bool StatusHolds(const StatusMark&) { return false; }
std::optional<Deps> PathHolds(const std::string&) { return std::nullopt; }
void WatchNamesOnly(const std::string&, bool) {}
void ExpectCreated(const std::string&, const std::string&) {}
void Unexpect(const std::string&, const std::string&) {}
void CatchUp() {}
void NewCall() {}
void ForgetWatches() {}
void ResetWatches() {}
void SetWatching(bool) {}
void SetChangeRing(bool) {}
void SetAfterWatchRead(void (*)()) {}
void SetAsksBeforeWatching(int) {}
void WatchMadeFolder(const std::string&, const std::string&) {}

}  // namespace w16::dos
