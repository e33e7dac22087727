#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// One line that says what a received message is: the handshake, follow-up and closing
// messages, a cab selection with its block and value, a preset or IR header with its target,
// or another message with its function byte. A message in the Axe-Fx frame whose checksum
// does not match is marked so.
std::string DescribeMessage(const uint8_t* bytes, size_t count);
