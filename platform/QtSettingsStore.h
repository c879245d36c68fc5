#pragma once

// The settings store on QSettings: the per-user store of the organisation
// "Tolvik Technologies" and the application "Orvana PRO" in Qt's native
// format (~/.config/Tolvik Technologies/Orvana PRO.conf). Every value lives
// under "Settings/<group>/<name>" as raw bytes.

#include <QString>
#include <memory>

#include "project/SettingsStore.h"

class QSettings;

class QtSettingsStore final : public SettingsStore {
  public:
    // The program's own per-user store.
    QtSettingsStore();
    // A store kept in the given file (tests, other profiles).
    explicit QtSettingsStore(const QString& fileName);
    ~QtSettingsStore() override;

    ReadResult ReadBinary(const char* group, const char* name, void* buffer, uint32_t size) override;
    ReadResult ReadBinaryAnySize(const char* group, const char* name, std::vector<uint8_t>& out,
                                 uint32_t maxSize) override;
    bool WriteBinary(const char* group, const char* name, const void* data, uint32_t size) override;

    // Writes pending changes to disk; false when the store cannot be written.
    bool Sync();

    static constexpr const char* kOrganization = "Tolvik Technologies";
    static constexpr const char* kApplication = "Orvana PRO";

  private:
    std::unique_ptr<QSettings> settings;
};
