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

// A name as the program shows it, never as it sends or writes it: valid UTF-8 in which every
// character that would not show, or would upset the line it stands in, is written out, so that
// two different names never look alike (as a file manager shows them). A line feed, carriage
// return and tab read "\n", "\r" and "\t"; any other control character, and the characters that
// break or reorder a line (U+2028, U+2029, the bidirectional controls), read "\xHH" (C0 and DEL)
// or "\uHHHH"; a byte that is not part of valid UTF-8 reads "\xHH". Everything else is kept.
std::string VisibleText(std::string_view name);
