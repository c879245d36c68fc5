/*
 * Gives the kernel one access point for message boxes, file dialogs and the wait cursor. UI()
 * returns the installed services or a built-in fallback that never waits for a user. The flag
 * checks, safe answers and filter parsing are plain functions that do not depend on what is
 * installed.
 */
#include "kernel/UIServices.h"

#include <cstdio>

namespace {

// Used while no services are installed: nothing can be asked, so messages
// go to stderr and every question gets its safe answer.
class FallbackUIServices final : public UIServices {
  public:
    uint16_t MessageBox(const std::string& text, const std::string& caption, uint16_t flags) override {
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
        return SafeDialogAnswer(flags);
    }
    bool FileDialog(FileDialogRequest&, std::string&) override { return false; }
    void BeginWaitCursor() override {}
    void EndWaitCursor() override {}
    void* GetAppWindow() override { return nullptr; }
};

UIServices* gServices = nullptr;

}  // namespace

UIServices::~UIServices() = default;

bool IsValidDialogFlags(uint16_t flags) {
    // The mask 0x33 admits bits 0-1 for the buttons and 4-5 for the icon: 0x21 passes, while 0x04
    // and 0x40 fail.
    return (flags & ~uint16_t{0x33}) == 0;
}

bool IsValidProgramDialogFlags(uint16_t flags) {
    return IsValidDialogFlags(flags & ~kDlgDefaultSecond);
}

uint16_t SafeDialogAnswer(uint16_t flags) {
    switch (DialogButtons(flags)) {
        case kDlgOKCancel:
        case kDlgYesNoCancel:
            return kDlgResultCancel;
        case kDlgYesNo:
            return kDlgResultNo;
        // Covers plain OK and also button values above 3.
        default:
            return kDlgResultOK;
    }
}

// "Images|*.bmp|All|*.*||" gives two entries, then stops at the empty description. A final
// description with no bar after it is ignored.
std::vector<FileFilterEntry> ParseDialogFilter(const std::string& filter) {
    std::vector<FileFilterEntry> entries;
    size_t pos = 0;
    while (pos < filter.size()) {
        const size_t bar = filter.find('|', pos);
        if (bar == std::string::npos) break;
        std::string description = filter.substr(pos, bar - pos);
        if (description.empty()) break;  // the closing "||"
        // The last pattern may run to the end of the string without a closing bar.
        const size_t end = filter.find('|', bar + 1);
        std::string pattern =
            filter.substr(bar + 1, end == std::string::npos ? std::string::npos : end - bar - 1);
        if (!pattern.empty()) entries.push_back({std::move(description), std::move(pattern)});
        if (end == std::string::npos) break;
        pos = end + 1;
    }
    return entries;
}

void SetUIServices(UIServices* services) {
    gServices = services;
}
UIServices* GetUIServices() {
    return gServices;
}

UIServices& UI() {
    static FallbackUIServices fallback;
    // Looked up on each call. WaitCursor calls this once to begin and once to end, so the services
    // must stay installed throughout its lifetime for both calls to reach the same object.
    return gServices != nullptr ? *gServices : fallback;
}
