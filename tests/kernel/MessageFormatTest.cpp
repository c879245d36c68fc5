/*
 * Expands templates with the arguments "skin" and 7 and compares whole strings, covering
 * printf-style conversions between exclamation marks, missing arguments and malformed
 * placeholders, then arguments of great length.
 */
#include "kernel/MessageFormat.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(MessageFormat, ExpandsNumberedPlaceholdersWithTheirConversions) {
    struct Case {
        const char* format;
        std::string expected;
    };
    const Case cases[] = {
        {"%1%2!02d!", "skin07"},
        {"%2 before %1", "7 before skin"},
        {"%1!s! and %2!d!", "skin and 7"},
        {"%2!4d!|%2!-4d!|%2!x!", "   7|7   |7"},
        {"100%% of %1", "100% of skin"},
        {"%3 is missing", " is missing"},
        {"%2!n! falls back", "7 falls back"},
        {"trailing %", "trailing %"},
        {"%1!unclosed", "skin!unclosed"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatMessageText(c.format, {"skin", 7}), c.expected) << c.format;
    }
}

TEST(MessageFormat, LongArgumentsAreNeverCut) {
    const std::string path(4000, 'p');
    const std::string text = FormatMessageText("The file \"%1\" is gone.", {path});
    // The text around the placeholder adds 20 characters, ten before it and ten after, quotes
    // included, so one lost path character changes the size.
    EXPECT_EQ(text.size(), path.size() + 20);
    EXPECT_EQ(FormatMessageText("%1!10s!", {String("ab")}), "        ab");
}

}  // namespace
