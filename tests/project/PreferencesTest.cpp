// The preference record: defaults, the settings store with its clamps and
// byte colours, Assign and its display notes, and the colour order of the
// project file against the settings store.

#include <gtest/gtest.h>

#include <QSettings>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "ProjectFixtures.h"
#include "platform/QtSettingsStore.h"
#include "project/Preferences.h"
#include "project/SettingsStore.h"

namespace {

using prjtest::ProjectTest;
using prjtest::TempDir;

// An in-memory store: values by "group/name"; groups listed in `broken`
// cannot be opened.
class MemoryStore : public SettingsStore {
  public:
    // The stored size must match exactly: two stored bytes read as a one-byte value give kFailed,
    // not a shortened copy. The buffer is written only on kOk, so callers keep their old value
    // otherwise. A broken group fails even for names it does not hold.
    ReadResult ReadBinary(const char* group, const char* name, void* buffer, uint32_t size) override {
        if (broken.count(group)) return ReadResult::kFailed;
        auto it = values.find(std::string(group) + "/" + name);
        if (it == values.end()) return ReadResult::kMissing;
        if (it->second.size() != size) return ReadResult::kFailed;
        std::memcpy(buffer, it->second.data(), size);
        return ReadResult::kOk;
    }
    // Accepts any length up to maxSize; a longer value fails and leaves the output as it was.
    ReadResult ReadBinaryAnySize(const char* group, const char* name, std::vector<uint8_t>& out,
                                 uint32_t maxSize) override {
        if (broken.count(group)) return ReadResult::kFailed;
        auto it = values.find(std::string(group) + "/" + name);
        if (it == values.end()) return ReadResult::kMissing;
        if (it->second.size() > maxSize) return ReadResult::kFailed;
        out.assign(it->second.begin(), it->second.end());
        return ReadResult::kOk;
    }
    bool WriteBinary(const char* group, const char* name, const void* data, uint32_t size) override {
        if (broken.count(group)) return false;
        values[std::string(group) + "/" + name] = std::string(static_cast<const char*>(data), size);
        return true;
    }
    // Stores the raw bytes of v, so the argument's type decides the stored size. Tests must spell
    // it out: uint16_t{5} stores two bytes, while a plain 5 would store four and fail to read. It
    // also ignores the broken groups.
    template <class T>
    void Put(const char* group, const char* name, T v) {
        values[std::string(group) + "/" + name] = std::string(reinterpret_cast<const char*>(&v), sizeof(T));
    }
    std::map<std::string, std::string> values;
    // Used as a set: a group counts as broken once its key is present, whatever the number.
    std::map<std::string, int> broken;
};

// Adds nothing of its own; the log of view calls read below comes from ProjectTest.
class PreferencesTest : public ProjectTest {};

TEST_F(PreferencesTest, DefaultsOfEveryGroup) {
    Preferences p;
    EXPECT_EQ(p.model, Point3f(0.75f, 0.75f, 0.75f));
    EXPECT_EQ(p.ctrlPtUnsel, Point3f(1, 0.5f, 0));
    EXPECT_EQ(p.gizmoCorner, Point3f(1, 0, 0));
    EXPECT_EQ(p.wireThickness, 1.0f);
    EXPECT_EQ(p.simplifyWhileMoving, 1);
    EXPECT_EQ(p.maxDimension, Preferences::GLMaxTextureSize());
    EXPECT_EQ(p.maxMemory, 1048576u);
    EXPECT_EQ(p.textureCtrlPtStyle, 1);
    EXPECT_EQ(p.texturePointSize, 11.0f);
    EXPECT_EQ(p.brushSize[0], 16);
    EXPECT_EQ(p.spacing, 0.25f);
    EXPECT_EQ(p.update3D, 1);
}

TEST_F(PreferencesTest, SetDefaultsTouchesOnlyTheGroupsOfTheMask) {
    Preferences p;
    p.background = Point3f(0.5f, 0.5f, 0.5f);
    p.wireThickness = 7.0f;
    p.brushOpacity = 0.25f;
    // One value of each of three groups was moved off its default above; only the colour may
    // return.
    p.SetDefaults(kPrefColors);
    EXPECT_EQ(p.background, Point3f(0, 0, 0));
    EXPECT_EQ(p.wireThickness, 7.0f);
    EXPECT_EQ(p.brushOpacity, 0.25f);
}

TEST_F(PreferencesTest, AnEmptyStoreKeepsTheDefaultsRoundedToByteColours) {
    MemoryStore store;
    Preferences p;
    // Missing values are no failure; the result is still true.
    EXPECT_TRUE(p.ReadPreferences(store));
    const float step = 1.0f / 255.0f;
    // Colours pass through bytes even when nothing is stored: 0.75 * 255 = 191.25 is cut to 191,
    // so the value ends slightly below 0.75.
    EXPECT_EQ(p.model, Point3f(191 * step, 191 * step, 191 * step));
    EXPECT_EQ(p.wireThickness, 1.0f);
    EXPECT_EQ(p.maxMemory, 1048576u);
}

TEST_F(PreferencesTest, ReadValuesAreClamped) {
    MemoryStore store;
    store.Put("Model Windows", "Wireframe Thickness", 0.5f);
    store.Put("Model Windows", "Point Size", 30.0f);
    // NaN compares false with every limit, so it has to be caught on purpose; it ends at the lower
    // limit, 1.
    store.Put("Texture Windows", "Point Size", std::nanf(""));
    store.Put("Model Windows", "CtrlPt Style", uint16_t{5});
    store.Put("Model Windows", "Simplify While Moving", uint8_t{7});
    store.Put("Paintbrush", "Intensity", -1.0f);
    store.Put("Paintbrush", "Spacing", 12.0f);
    // Both sizes are stored together as one value of 8 bytes and clamped one by one: 0 becomes 1
    // and 150 becomes 99.
    const int32_t brush[2] = {0, 150};
    store.values["Paintbrush/Brush Size"] = std::string(reinterpret_cast<const char*>(brush), 8);
    Preferences p;
    EXPECT_TRUE(p.ReadPreferences(store));
    EXPECT_EQ(p.wireThickness, 1.0f);
    EXPECT_EQ(p.modelPointSize, 21.0f);
    EXPECT_EQ(p.texturePointSize, 1.0f);
    EXPECT_EQ(p.modelCtrlPtStyle, 2);
    EXPECT_EQ(p.simplifyWhileMoving, 1);
    EXPECT_EQ(p.brushIntensity, 0.0f);
    EXPECT_FLOAT_EQ(p.spacing, 9.99f);
    EXPECT_EQ(p.brushSize[0], 1);
    EXPECT_EQ(p.brushSize[1], 99);
}

TEST_F(PreferencesTest, MaxDimensionIsKeptWithinTheGLMaximum) {
    struct Case {
        uint16_t stored, expected;
    } cases[] = {{0, 2048}, {32, 64}, {8192, 2048}, {512, 512}};
    for (const Case& c : cases) {
        MemoryStore store;
        store.Put("OpenGL", "Max Dimension", c.stored);
        Preferences p;
        p.ReadPreferences(store);
        EXPECT_EQ(p.maxDimension, c.expected) << "stored " << c.stored;
    }
}

TEST_F(PreferencesTest, AWrongSizeFailsButEveryOtherValueIsStillRead) {
    MemoryStore store;
    // Two bytes where one is expected, so this value fails and keeps its default of 1.
    store.values["Selection/Inside"] = std::string("\x01\x02", 2);
    store.Put("Paintbrush", "3D Update", uint8_t{0});
    store.broken["Colors"] = 1;
    Preferences p;
    EXPECT_FALSE(p.ReadPreferences(store));
    EXPECT_EQ(p.selectInside, 1);
    // This value was stored properly and is read although others failed; the false result only
    // says that at least one did.
    EXPECT_EQ(p.update3D, 0);
    EXPECT_EQ(p.model, Point3f(0.75f, 0.75f, 0.75f));  // a failed colour read changes nothing
}

TEST_F(PreferencesTest, WriteStoresAll29ValuesWithTheirSizes) {
    MemoryStore store;
    Preferences p;
    p.light = Point3f(0.5f, 1.0f, 0.0f);
    EXPECT_TRUE(p.WritePreferences(store));
    // Has to come before the lookups below, because operator[] on the map would insert a missing
    // name and change the count.
    EXPECT_EQ(store.values.size(), 29u);
    // 0.5 * 255 = 127.5 is cut to 127, or 0x7f. The explicit length is needed because the last
    // byte is zero and would end a C string early.
    EXPECT_EQ(store.values["Colors/Light"], std::string("\x7f\xff\x00", 3));
    EXPECT_EQ(store.values["Paintbrush/Brush Size"].size(), 8u);
    EXPECT_EQ(store.values["OpenGL/Max Memory"].size(), 4u);
    EXPECT_EQ(store.values["Model Windows/CtrlPt Style"].size(), 2u);
    EXPECT_EQ(store.values["Model Windows/Simplify While Moving"].size(), 1u);

    store.broken["OpenGL"] = 1;
    EXPECT_FALSE(p.WritePreferences(store));
}

TEST_F(PreferencesTest, QtStoreRoundTripsInATemporaryFolder) {
    TempDir tmp;
    // An explicit file in a temporary folder keeps the test away from the settings of whoever runs
    // it.
    const QString file = QString::fromStdString(tmp.File("Orvana PRO.conf"));
    Preferences written;
    written.wireSelUnaff = Point3f(0.2f, 0.4f, 0.6f);
    written.maxMemory = 2097152;
    written.brushSize[0] = 33;
    written.textureMemoryMode = 1;
    written.simplifyWhileMoving = 0;
    {
        // The inner scope destroys this store before the file is opened again below, as QSettings
        // may hold changes back until it is synchronized or destroyed.
        QtSettingsStore store(file);
        EXPECT_TRUE(written.WritePreferences(store));
    }
    {
        // Looks at the file without the store, to pin down the "Settings/" prefix and the raw four
        // bytes.
        QSettings raw(file, QSettings::NativeFormat);
        EXPECT_EQ(raw.value("Settings/OpenGL/Max Memory").toByteArray().size(), 4);
        EXPECT_TRUE(raw.contains("Settings/Colors/Wireframe Sel Unaff"));
    }
    QtSettingsStore store(file);
    Preferences read;
    EXPECT_TRUE(read.ReadPreferences(store));
    const float step = 1.0f / 255.0f;
    // 0.2, 0.4 and 0.6 are 51, 102 and 153 steps of 1/255, so these colours survive the bytes
    // without loss.
    EXPECT_EQ(read.wireSelUnaff, Point3f(51 * step, 102 * step, 153 * step));
    EXPECT_EQ(read.maxMemory, 2097152u);
    EXPECT_EQ(read.brushSize[0], 33);
    EXPECT_EQ(read.textureMemoryMode, 1);
    EXPECT_EQ(read.simplifyWhileMoving, 0);
}

TEST_F(PreferencesTest, QtStoreRefusesAValueOfAnotherSize) {
    TempDir tmp;
    const QString file = QString::fromStdString(tmp.File("p.conf"));
    {
        QSettings raw(file, QSettings::NativeFormat);
        raw.setValue("Settings/Selection/Inside", QByteArray("ab"));
        // The text has four characters, as many as a float has bytes, so a look at the size alone
        // would accept it. It must be refused for not being a byte array.
        raw.setValue("Settings/Paintbrush/Opacity", QStringLiteral("text"));
    }
    QtSettingsStore store(file);
    // Starts at a value that is not in the file, which shows that a failed read leaves the buffer
    // alone.
    uint8_t inside = 7;
    EXPECT_EQ(store.ReadBinary("Selection", "Inside", &inside, 1), SettingsStore::ReadResult::kFailed);
    EXPECT_EQ(inside, 7);
    float opacity = 0;
    EXPECT_EQ(store.ReadBinary("Paintbrush", "Opacity", &opacity, 4), SettingsStore::ReadResult::kFailed);
    EXPECT_EQ(store.ReadBinary("Paintbrush", "Missing", &opacity, 4), SettingsStore::ReadResult::kMissing);
}

TEST_F(PreferencesTest, AssignReportsWhatChangedAndTheLiveRecordTellsTheViews) {
    Preferences edited = ThePreferences();
    // Assigning an equal record reports no change bits.
    EXPECT_EQ(ThePreferences().Assign(edited), 0u);

    edited.gizmoSeam = Point3f(0, 0, 1);
    EXPECT_EQ(ThePreferences().Assign(edited), uint32_t{kPrefChangedModelViews});
    EXPECT_EQ(views.log, (std::vector<std::string>{"InvalidateKind 0"}));

    views.log.clear();
    // The seam colour was taken over by the Assign before, so the model colour is now the only
    // difference.
    edited.model = Point3f(0.5f, 0.5f, 0.5f);
    EXPECT_EQ(ThePreferences().Assign(edited), uint32_t{kPrefChangedModelColor});
    EXPECT_EQ(views.log, (std::vector<std::string>{"InvalidateLists 512 -", "InvalidateKind 0",
                                                   "NotifyKind 1 8", "InvalidateKind 1"}));

    // A record other than the live one tells nobody.
    views.log.clear();
    Preferences other;
    // The default record differs from the edited one, so changes are reported; only the calls to
    // the views are left out.
    EXPECT_NE(other.Assign(edited), 0u);
    EXPECT_TRUE(views.log.empty());
}

TEST_F(PreferencesTest, AssignClampsTheBudgetDimension) {
    Preferences edited = ThePreferences();
    edited.maxDimension = 16;
    // 16 is raised to 64, the same lower limit as when reading from the store, and the change is
    // still reported.
    EXPECT_EQ(ThePreferences().Assign(edited), uint32_t{kPrefChangedBudget});
    EXPECT_EQ(ThePreferences().maxDimension, 64);
}

TEST_F(PreferencesTest, WireframeColoursAreStoredUnderTheirOwnNames) {
    // The store lists Unsel Aff before Sel Unaff; the record (and the
    // project file) the other way round.
    MemoryStore store;
    // The first byte marks each colour by name, so a swapped pair would show up as 2 and 3
    // exchanged.
    store.values["Colors/Wireframe Unsel Unaff"] = std::string("\x01\x00\x00", 3);
    store.values["Colors/Wireframe Unsel Aff"] = std::string("\x02\x00\x00", 3);
    store.values["Colors/Wireframe Sel Unaff"] = std::string("\x03\x00\x00", 3);
    store.values["Colors/Wireframe Sel Aff"] = std::string("\x04\x00\x00", 3);
    Preferences p;
    ASSERT_TRUE(p.ReadPreferences(store));
    // EXPECT_EQ compares floats exactly, so the expected values are built as byte times step and
    // not as decimals.
    const float step = 1.0f / 255.0f;
    EXPECT_EQ(p.Color(3).x, 1 * step);  // wireUnselUnaff
    EXPECT_EQ(p.Color(4).x, 3 * step);  // wireSelUnaff
    EXPECT_EQ(p.Color(5).x, 2 * step);  // wireUnselAff
    EXPECT_EQ(p.Color(6).x, 4 * step);  // wireSelAff
    // The index and the named member must be the same storage, not just equal values.
    EXPECT_EQ(&p.Color(4), &p.wireSelUnaff);
}

TEST_F(PreferencesTest, ByteColoursTruncate) {
    uint8_t b[3];
    // 0.75 * 255 = 191.25 is cut, not rounded. 1.5 and -0.2 lie outside 0 to 1 and must be limited
    // before the conversion, since a float that does not fit a byte has no defined result.
    ColorToBytes(Point3f(0.75f, 1.5f, -0.2f), b);
    EXPECT_EQ(b[0], 191);
    EXPECT_EQ(b[1], 255);
    EXPECT_EQ(b[2], 0);
}

}  // namespace
