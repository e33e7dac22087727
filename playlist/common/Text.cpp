#include "Text.h"

std::string ClipErrorText(std::string_view text) {
    if (text.size() <= MAX_ERROR_TEXT)
        return std::string(text);
    size_t end = MAX_ERROR_TEXT;
    // Back up to the first byte of the character that straddles the limit.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return std::string(text.substr(0, end));
}

char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string LowerCaseTail(const std::string& name) {
    if (name.size() < 4)
        return {};
    std::string tail = name.substr(name.size() - 4);
    for (char& c : tail)
        c = LowerAscii(c);
    return tail;
}
