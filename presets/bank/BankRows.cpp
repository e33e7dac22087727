/*
 * Builds the label of a bank's row: an optional letter taken from the first preset's header, then
 * the padded row number and the name.
 */
#include "BankRows.h"

#include <cstdio>

namespace {

constexpr size_t BANK_BYTE = 6;
constexpr uint8_t BANKS = 26;  // letters enough for any model; the edit buffer is 7F

}  // namespace

std::optional<char> BankLetter(const std::vector<uint8_t>& bank,
                               const std::vector<t_preset>& presets) {
    // Both bounds are needed: the byte must lie inside the first preset and inside the bank's own
    // bytes.
    if (presets.empty() || presets.front().size <= BANK_BYTE ||
        presets.front().offset + BANK_BYTE >= bank.size())
        return std::nullopt;
    const uint8_t number = bank[presets.front().offset + BANK_BYTE];
    if (number >= BANKS)
        return std::nullopt;
    return static_cast<char>('A' + number);
}

std::string BankRowText(std::optional<char> letter, size_t row, const std::string& name) {
    char number[24];
    // Three digits is a minimum width: row 0 gives "001", row 999 gives "1000".
    std::snprintf(number, sizeof number, "%03zu", row + 1);
    std::string text = letter ? std::string(1, *letter) + number : std::string(number);
    if (!name.empty())
        text += " " + name;
    return text;
}
