// Texts shown and names compared: the error-text limit and lower-casing.
#include <gtest/gtest.h>

#include <string>

#include "common/Text.h"

TEST(ClipErrorTextTest, CutsAtTheLimitWithoutSplittingACharacter) {
    const std::string ascii(300, 'x');
    const std::string e = "\xC3\xA9";                            // é, two bytes
    const std::string euro = "\xE2\x82\xAC";                     // €, three bytes
    const std::string straddle = std::string(258, 'x') + e;      // é at bytes 258-259
    const std::string threeWide = std::string(257, 'x') + euro;  // € at bytes 257-259
    struct Case {
        std::string text;
        std::string clipped;
    } cases[] = {
        {"", ""},
        {std::string(259, 'x'), std::string(259, 'x')},
        {ascii, std::string(259, 'x')},
        {std::string(257, 'x') + e, std::string(257, 'x') + e},  // ends exactly at the limit
        {straddle, std::string(258, 'x')},
        {threeWide + "tail", std::string(257, 'x')},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ClipErrorText(c.text), c.clipped) << c.text.size();
        EXPECT_LE(ClipErrorText(c.text).size(), MAX_ERROR_TEXT);
    }
}

TEST(LowerCaseTailTest, LowersOnlyAsciiInTheLastFourCharacters) {
    EXPECT_EQ(LowerCaseTail("A.SYX"), ".syx");
    EXPECT_EQ(LowerCaseTail("set.Zip"), ".zip");
    EXPECT_EQ(LowerCaseTail(".rar"), ".rar");
    EXPECT_EQ(LowerCaseTail("rar"), "");
    EXPECT_EQ(LowerCaseTail("AB\xC3\x89"), "ab\xC3\x89");  // É stays as stored
}

// Names are shown with what would not show written out, each in a way of its own, so that two
// different names never look alike and a name never breaks the line it stands in.
TEST(VisibleTextTest, WritesOutWhatWouldNotShowAndKeepsTheRest) {
    struct Case {
        std::string name;
        std::string shown;
    } cases[] = {
        {"Clean Lead.syx", "Clean Lead.syx"},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB8.syx",
         "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB8.syx"},
        {"two\nlines.syx", "two\\nlines.syx"},
        {"a\rb\tc", "a\\rb\\tc"},
        {"\x1B[31mred.syx", "\\x1B[31mred.syx"},
        {std::string("nul\0.syx", 8), "nul\\x00.syx"},
        {"del\x7F", "del\\x7F"},
        {"\xFF.syx", "\\xFF.syx"},
        {"\xFE.syx", "\\xFE.syx"},
        {"cut \xE2\x82", "cut \\xE2\\x82"},       // a sequence cut short
        {"\xC0\xAF", "\\xC0\\xAF"},               // an overlong "/"
        {"\xED\xA0\x80", "\\xED\\xA0\\x80"},      // a surrogate
        {"next\xC2\x85line", "next\\u0085line"},  // C1 control NEL
        {"a\xE2\x80\xA8"
         "b",
         "a\\u2028b"},                              // line separator
        {"gpj.\xE2\x80\xAEsyx", "gpj.\\u202Esyx"},  // right-to-left override
    };
    for (const Case& c : cases)
        EXPECT_EQ(VisibleText(c.name), c.shown) << c.shown;
    EXPECT_NE(VisibleText("\xFF.syx"), VisibleText("\xFE.syx"));
}
