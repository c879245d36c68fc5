/*
 * Gives callers simple functions for messages and file dialogs and forwards them to the UI()
 * service. The two file functions differ in input form, an extension list or a NUL-separated
 * filter block, but both fill a FileDialogRequest whose filter is text separated by bars. Their
 * path argument is both the starting path and the result, and it is written only when the function
 * returns true.
 */
#include "plugin/HostServices.h"

#include <cstring>
#include <string>

#include "kernel/String.h"

namespace {

// String 12291: the entry that ends every open filter.
constexpr uint16_t kAllFilesFilterID = 12291;

std::string AllFilesEntry() {
    String text;
    text.LoadResString(kAllFilesFilterID);
    return text.CStr();
}

// Removes one leading dot at most; the default extension is passed without it, while patterns need
// it.
std::string WithoutDot(std::string ext) {
    if (!ext.empty() && ext.front() == '.') ext.erase(0, 1);
    return ext;
}

}  // namespace

uint16_t ShowDialogBox(const String& text, const String& caption, uint16_t flags) {
    if (!IsValidDialogFlags(flags)) return kDlgResultInvalid;
    const uint16_t result = UI().MessageBox(text.CStr(), caption.CStr(), flags);
    // Results above kDlgResultNo are reported as invalid, so callers see no unknown codes.
    return result <= kDlgResultNo ? result : kDlgResultInvalid;
}

void* GetAppWindow() {
    return UI().GetAppWindow();
}

// The list "ovp;.wav" gives the default extension "ovp" and the filter "*.ovp|*.ovp|*.wav|*.wav|"
// followed by the all-files entry; dots are optional.
bool BrowseForFile(String& path, uint8_t open, const char* extensions) {
    FileDialogRequest request;
    request.open = open != 0;
    request.mustExist = request.open;
    request.confirmOverwrite = !request.open;
    request.hideReadOnly = true;
    request.initialPath = path.CStr();

    const std::string list = extensions != nullptr ? extensions : "";
    size_t pos = 0;
    // When no further semicolon is found, end is the list's size, so pos moves past it and the
    // loop stops. Empty pieces, as in "a;;b", are skipped.
    while (pos <= list.size()) {
        size_t end = list.find(';', pos);
        if (end == std::string::npos) end = list.size();
        std::string ext = list.substr(pos, end - pos);
        if (!ext.empty()) {
            if (ext.front() != '.') ext.insert(0, ".");
            if (request.defaultExt.empty()) request.defaultExt = WithoutDot(ext);
            const std::string pattern = "*" + ext;
            request.filter += pattern + "|" + pattern + "|";
        }
        pos = end + 1;
    }
    request.filter += AllFilesEntry();

    std::string chosen;
    if (!UI().FileDialog(request, chosen)) return false;
    path = chosen.c_str();
    return true;
}

// False means cancelled, no usable buffer or a path too long; the buffer then keeps its content.
bool PromptFilename(uint8_t open, char* buffer, uint16_t bufferSize, const char* defExt, const char* filter,
                    const char* title) {
    if (buffer == nullptr || bufferSize == 0) return false;

    FileDialogRequest request;
    request.open = open != 0;
    request.mustExist = request.open;
    request.confirmOverwrite = !request.open;
    request.hideReadOnly = true;
    request.keepWorkingDir = true;
    // strnlen stays within bufferSize even if the buffer holds no terminator.
    request.initialPath.assign(buffer, strnlen(buffer, bufferSize));
    if (defExt != nullptr) request.defaultExt = WithoutDot(defExt);
    if (title != nullptr) request.title = title;

    // Pairs of NUL-terminated description and pattern, ending in an empty
    // string; turned into the bar form of FileDialogRequest.
    if (filter != nullptr) {
        const char* p = filter;
        // "Text", "*.txt" and the closing empty string become "Text|*.txt|", and the bar added
        // after the loop makes it "Text|*.txt||".
        while (*p != '\0') {
            const char* description = p;
            p += std::strlen(p) + 1;
            if (*p == '\0') break;  // a description without a pattern ends the list
            const char* pattern = p;
            p += std::strlen(p) + 1;
            request.filter += std::string(description) + "|" + pattern + "|";
        }
        if (!request.filter.empty()) request.filter += "|";
    }

    std::string chosen;
    if (!UI().FileDialog(request, chosen)) return false;
    // A path that does not fit is refused rather than cut into another name.
    if (chosen.size() + 1 > bufferSize) return false;
    // The terminator is copied too, so a buffer of 260 bytes takes a path of at most 259.
    std::memcpy(buffer, chosen.c_str(), chosen.size() + 1);
    return true;
}
