#pragma once

// The per-user settings store behind the preferences, the hot keys and the
// window placements: raw byte values of a fixed size, one sub-key per group
// under the program's "Settings" key. The program installs the QSettings
// implementation (platform/QtSettingsStore.h); tests use a temporary folder
// or an in-memory store.

#include <cstdint>
#include <vector>

class SettingsStore {
  public:
    enum class ReadResult {
        kOk,       // the value exists with exactly the requested size; the buffer holds it
        kMissing,  // no such value; the buffer is unchanged
        kFailed,   // the key cannot be opened, or the value has another size or type
    };

    // The largest value a variable-size read accepts.
    static constexpr uint32_t kMaxVariableSize = 64 * 1024;

    virtual ~SettingsStore();

    // group is the sub-key below "Settings" ("Colors"), name the value
    // ("Background").
    virtual ReadResult ReadBinary(const char* group, const char* name, void* buffer, uint32_t size) = 0;
    // A raw byte value of any size up to maxSize. The size and type are
    // checked before the bytes are read: a value that is not raw bytes, or
    // is larger than maxSize, is a failed read and leaves out unchanged.
    virtual ReadResult ReadBinaryAnySize(const char* group, const char* name, std::vector<uint8_t>& out,
                                         uint32_t maxSize) = 0;
    virtual bool WriteBinary(const char* group, const char* name, const void* data, uint32_t size) = 0;
};
