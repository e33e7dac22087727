#pragma once

#include <string>
#include <string_view>

// How the program treats the texts it shows and the names it compares.

// Error texts shown in the status line hold at most this many bytes.
constexpr size_t MAX_ERROR_TEXT = 259;

// Cuts a UTF-8 text to MAX_ERROR_TEXT bytes without splitting a character.
std::string ClipErrorText(std::string_view text);

// ASCII lower case; every other byte is left alone, so UTF-8 names compare as stored.
char LowerAscii(char c);

// The name's last four characters in lower case ("" when it is shorter): how the program tells
// ".syx", ".zip" and ".rar" names apart whatever their letter case.
std::string LowerCaseTail(const std::string& name);
