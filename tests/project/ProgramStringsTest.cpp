// The program's string tables: every ID names one text. A text registered
// under an ID another table already holds would never be shown, since the
// first table wins (the render texts once took the Hot Keys categories'
// numbers).

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "app/ProgramStrings.h"
#include "kernel/String.h"
#include "kernel/StringTable.h"

TEST(ProgramStrings, EveryIdNamesOneTextAndIsTheOneShown) {
    RegisterProgramStrings();
    std::map<uint16_t, std::string> owner;
    size_t entries = 0;
    for (const ProgramStringTable& table : ProgramStringTables()) {
        for (size_t i = 0; i < table.count; ++i) {
            const StringEntry& e = table.entries[i];
            ++entries;
            const auto [at, fresh] = owner.emplace(e.id, table.name);
            EXPECT_TRUE(fresh) << "ID " << e.id << " is in " << at->second << " and in " << table.name;
            // Nothing earlier (the kernel's own table) shadows it.
            String shown;
            ASSERT_TRUE(shown.LoadResString(e.id)) << e.id;
            if (fresh) {
                EXPECT_STREQ(shown.CStr(), std::string(e.text).substr(0, 1023).c_str())
                    << "ID " << e.id << " of " << table.name << " is shadowed";
            }
        }
    }
    EXPECT_GT(entries, 0u);
}
