#pragma once

// User-interface services for runs without a user: command-line programs,
// fuzzers and tests that do not script answers. Every message goes to the
// given stream (stderr by default) as "caption: text"; questions get the safe
// answer (No for Yes/No, Cancel where it is offered, OK for OK alone); file
// dialogs are cancelled; there is no main window.

#include <cstdio>

#include "kernel/UIServices.h"

class HeadlessUIServices final : public UIServices {
  public:
    explicit HeadlessUIServices(std::FILE* out = stderr) : out(out) {}

    uint16_t MessageBox(const std::string& text, const std::string& caption, uint16_t flags) override;
    bool FileDialog(FileDialogRequest& request, std::string& path) override;
    void BeginWaitCursor() override {}
    void EndWaitCursor() override {}
    void* GetAppWindow() override { return nullptr; }

  private:
    std::FILE* out;
};
