// Runs arbitrary command texts through the live-link host's parser, with no
// link libraries loaded: every text must give one of the codes, and nothing
// may become pending.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/ProgramStrings.h"
#include "plugin/host/LiveLinkHost.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool once = (RegisterProgramStrings(), true);
    (void)once;
    LiveLinkHost& host = LiveLinkHost::Get();
    const std::string command(reinterpret_cast<const char*>(data), size);
    const int code = host.ExecuteCommand(command, 1);
    if (code != LiveLinkHost::kRefused && code != LiveLinkHost::kFatal) std::abort();
    if (host.isLinkPending() || host.CurrentLink() != nullptr) std::abort();
    return 0;
}
