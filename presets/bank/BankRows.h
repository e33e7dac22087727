#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "BankAudition.h"

// The bank a bank file was saved from, as a letter: 'A' for the first bank, from the target
// stored in its first preset's header (F0 00 01 74 <model> 77 <bank> <preset>). None when the
// header names no bank (the edit buffer, or a value beyond the banks a device has).
std::optional<char> BankLetter(const std::vector<uint8_t>& bank,
                               const std::vector<t_preset>& presets);

// The text of a row of the bank audition: the preset's number in its bank (the row, from 001),
// after the bank's letter when it is known ("A001 Clean", "001 Clean"), then the name.
std::string BankRowText(std::optional<char> letter, size_t row, const std::string& name);
