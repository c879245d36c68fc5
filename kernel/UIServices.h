#pragma once

// The user-interface services behind the host functions ShowDialogBox,
// BrowseForFile, PromptFilename and GetAppWindow, and behind the program's own
// message boxes, file dialogs and wait cursor. The kernel only declares the
// interface: the application installs its Qt implementation at start-up,
// command-line programs and fuzzers the headless one (platform/), tests a
// scripted one (tests/common/ScriptedUI.h).

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "kernel/OVExport.h"

// Message-box flags: buttons in the low four bits, the icon in bits 4-7.
inline constexpr uint16_t kDlgOK = 0x00;
inline constexpr uint16_t kDlgOKCancel = 0x01;
inline constexpr uint16_t kDlgYesNo = 0x02;
inline constexpr uint16_t kDlgYesNoCancel = 0x03;
inline constexpr uint16_t kDlgIconStop = 0x00;
inline constexpr uint16_t kDlgIconQuestion = 0x10;
inline constexpr uint16_t kDlgIconExclamation = 0x20;
inline constexpr uint16_t kDlgIconInformation = 0x30;
// The program's own questions only (never a plug-in's): the second button
// (No, or Cancel of OK/Cancel) is preselected instead of the first.
inline constexpr uint16_t kDlgDefaultSecond = 0x100;

// Message-box results.
inline constexpr uint16_t kDlgResultOK = 0;
inline constexpr uint16_t kDlgResultCancel = 1;
inline constexpr uint16_t kDlgResultYes = 2;
inline constexpr uint16_t kDlgResultNo = 3;
inline constexpr uint16_t kDlgResultInvalid = 4;

// True when the flags name one of the four button sets and one of the four
// icons and nothing else: what a plug-in may ask for.
OV_API bool IsValidDialogFlags(uint16_t flags);
// The same, also allowing kDlgDefaultSecond: what the program itself may ask.
OV_API bool IsValidProgramDialogFlags(uint16_t flags);

// The button set (0..3) and the icon (0..3) of valid flags.
inline uint16_t DialogButtons(uint16_t flags) {
    return flags & 0x0F;
}
inline uint16_t DialogIcon(uint16_t flags) {
    return (flags >> 4) & 0x0F;
}

// The answer given when nobody can be asked: No where Yes/No is offered,
// Cancel where it is offered, else OK. With Yes/No/Cancel that is Cancel.
OV_API uint16_t SafeDialogAnswer(uint16_t flags);

// One filter entry of a file dialog: what the user sees and the patterns
// (";"-separated) it stands for.
struct FileFilterEntry {
    std::string description;
    std::string pattern;
};

// Splits a filter in the bar form "desc|pattern|desc|pattern||" into its
// entries. A trailing empty description ends the list; an entry without a
// pattern is dropped.
OV_API std::vector<FileFilterEntry> ParseDialogFilter(const std::string& filter);

// A file dialog as the program asks for it.
struct FileDialogRequest {
    bool open = true;               // open dialog, else save dialog
    std::string title;              // empty: the platform's default title
    std::string filter;             // bar form, see ParseDialogFilter
    int filterIndex = 0;            // in: entry to preselect (0-based); out: entry the user left it on
    std::string defaultExt;         // without the dot; empty for none
    std::string initialPath;        // folder or file to start from; may be empty
    bool mustExist = false;         // the chosen file and its folder must exist
    bool confirmOverwrite = false;  // ask before replacing an existing file
    bool hideReadOnly = true;       // no read-only check box
    bool keepWorkingDir = false;    // leave the process's working folder unchanged
    bool overMainWindow = true;     // parented to the main window (when it exists)
};

class OV_API UIServices {
  public:
    virtual ~UIServices();
    // A modal message box. The flags are valid (IsValidDialogFlags); the result
    // is one of kDlgResultOK/Cancel/Yes/No and matches the buttons offered.
    virtual uint16_t MessageBox(const std::string& text, const std::string& caption, uint16_t flags) = 0;
    // A modal file dialog. True with the full path in path when the user
    // confirms; request.filterIndex then holds the chosen entry.
    virtual bool FileDialog(FileDialogRequest& request, std::string& path) = 0;
    // Wait cursor on and off; calls nest.
    virtual void BeginWaitCursor() = 0;
    virtual void EndWaitCursor() = 0;
    // The main window's platform handle, null before it exists.
    virtual void* GetAppWindow() = 0;
};

// Installs the services (null removes them). Not owned. Without services,
// messages are written to stderr as "caption: text" and answered with
// SafeDialogAnswer, and file dialogs are cancelled.
OV_API void SetUIServices(UIServices* services);
OV_API UIServices* GetUIServices();

// The installed services, or the built-in fallback described above.
OV_API UIServices& UI();

// Shows the wait cursor for the lifetime of the object.
class WaitCursor {
  public:
    WaitCursor() { UI().BeginWaitCursor(); }
    ~WaitCursor() { UI().EndWaitCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};
