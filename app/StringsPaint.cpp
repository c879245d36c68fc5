#include "app/AddedIds.h"
#include "kernel/StringTable.h"

// Texts of alpha painting: the brush options bar's title, labels and
// check-box prompts.
extern const StringEntry kPaintStrings[] = {
    {2058, "Alpha Brush Options"},
    {34816, "Enable or disable updating of 3D viewports as you paint."},
    {34817, "Enable or disable brush spacing."},
    {AddedIds::kPaintLevelLabel, "&Level:"},
    {AddedIds::kPaintOpacityLabel, "&Opacity:"},
    {AddedIds::kPaintUpdate3DLabel, "Live &3D Update"},
    {AddedIds::kPaintSpacingLabel, "&Spacing:"},
};
extern const size_t kPaintStringsCount = sizeof(kPaintStrings) / sizeof(kPaintStrings[0]);
