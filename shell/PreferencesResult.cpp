/*
 * Keeps Assign's notes while the table takes the moved rows, then invalidates both viewport kinds
 * last, after both replacements, and returns the notes.
 */
#include "shell/PreferencesResult.h"

#include "project/Preferences.h"
#include "project/ProjectViews.h"

uint32_t ApplyPreferencesResult(const Preferences& working, HotKeyTable& table,
                                std::vector<HotKeyEntry> rows) {
    const uint32_t notes = ThePreferences().Assign(working);
    table.ReplaceEntries(std::move(rows));
    Views().InvalidateAllOfKind(kModelViewportKind);
    Views().InvalidateAllOfKind(kTextureViewportKind);
    return notes;
}
