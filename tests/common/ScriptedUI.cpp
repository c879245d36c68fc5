/*
 * Stands in for the user in tests by answering prompts from a queue of steps. The Answer and
 * Cancel methods append steps; MessageBox and FileDialog first record the prompt, then match it
 * against the front step and consume it. The current wait cursor depth is copied into each record,
 * so a test can tell whether a prompt came up during a wait. Since every instance puts back the
 * services it found, nested instances must be destroyed in reverse order of creation.
 */
#include "common/ScriptedUI.h"

#include <gtest/gtest.h>

namespace {

// Keeps a script from giving an answer the box has no button for. Cancel is refused for a Yes/No
// box, for example, and an unknown button set offers nothing.
bool OffersResult(uint16_t flags, uint16_t result) {
    switch (DialogButtons(flags)) {
        case kDlgOK:
            return result == kDlgResultOK;
        case kDlgOKCancel:
            return result == kDlgResultOK || result == kDlgResultCancel;
        case kDlgYesNo:
            return result == kDlgResultYes || result == kDlgResultNo;
        case kDlgYesNoCancel:
            return result == kDlgResultYes || result == kDlgResultNo || result == kDlgResultCancel;
        default:
            return false;
    }
}

}  // namespace

// The initializer runs before the body, so previous holds the old services and not this object.
ScriptedUI::ScriptedUI() : previous(GetUIServices()) {
    SetUIServices(this);
}

ScriptedUI::~ScriptedUI() {
    SetUIServices(previous);
    EXPECT_TRUE(script.empty()) << script.size() << " scripted answer(s) were never asked for";
    EXPECT_EQ(waitDepth, 0) << "wait cursor left on";
}

void ScriptedUI::AnswerMessage(uint16_t result) {
    script.push_back({Step::kMessage, result, {}, -1});
}
void ScriptedUI::AnswerOpen(const std::string& path, int filterIndex) {
    script.push_back({Step::kOpen, 0, path, filterIndex});
}
void ScriptedUI::AnswerSave(const std::string& path, int filterIndex) {
    script.push_back({Step::kSave, 0, path, filterIndex});
}
void ScriptedUI::CancelFileDialog() {
    script.push_back({Step::kCancel, 0, {}, -1});
}

const ScriptedPrompt& ScriptedUI::OnlyPrompt() const {
    // The result is a reference, so the failure case needs an object that outlives the call. In
    // the normal case it points into prompts and becomes invalid when the prompts are cleared or
    // another one is recorded.
    static const ScriptedPrompt none;
    EXPECT_EQ(prompts.size(), 1u) << "expected exactly one prompt";
    return prompts.size() == 1 ? prompts.front() : none;
}

uint16_t ScriptedUI::MessageBox(const std::string& text, const std::string& caption, uint16_t flags) {
    ScriptedPrompt prompt;
    prompt.kind = ScriptedPrompt::kMessage;
    prompt.text = text;
    prompt.caption = caption;
    prompt.flags = flags;
    prompt.waitDepth = waitDepth;
    prompts.push_back(prompt);

    // A front step of another kind is left in the queue for the prompt it was meant for.
    if (script.empty() || script.front().kind != Step::kMessage) {
        ADD_FAILURE() << "unexpected message box \"" << caption << "\": " << text;
        return SafeDialogAnswer(flags);
    }
    const Step step = script.front();
    script.pop_front();
    // The step is already consumed here, so a wrong answer is reported once and does not block the
    // following ones.
    if (!OffersResult(flags, step.result)) {
        ADD_FAILURE() << "scripted answer " << step.result << " is not offered by flags " << flags << ": "
                      << text;
        return SafeDialogAnswer(flags);
    }
    return step.result;
}

bool ScriptedUI::FileDialog(FileDialogRequest& request, std::string& path) {
    ScriptedPrompt prompt;
    prompt.kind = request.open ? ScriptedPrompt::kOpenFile : ScriptedPrompt::kSaveFile;
    prompt.request = request;
    prompt.waitDepth = waitDepth;
    prompts.push_back(prompt);

    const Step::Kind expected = request.open ? Step::kOpen : Step::kSave;
    // A cancel step fits both open and save dialogs; the other steps must match the kind exactly.
    if (script.empty() || (script.front().kind != expected && script.front().kind != Step::kCancel)) {
        ADD_FAILURE() << "unexpected " << (request.open ? "open" : "save")
                      << " dialog with filter: " << request.filter;
        return false;
    }
    const Step step = script.front();
    script.pop_front();
    if (step.kind == Step::kCancel) return false;
    // A negative index leaves the preselected entry alone. Otherwise it must name an existing
    // entry: with three filters, 0 to 2 pass and 3 fails.
    if (step.filterIndex >= 0) {
        const int entries = static_cast<int>(ParseDialogFilter(request.filter).size());
        if (step.filterIndex >= entries) {
            ADD_FAILURE() << "scripted filter entry " << step.filterIndex << " of only " << entries;
            return false;
        }
        request.filterIndex = step.filterIndex;
    }
    path = step.path;
    return true;
}

void ScriptedUI::BeginWaitCursor() {
    ++waitDepth;
    ++waitBegins;
}

void ScriptedUI::EndWaitCursor() {
    EXPECT_GT(waitDepth, 0) << "wait cursor ended more often than begun";
    // Stopping at zero keeps a surplus end from cancelling out a later begin.
    if (waitDepth > 0) --waitDepth;
}
