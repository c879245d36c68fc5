/*
 * Edits a caller-owned list of shortcut rows through one field, and converts the OpenGL settings
 * between stored values and page state. ChooseCommand and FieldChanged fill the field; its
 * shortcut reaches a row only in Commit, which refuses while Holder finds it elsewhere. The rows
 * are referenced and current and pending are indexes into them, so Reset must follow when the list
 * is replaced or shortened.
 */
#include "shell/HotKeyPageModel.h"

#include <algorithm>

// An empty field has no holder; otherwise each row without a shortcut would count as a conflict
// and Commit could not clear one.
int HotKeyPageModel::Holder() const {
    if (fieldKey == 0) return -1;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (int(i) == current) continue;
        if (rows[i].key == fieldKey && (rows[i].keyFlags & kFieldMask) == fieldFlags) return int(i);
    }
    return -1;
}

void HotKeyPageModel::ChooseCommand(uint16_t command) {
    pending = -1;
    // Must run before current moves, because it writes to the row current names. A shortcut still
    // held elsewhere is dropped when the field is reloaded below.
    Commit();
    current = -1;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].command == command) {
            current = int(i);
            break;
        }
    }
    fieldFlags = current >= 0 ? rows[current].keyFlags & kFieldMask : 0;
    fieldKey = current >= 0 ? rows[current].key : 0;
    if (fieldKey == 0) fieldFlags = 0;
}

uint16_t HotKeyPageModel::FieldChanged(uint8_t keyFlags, uint16_t key) {
    fieldFlags = key ? keyFlags & kFieldMask : 0;
    fieldKey = key;
    const int holder = Holder();
    if (holder >= 0) {
        // For a combination held by row 3, the first press sets pending to 3 and returns that
        // row's command; the second empties row 3 and returns 0.
        if (holder != pending) {
            pending = holder;
            return rows[holder].command;
        }
        rows[holder].keyFlags = 0;
        rows[holder].key = 0;
    }
    pending = -1;
    return 0;
}

void HotKeyPageModel::Commit() {
    if (current < 0 || Holder() >= 0) return;
    rows[current].keyFlags =
        fieldKey ? uint8_t(fieldFlags | HotKeyFlags::kNoHighlight) : HotKeyFlags::kNoHighlight;
    rows[current].key = fieldKey;
}

void HotKeyPageModel::Reset() {
    current = -1;
    pending = -1;
    fieldFlags = 0;
    fieldKey = 0;
}

OpenGLPageState LoadOpenGLPage(const OpenGLValues& values) {
    OpenGLPageState page;
    page.mode = values.textureMemoryMode == 1 ? 1 : 0;
    int index = 0;
    // Rounds up to the next radio: 100 gives index 1 (128), 2048 gives 5, and 2049 gives 6, which
    // becomes -1.
    for (uint32_t size = 64; size < values.maxDimension; size *= 2) ++index;
    page.dimensionIndex = index <= 5 ? index : -1;
    page.kilobytes = values.maxMemory / 1024;
    return page;
}

bool OpenGLDimensionEnabled(int index, int mode, uint16_t glMaxTextureSize) {
    return mode == 0 && index >= 0 && index <= 5 && (64u << index) <= glMaxTextureSize;
}

bool ParseKilobytes(const char* text, uint32_t& kilobytes) {
    if (text == nullptr || *text == '\0') return false;
    uint64_t value = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        value = value * 10 + uint64_t(*p - '0');
        if (value > kMaxKilobytes) return false;
    }
    kilobytes = uint32_t(value);
    return true;
}

KilobytesProblem CheckKilobytes(const char* text) {
    uint32_t kilobytes = 0;
    if (ParseKilobytes(text, kilobytes)) return KilobytesProblem::kNone;
    if (text == nullptr || *text == '\0') return KilobytesProblem::kNotANumber;
    // ParseKilobytes stops at the first excess, so the whole text is scanned again: 99999999x is
    // not a number rather than out of range.
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9') return KilobytesProblem::kNotANumber;
    }
    return KilobytesProblem::kOutOfRange;
}

OpenGLValues StoreOpenGLPage(const OpenGLPageState& page, const OpenGLValues& previous,
                             uint16_t glMaxTextureSize) {
    OpenGLValues out;
    out.textureMemoryMode = page.mode == 1 ? 1 : 0;
    if (page.dimensionIndex >= 0 && page.dimensionIndex <= 5) {
        const uint32_t size =
            std::max<uint32_t>(std::min<uint32_t>(64u << page.dimensionIndex, glMaxTextureSize), 64);
        out.maxDimension = uint16_t(size);
    } else {
        out.maxDimension = previous.maxDimension;
    }
    // The cap keeps the product within 32 bits: 4194303 * 1024 is 4294966272.
    out.maxMemory = std::min(page.kilobytes, kMaxKilobytes) * 1024u;
    return out;
}
