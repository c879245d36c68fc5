#pragma once

// Host functions the program exports to plug-ins: a message box, two kinds of
// file dialog and the main window's handle. They go through the installed
// user-interface services (kernel/UIServices.h), so they also work headless
// and under test.

#include <cstdint>

#include "kernel/OVExport.h"
#include "kernel/UIServices.h"

class String;

// A modal message box over the main window. Flags: buttons in the low four
// bits (kDlgOK, kDlgOKCancel, kDlgYesNo, kDlgYesNoCancel), icon in bits 4-7
// (kDlgIconStop, kDlgIconQuestion, kDlgIconExclamation, kDlgIconInformation).
// Any other flag value returns kDlgResultInvalid (4) without showing anything.
// Result: kDlgResultOK (0), kDlgResultCancel (1), kDlgResultYes (2),
// kDlgResultNo (3).
OV_API uint16_t ShowDialogBox(const String& text, const String& caption, uint16_t flags);

// The main window's platform handle, null before it exists.
OV_API void* GetAppWindow();

// A file dialog over the main window: an open dialog when open is non-zero
// (existing file and path required), else a save dialog (asks before
// overwriting). extensions is a ";"-separated list ("obj;.mtl"); each gives
// one filter entry "*.ext" (description and pattern alike), the first is the
// default extension, and "All Files (*.*)" ends the list. True with the full
// path when the user confirms.
OV_API bool BrowseForFile(String& path, uint8_t open, const char* extensions);

// The same choice through a caller-owned buffer: buffer holds the initial name
// on entry and the chosen path (NUL-terminated, cut to bufferSize) on return.
// filter is a list of NUL-terminated description and pattern pairs ending in
// an empty string; defExt and title may be null. Neither kind changes the
// working folder. True when the user confirms and the path fits the buffer.
OV_API bool PromptFilename(uint8_t open, char* buffer, uint16_t bufferSize, const char* defExt,
                           const char* filter, const char* title);
