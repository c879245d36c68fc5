#pragma once

// The rules of the "Hot Keys" preferences page without its controls: the
// current row, the shortcut the field shows, the pending conflict, and the
// commit into the dialog's working rows.

#include <cstdint>
#include <vector>

#include "shell/HotKeyTable.h"

class HotKeyPageModel {
  public:
    // The bits of keyFlags the field keeps: virtual key, Shift, Ctrl, Alt.
    static constexpr uint8_t kFieldMask =
        HotKeyFlags::kVirtualKey | HotKeyFlags::kShift | HotKeyFlags::kCtrl | HotKeyFlags::kAlt;

    explicit HotKeyPageModel(std::vector<HotKeyEntry>& rows) : rows(rows) {}

    // Commits the field to the previous row, then makes the command's first
    // row current and shows its shortcut; the pending conflict is forgotten.
    void ChooseCommand(uint16_t command);
    // The field shows a new shortcut. Returns the command whose row holds
    // it when the conflict message is to be shown, else 0 (the line is
    // cleared). Pressing the same combination again takes it from that row.
    uint16_t FieldChanged(uint8_t keyFlags, uint16_t key);
    // The current row takes the field's shortcut unless another row still
    // holds it.
    void Commit();
    // Forgets the current row and the pending conflict (the page reloads).
    void Reset();

    int CurrentRow() const { return current; }
    uint8_t FieldFlags() const { return fieldFlags; }
    uint16_t FieldKey() const { return fieldKey; }

  private:
    // Another row than the current one holding the field's shortcut, or -1.
    int Holder() const;

    std::vector<HotKeyEntry>& rows;
    int current = -1;
    int pending = -1;
    uint8_t fieldFlags = 0;
    uint16_t fieldKey = 0;
};

// The "OpenGL" page's load, enabling and store rules. The dimension radios
// are 64 .. 2048 (index 0 .. 5).
struct OpenGLPageState {
    int mode = 0;             // 0 dimension, 1 memory
    int dimensionIndex = -1;  // -1: no radio marked
    uint32_t kilobytes = 0;
};

struct OpenGLValues {
    uint16_t textureMemoryMode = 0;
    uint16_t maxDimension = 0;
    uint32_t maxMemory = 0;
};

OpenGLPageState LoadOpenGLPage(const OpenGLValues& values);
bool OpenGLDimensionEnabled(int index, int mode, uint16_t glMaxTextureSize);
// The kilobyte field's text as an unsigned whole number that fits the
// record in bytes; false for anything else.
bool ParseKilobytes(const char* text, uint32_t& kilobytes);
// Why ParseKilobytes refuses a text: digits only but too large for the
// record is out of range; anything else is no unsigned whole number.
enum class KilobytesProblem { kNone, kNotANumber, kOutOfRange };
KilobytesProblem CheckKilobytes(const char* text);
// The values the page stores. With no dimension radio marked (a setting
// above 2048) the previous maxDimension is kept, so an untouched page never
// lowers it.
OpenGLValues StoreOpenGLPage(const OpenGLPageState& page, const OpenGLValues& previous,
                             uint16_t glMaxTextureSize);
constexpr uint32_t kMaxKilobytes = 4194303;
