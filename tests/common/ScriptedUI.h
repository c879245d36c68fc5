#pragma once

// Scripted user-interface services for tests. While an instance lives it is
// the installed UIServices (the previous ones come back when it is destroyed).
// Every prompt is recorded; each is answered from the script in order. A
// prompt the script does not expect - none left, or one of another kind, or an
// answer the prompt does not offer - fails the current test and gets the safe
// answer. Script entries left unused at destruction fail the test too.

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "kernel/UIServices.h"

struct ScriptedPrompt {
    enum Kind { kMessage, kOpenFile, kSaveFile };
    Kind kind = kMessage;
    // Message boxes.
    std::string text;
    std::string caption;
    uint16_t flags = 0;
    // File dialogs: the request as asked.
    FileDialogRequest request;
    // Nesting depth of the wait cursor when the prompt came.
    int waitDepth = 0;
};

class ScriptedUI final : public UIServices {
  public:
    ScriptedUI();
    ~ScriptedUI() override;
    ScriptedUI(const ScriptedUI&) = delete;
    ScriptedUI& operator=(const ScriptedUI&) = delete;

    // Script: the next message box is answered with result.
    void AnswerMessage(uint16_t result);
    // Script: the next file dialog of the given kind is confirmed with path
    // on the filter entry filterIndex (-1 keeps the preselected entry).
    void AnswerOpen(const std::string& path, int filterIndex = -1);
    void AnswerSave(const std::string& path, int filterIndex = -1);
    // Script: the next file dialog (either kind) is cancelled.
    void CancelFileDialog();

    const std::vector<ScriptedPrompt>& Prompts() const { return prompts; }
    // The only prompt; fails the test unless there was exactly one.
    const ScriptedPrompt& OnlyPrompt() const;
    void ClearPrompts() { prompts.clear(); }

    int WaitDepth() const { return waitDepth; }
    int WaitCursorCount() const { return waitBegins; }
    void SetAppWindow(void* window) { appWindow = window; }

    uint16_t MessageBox(const std::string& text, const std::string& caption, uint16_t flags) override;
    bool FileDialog(FileDialogRequest& request, std::string& path) override;
    void BeginWaitCursor() override;
    void EndWaitCursor() override;
    void* GetAppWindow() override { return appWindow; }

  private:
    struct Step {
        enum Kind { kMessage, kOpen, kSave, kCancel } kind;
        uint16_t result = 0;
        std::string path;
        int filterIndex = -1;
    };

    UIServices* previous;
    std::deque<Step> script;
    std::vector<ScriptedPrompt> prompts;
    int waitDepth = 0;
    int waitBegins = 0;
    void* appWindow = nullptr;
};
