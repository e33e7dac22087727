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

namespace {

// The length of the valid UTF-8 sequence at the start of `text` and its code point; 0 when the
// first byte does not begin one (a stray continuation, an overlong form, a surrogate, a value
// past U+10FFFF, or a sequence cut short).
size_t DecodeUtf8(std::string_view text, char32_t& code) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char first = byte(0);
    size_t length = 0;
    char32_t min = 0;
    if (first < 0x80) {
        code = first;
        return 1;
    }
    if ((first & 0xE0) == 0xC0) {
        length = 2;
        code = first & 0x1F;
        min = 0x80;
    } else if ((first & 0xF0) == 0xE0) {
        length = 3;
        code = first & 0x0F;
        min = 0x800;
    } else if ((first & 0xF8) == 0xF0) {
        length = 4;
        code = first & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    if (text.size() < length)
        return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (byte(i) & 0x3F);
    }
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

// Whether a character is written out rather than shown.
bool Hidden(char32_t code) {
    return code < 0x20 || code == 0x7F || (code >= 0x80 && code <= 0x9F) || code == 0x2028 ||
           code == 0x2029 || (code >= 0x200E && code <= 0x200F) ||
           (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
}

void AppendHex(std::string& out, const char* prefix, unsigned value, int digits) {
    static const char HEX[] = "0123456789ABCDEF";
    out += prefix;
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        out += HEX[(value >> shift) & 0xF];
}

}  // namespace

std::string VisibleText(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    while (!name.empty()) {
        char32_t code = 0;
        const size_t length = DecodeUtf8(name, code);
        if (length == 0) {
            AppendHex(out, "\\x", static_cast<unsigned char>(name[0]), 2);
            name.remove_prefix(1);
            continue;
        }
        if (!Hidden(code))
            out.append(name.substr(0, length));
        else if (code == '\n')
            out += "\\n";
        else if (code == '\r')
            out += "\\r";
        else if (code == '\t')
            out += "\\t";
        else if (code < 0x80)
            AppendHex(out, "\\x", static_cast<unsigned>(code), 2);
        else
            AppendHex(out, "\\u", static_cast<unsigned>(code), 4);
        name.remove_prefix(length);
    }
    return out;
}
