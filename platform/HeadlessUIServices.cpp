/*
 * Answers without blocking: a message is printed and flushed, and its answer is derived from the
 * flags alone.
 */
#include "platform/HeadlessUIServices.h"

uint16_t HeadlessUIServices::MessageBox(const std::string& text, const std::string& caption, uint16_t flags) {
    std::fprintf(out, "%s: %s\n", caption.c_str(), text.c_str());
    std::fflush(out);
    return SafeDialogAnswer(flags);
}

bool HeadlessUIServices::FileDialog(FileDialogRequest&, std::string&) {
    return false;
}
