/*
 * Fills a record of user settings with defaults, loads it from and saves it to a SettingsStore as
 * raw values, and carries changes over to the display. ReadPreferences and WritePreferences
 * address each value by group and name, and reading clamps sizes, styles and brush values. Assign
 * copies another record field by field, gathers bits for what differed and, on the live record
 * only, turns those bits into list invalidations, a new texture budget and redraws. The measured
 * OpenGL texture limit is shared by all records; SetGLMaxTextureSize has to run before
 * ReadPreferences, or the stored maximum dimension is clamped to 64.
 */
#include "project/Preferences.h"

#include <cmath>
#include <cstring>

#include "project/ProjectViews.h"
#include "project/SettingsStore.h"
#include "project/TextureBudget.h"

// Defined out of line here, so code that destroys a store has to link with this file.
SettingsStore::~SettingsStore() = default;

namespace {

// Constant-initialised, so a Preferences built during static start-up reads a well-defined 0 from
// it.
uint16_t gGLMaxTextureSize = 0;

// Pairs a value name in the "Colors" group with its member, so that reading and writing share one
// table. A renamed entry would no longer find the colour saved under the old name.
struct ColorValue {
    const char* name;
    Point3f Preferences::*field;
};

// Registry order; the project file lists the wireframe colours differently.
const ColorValue kRegistryColors[kNumPrefColors] = {
    {"Background", &Preferences::background},
    {"Model", &Preferences::model},
    {"Light", &Preferences::light},
    {"Wireframe Unsel Unaff", &Preferences::wireUnselUnaff},
    {"Wireframe Unsel Aff", &Preferences::wireUnselAff},
    {"Wireframe Sel Unaff", &Preferences::wireSelUnaff},
    {"Wireframe Sel Aff", &Preferences::wireSelAff},
    {"CtrlPt Unsel", &Preferences::ctrlPtUnsel},
    {"CtrlPt Sel", &Preferences::ctrlPtSel},
    {"Gizmo Normal", &Preferences::gizmoNormal},
    {"Gizmo Seam", &Preferences::gizmoSeam},
    {"Gizmo Corner", &Preferences::gizmoCorner},
};

// Index order of Color(i), which differs from the registry table: index 4 is wireSelUnaff here but
// wireUnselAff there.
Point3f Preferences::*const kDeclaredColors[kNumPrefColors] = {
    &Preferences::background,     &Preferences::model,        &Preferences::light,
    &Preferences::wireUnselUnaff, &Preferences::wireSelUnaff, &Preferences::wireUnselAff,
    &Preferences::wireSelAff,     &Preferences::ctrlPtUnsel,  &Preferences::ctrlPtSel,
    &Preferences::gizmoNormal,    &Preferences::gizmoSeam,    &Preferences::gizmoCorner,
};

// Clamp of a float: "at most the low bound" also catches NaN, which then
// takes the low bound.
float ClampFloat(float value, float low, float high) {
    if (!(value > low)) return low;
    if (value >= high) return high;
    return value;
}

int32_t ClampInt(int32_t value, int32_t low, int32_t high) {
    if (value <= low) return low;
    if (value >= high) return high;
    return value;
}

// The order of the steps matters: 0 stands for the limit itself, and the floor of 64 comes last,
// so it wins over a smaller limit. With a limit of 4096, 0 and 8192 both give 4096 and 10 gives
// 64.
uint16_t ClampDimension(uint16_t value) {
    const uint16_t glMax = gGLMaxTextureSize;
    if (value == 0) value = glMax;
    if (value > glMax) value = glMax;
    if (value < 64) value = 64;
    return value;
}

// One value of the store: read into the field with the field's size; a
// missing value leaves the field alone and still counts as success.
template <class T>
bool ReadValue(SettingsStore& store, const char* group, const char* name, T& field) {
    // The store fills a local copy, so a read that fails halfway cannot damage the field. memcpy
    // is used because T can be an array, as with brushSize, and arrays cannot be assigned.
    T value;
    std::memcpy(&value, &field, sizeof(T));
    switch (store.ReadBinary(group, name, &value, sizeof(T))) {
        case SettingsStore::ReadResult::kOk:
            std::memcpy(&field, &value, sizeof(T));
            return true;
        case SettingsStore::ReadResult::kMissing:
            return true;
        case SettingsStore::ReadResult::kFailed:
            break;
    }
    return false;
}

// The stored size is sizeof(T), so changing a field's type changes the stored layout. brushSize
// goes out as one value of 8 bytes, and ReadValue asks for the same size.
template <class T>
bool WriteValue(SettingsStore& store, const char* group, const char* name, const T& field) {
    return store.WriteBinary(group, name, &field, sizeof(T));
}

}  // namespace

// The default model grey 0.75 scales to 191.25 and is stored as 191; a component of 1.5 is stored
// as 255 and a negative one as 0.
void ColorToBytes(const Point3f& color, uint8_t bytes[3]) {
    for (int i = 0; i < 3; ++i) {
        const float scaled = color[i] * 255.0f;
        // Truncation toward zero, kept inside a byte (NaN gives 0).
        bytes[i] = scaled >= 255.0f ? 255 : (scaled > 0.0f ? static_cast<uint8_t>(scaled) : 0);
    }
}

// The trip through bytes loses precision: a 0.75 stored as 191 comes back as about 0.749.
Point3f ColorFromBytes(const uint8_t bytes[3]) {
    const float step = 1.0f / 255.0f;
    return Point3f(bytes[0] * step, bytes[1] * step, bytes[2] * step);
}

// The groups together set every field, so a new record holds no indeterminate value. A field added
// to the class needs its default in SetDefaults too.
Preferences::Preferences() {
    SetDefaults(kPrefAllGroups);
}

// An index of kNumPrefColors or more falls back to entry 0, the background, so the reference is
// valid for any i. Writing through it tells no view.
Point3f& Preferences::Color(uint32_t i) {
    return this->*kDeclaredColors[i < kNumPrefColors ? i : 0];
}
const Point3f& Preferences::Color(uint32_t i) const {
    return this->*kDeclaredColors[i < kNumPrefColors ? i : 0];
}

// Groups whose bit is clear keep their values, and kPrefHotKeys changes nothing here. Unlike
// Assign, this tells no view, even on the live record.
void Preferences::SetDefaults(uint32_t groupMask) {
    if (groupMask & kPrefColors) {
        background = Point3f(0, 0, 0);
        model = Point3f(0.75f, 0.75f, 0.75f);
        light = Point3f(1, 1, 1);
        wireUnselUnaff = Point3f(1, 1, 1);
        wireSelUnaff = Point3f(1, 0, 0);
        wireUnselAff = Point3f(0, 0, 1);
        wireSelAff = Point3f(1, 0, 1);
        ctrlPtUnsel = Point3f(1, 0.5f, 0);
        ctrlPtSel = Point3f(1, 1, 0);
        gizmoNormal = Point3f(1, 1, 0);
        gizmoSeam = Point3f(0, 1, 0);
        gizmoCorner = Point3f(1, 0, 0);
    }
    if (groupMask & kPrefModelWindows) {
        wireThickness = 1.0f;
        modelCtrlPtStyle = 0;
        modelPointSize = 4.0f;
        simplifyWhileMoving = 1;
    }
    if (groupMask & kPrefTextureWindows) {
        textureCtrlPtStyle = 1;
        texturePointSize = 11.0f;
    }
    if (groupMask & kPrefOpenGL) {
        textureMemoryMode = 0;
        // This is 0 when the record is built before the limit is measured; SetGLMaxTextureSize
        // fills it in later for the live record, but not for other records.
        maxDimension = gGLMaxTextureSize;
        maxMemory = 1048576;
    }
    if (groupMask & kPrefSelection) {
        selectInside = 1;
        selectBackfacing = 1;
    }
    if (groupMask & kPrefPaintbrush) {
        brushIntensity = 1.0f;
        brushOpacity = 1.0f;
        brushSize[0] = 16;
        brushSize[1] = 16;
        doSpacing = 1;
        spacing = 0.25f;
        update3D = 1;
    }
}

// Works on the fields in place, so after a false result the values that could be read are already
// in the record. Clamping follows even a missing or failed read, because the field then still
// holds whatever it had before.
bool Preferences::ReadPreferences(SettingsStore& store) {
    bool ok = true;
    for (const ColorValue& c : kRegistryColors) {
        // The buffer starts as the current colour in bytes, so a missing
        // value keeps the colour rounded down to a step of 1/255.
        uint8_t bytes[3];
        ColorToBytes(this->*c.field, bytes);
        const auto result = store.ReadBinary("Colors", c.name, bytes, 3);
        // After a failed read the buffer is not converted back, so the colour keeps its full float
        // precision.
        if (result == SettingsStore::ReadResult::kFailed) {
            ok = false;
        } else {
            this->*c.field = ColorFromBytes(bytes);
        }
    }

    ok &= ReadValue(store, "Model Windows", "Wireframe Thickness", wireThickness);
    wireThickness = ClampFloat(wireThickness, 1.0f, 21.0f);
    ok &= ReadValue(store, "Model Windows", "Point Size", modelPointSize);
    modelPointSize = ClampFloat(modelPointSize, 1.0f, 21.0f);
    ok &= ReadValue(store, "Model Windows", "CtrlPt Style", modelCtrlPtStyle);
    // The style is unsigned, so only the upper end needs a check: a stored 7 becomes 2.
    if (modelCtrlPtStyle > 2) modelCtrlPtStyle = 2;
    ok &= ReadValue(store, "Model Windows", "Simplify While Moving", simplifyWhileMoving);
    if (simplifyWhileMoving > 1) simplifyWhileMoving = 1;

    ok &= ReadValue(store, "Texture Windows", "Point Size", texturePointSize);
    texturePointSize = ClampFloat(texturePointSize, 1.0f, 21.0f);
    ok &= ReadValue(store, "Texture Windows", "CtrlPt Style", textureCtrlPtStyle);
    if (textureCtrlPtStyle > 2) textureCtrlPtStyle = 2;

    ok &= ReadValue(store, "OpenGL", "Texture Memory Mode", textureMemoryMode);
    ok &= ReadValue(store, "OpenGL", "Max Dimension", maxDimension);
    maxDimension = ClampDimension(maxDimension);
    ok &= ReadValue(store, "OpenGL", "Max Memory", maxMemory);

    ok &= ReadValue(store, "Selection", "Inside", selectInside);
    ok &= ReadValue(store, "Selection", "Backfacing", selectBackfacing);

    ok &= ReadValue(store, "Paintbrush", "Intensity", brushIntensity);
    brushIntensity = ClampFloat(brushIntensity, 0.0f, 1.0f);
    ok &= ReadValue(store, "Paintbrush", "Opacity", brushOpacity);
    brushOpacity = ClampFloat(brushOpacity, 0.0f, 1.0f);
    ok &= ReadValue(store, "Paintbrush", "Brush Size", brushSize);
    // Each side is clamped on its own: a stored {0, 250} becomes {1, 99}.
    brushSize[0] = ClampInt(brushSize[0], 1, 99);
    brushSize[1] = ClampInt(brushSize[1], 1, 99);
    ok &= ReadValue(store, "Paintbrush", "Do Spacing", doSpacing);
    ok &= ReadValue(store, "Paintbrush", "Spacing", spacing);
    spacing = ClampFloat(spacing, 0.0f, 9.99f);
    ok &= ReadValue(store, "Paintbrush", "3D Update", update3D);
    return ok;
}

// Groups and names must match those in ReadPreferences exactly. A mismatch would go unnoticed,
// since a missing value counts as a successful read and just leaves the field alone.
bool Preferences::WritePreferences(SettingsStore& store) const {
    bool ok = true;
    for (const ColorValue& c : kRegistryColors) {
        uint8_t bytes[3];
        ColorToBytes(this->*c.field, bytes);
        ok &= store.WriteBinary("Colors", c.name, bytes, 3);
    }
    ok &= WriteValue(store, "Model Windows", "Wireframe Thickness", wireThickness);
    ok &= WriteValue(store, "Model Windows", "Point Size", modelPointSize);
    ok &= WriteValue(store, "Model Windows", "CtrlPt Style", modelCtrlPtStyle);
    ok &= WriteValue(store, "Model Windows", "Simplify While Moving", simplifyWhileMoving);
    ok &= WriteValue(store, "Texture Windows", "Point Size", texturePointSize);
    ok &= WriteValue(store, "Texture Windows", "CtrlPt Style", textureCtrlPtStyle);
    ok &= WriteValue(store, "OpenGL", "Texture Memory Mode", textureMemoryMode);
    ok &= WriteValue(store, "OpenGL", "Max Dimension", maxDimension);
    ok &= WriteValue(store, "OpenGL", "Max Memory", maxMemory);
    ok &= WriteValue(store, "Selection", "Inside", selectInside);
    ok &= WriteValue(store, "Selection", "Backfacing", selectBackfacing);
    ok &= WriteValue(store, "Paintbrush", "Intensity", brushIntensity);
    ok &= WriteValue(store, "Paintbrush", "Opacity", brushOpacity);
    ok &= WriteValue(store, "Paintbrush", "Brush Size", brushSize);
    ok &= WriteValue(store, "Paintbrush", "Do Spacing", doSpacing);
    ok &= WriteValue(store, "Paintbrush", "Spacing", spacing);
    ok &= WriteValue(store, "Paintbrush", "3D Update", update3D);
    return ok;
}

namespace {

// The result tells Assign whether to raise a change bit, so equal colours cause no redraw.
bool CopyColor(Point3f& dst, const Point3f& src) {
    if (dst == src) return false;
    dst = src;
    return true;
}

template <class T>
bool CopyField(T& dst, const T& src) {
    if (dst == src) return false;
    dst = src;
    return true;
}

}  // namespace

// All fields are copied before any view is told, so a view that reads the live record while
// reacting finds the new values. Selection and brush settings are copied without raising a bit. A
// different gizmoSeam alone returns 0x08, a different ctrlPtSel alone 0x18.
uint32_t Preferences::Assign(const Preferences& src) {
    if (&src == this) return 0;
    uint32_t notes = 0;

    const bool bg = CopyColor(background, src.background);
    const bool mdl = CopyColor(model, src.model);
    const bool lt = CopyColor(light, src.light);
    if (bg || lt) notes |= kPrefChangedLights;
    if (mdl) notes |= kPrefChangedModelColor;

    // The |= form calls CopyColor for each colour; with || the first difference would leave the
    // later colours uncopied.
    bool wire = CopyColor(wireUnselUnaff, src.wireUnselUnaff);
    wire |= CopyColor(wireSelUnaff, src.wireSelUnaff);
    wire |= CopyColor(wireUnselAff, src.wireUnselAff);
    wire |= CopyColor(wireSelAff, src.wireSelAff);
    if (wire) notes |= kPrefChangedWireColors;

    bool cp = CopyColor(ctrlPtUnsel, src.ctrlPtUnsel);
    cp |= CopyColor(ctrlPtSel, src.ctrlPtSel);
    if (cp) notes |= kPrefChangedModelViews | kPrefChangedTextureViews;

    bool giz = CopyColor(gizmoNormal, src.gizmoNormal);
    giz |= CopyColor(gizmoSeam, src.gizmoSeam);
    giz |= CopyColor(gizmoCorner, src.gizmoCorner);
    if (giz) notes |= kPrefChangedModelViews;

    // The three budget fields share one bit, so a change to one of them applies the budget once.
    // With a limit of 2048, a source maxDimension of 4096 is stored as 2048.
    if (textureMemoryMode != src.textureMemoryMode || maxDimension != src.maxDimension ||
        maxMemory != src.maxMemory) {
        textureMemoryMode = src.textureMemoryMode;
        uint16_t dim = src.maxDimension;
        if (dim > gGLMaxTextureSize) dim = gGLMaxTextureSize;
        if (dim < 64) dim = 64;
        maxDimension = dim;
        maxMemory = src.maxMemory;
        notes |= kPrefChangedBudget;
    }

    bool mv = CopyField(wireThickness, src.wireThickness);
    mv |= CopyField(modelCtrlPtStyle, src.modelCtrlPtStyle);
    mv |= CopyField(modelPointSize, src.modelPointSize);
    mv |= CopyField(simplifyWhileMoving, src.simplifyWhileMoving);
    if (mv) notes |= kPrefChangedModelViews;
    bool tv = CopyField(textureCtrlPtStyle, src.textureCtrlPtStyle);
    tv |= CopyField(texturePointSize, src.texturePointSize);
    if (tv) notes |= kPrefChangedTextureViews;

    selectInside = src.selectInside;
    selectBackfacing = src.selectBackfacing;
    brushIntensity = src.brushIntensity;
    brushOpacity = src.brushOpacity;
    brushSize[0] = src.brushSize[0];
    brushSize[1] = src.brushSize[1];
    doSpacing = src.doSpacing;
    spacing = src.spacing;
    update3D = src.update3D;

    // Other records are plain data: assigning to them returns the bits but must not disturb the
    // display.
    if (this == &ThePreferences()) {
        ProjectViews& views = Views();
        if (notes & kPrefChangedLights) views.SetModelLightsDirty();
        if (notes & kPrefChangedModelColor) views.InvalidateLists(kListsTexture, kNoLayerForLists);
        if (notes & kPrefChangedWireColors) views.InvalidateLists(kListsWireframe, kNoLayerForLists);
        if (notes & kPrefChangedBudget) ApplyTextureBudget(kBudgetFromPreferences, 0);
        // Whole windows are invalidated after the lists and the budget have been dealt with. A
        // change to texture-window settings alone does not reach the model windows.
        if (notes & (kPrefChangedLights | kPrefChangedModelColor | kPrefChangedWireColors |
                     kPrefChangedBudget | kPrefChangedModelViews)) {
            views.InvalidateAllOfKind(kModelViewportKind);
        }
        if (notes & kPrefChangedModelColor) views.NotifyAllOfKind(kTextureViewportKind, kNotifyImage);
        if (notes & (kPrefChangedModelColor | kPrefChangedWireColors | kPrefChangedTextureViews)) {
            views.InvalidateAllOfKind(kTextureViewportKind);
        }
    }
    return notes;
}

// The limit is stored before ThePreferences() is called: if that call builds the live record, its
// defaults already pick up size. A maxDimension that is not 0 is kept as it is.
void Preferences::SetGLMaxTextureSize(uint16_t size) {
    gGLMaxTextureSize = size;
    Preferences& live = ThePreferences();
    if (live.maxDimension == 0) live.maxDimension = size;
}

uint16_t Preferences::GLMaxTextureSize() {
    return gGLMaxTextureSize;
}

// Built on the first call, so static initialisers in other files can use it whatever their order.
Preferences& ThePreferences() {
    static Preferences live;
    return live;
}
