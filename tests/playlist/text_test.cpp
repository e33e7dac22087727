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
