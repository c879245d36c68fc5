#pragma once

// The per-user settings store behind the preferences, the hot keys and the
// window placements: raw byte values of a fixed size, one sub-key per group
// under the program's "Settings" key. The program installs the QSettings
// implementation (platform/QtSettingsStore.h); tests use a temporary folder
// or an in-memory store.

#include <cstdint>

class SettingsStore {
  public:
    enum class ReadResult {
        kOk,       // the value exists with exactly the requested size; the buffer holds it
        kMissing,  // no such value; the buffer is unchanged
        kFailed,   // the key cannot be opened, or the value has another size or type
    };

    virtual ~SettingsStore();

    // group is the sub-key below "Settings" ("Colors"), name the value
    // ("Background").
    virtual ReadResult ReadBinary(const char* group, const char* name, void* buffer, uint32_t size) = 0;
    virtual bool WriteBinary(const char* group, const char* name, const void* data, uint32_t size) = 0;
};
