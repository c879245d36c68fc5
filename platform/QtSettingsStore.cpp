/*
 * Keeps raw byte blocks in a QSettings object, each under a key built by KeyOf. Reads tell a
 * missing value from one that is present but unusable, and touch the caller's buffer only on
 * success. Writes are synced at once and report the status of the store as a whole.
 */
#include "platform/QtSettingsStore.h"

#include <QByteArray>
#include <QSettings>
#include <QVariant>
#include <cstring>

namespace {

// Reads and writes must both build their keys here, or stored values would no longer be found;
// group "A" and name "B" give "Settings/A/B".
QString KeyOf(const char* group, const char* name) {
    return QStringLiteral("Settings/") + QString::fromUtf8(group) + QLatin1Char('/') +
           QString::fromUtf8(name);
}

}  // namespace

QtSettingsStore::QtSettingsStore()
    : settings(std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                           QString::fromUtf8(kOrganization),
                                           QString::fromUtf8(kApplication))) {}

QtSettingsStore::QtSettingsStore(const QString& fileName)
    : settings(std::make_unique<QSettings>(fileName, QSettings::NativeFormat)) {}

// The outcome of this last sync is not reported; a caller that needs it calls Sync first.
QtSettingsStore::~QtSettingsStore() {
    settings->sync();
}

SettingsStore::ReadResult QtSettingsStore::ReadBinary(const char* group, const char* name, void* buffer,
                                                      uint32_t size) {
    // Only an access error stops a read; other error states still let the lookup go on.
    if (settings->status() == QSettings::AccessError) return ReadResult::kFailed;
    const QString key = KeyOf(group, name);
    if (!settings->contains(key)) return ReadResult::kMissing;
    const QVariant value = settings->value(key);
    // A value edited by hand into plain text comes back as a string, not a byte array, and counts
    // as failed rather than missing.
    if (value.typeId() != QMetaType::QByteArray) return ReadResult::kFailed;
    const QByteArray bytes = value.toByteArray();
    // The size must match exactly: a 12-byte value read with size 16 fails instead of filling part
    // of the buffer.
    if (bytes.size() != static_cast<qsizetype>(size)) return ReadResult::kFailed;
    std::memcpy(buffer, bytes.constData(), size);
    return ReadResult::kOk;
}

SettingsStore::ReadResult QtSettingsStore::ReadBinaryAnySize(const char* group, const char* name,
                                                             std::vector<uint8_t>& out, uint32_t maxSize) {
    if (settings->status() == QSettings::AccessError) return ReadResult::kFailed;
    const QString key = KeyOf(group, name);
    if (!settings->contains(key)) return ReadResult::kMissing;
    // QSettings has already parsed the file, so the value is in memory; the
    // type and the size are still checked before anything is copied.
    const QVariant value = settings->value(key);
    if (value.typeId() != QMetaType::QByteArray) return ReadResult::kFailed;
    const QByteArray bytes = value.toByteArray();
    // maxSize is inclusive, and an empty value succeeds with an empty vector.
    if (bytes.size() > static_cast<qsizetype>(maxSize)) return ReadResult::kFailed;
    out.assign(bytes.constBegin(), bytes.constEnd());
    return ReadResult::kOk;
}

bool QtSettingsStore::WriteBinary(const char* group, const char* name, const void* data, uint32_t size) {
    if (!settings->isWritable()) return false;
    // QByteArray copies the bytes, so data need not outlive the call.
    settings->setValue(KeyOf(group, name),
                       QByteArray(static_cast<const char*>(data), static_cast<qsizetype>(size)));
    // Written through at once, so a value that cannot be stored is reported
    // by the write that made it.
    settings->sync();
    return settings->status() == QSettings::NoError;
}

bool QtSettingsStore::Sync() {
    settings->sync();
    return settings->status() == QSettings::NoError;
}
