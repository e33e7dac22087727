/*
 * Answers questions about a MIDI output by parsing the text the kernel shows for its device. Each
 * question cuts one output substream's block out of the text and then looks for labelled numbers
 * inside it, so a neighbouring substream's figures cannot be taken for its own. ProcAsound adds
 * the file access: FindOutput turns a card and port into a path and substream, which Transmitted
 * and Look then read afresh at every call. Nothing is cached, and whatever is missing comes back
 * as an empty optional.
 */
#include "ProcAsound.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string_view>

namespace {

// Substreams per rawmidi device, as the kernel's sequencer bridge numbers its ports.
constexpr int SUBSTREAMS_PER_DEVICE = 32;

// A file that cannot be opened gives an empty text, in which no heading is found, so callers
// report none.
std::string ReadText(const std::filesystem::path& path) {
    std::ifstream file(path);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The lines of output substream `substream`'s block: from its heading to the next heading.
std::optional<std::string_view> OutputBlock(const std::string& procText, int substream) {
    // The newline belongs to the heading: without it, a search for "Output 1" would also stop at
    // "Output 10".
    const std::string heading = "Output " + std::to_string(substream) + "\n";
    size_t at = procText.find(heading);
    // A heading starts a line.
    while (at != std::string::npos && at > 0 && procText[at - 1] != '\n')
        at = procText.find(heading, at + 1);
    if (at == std::string::npos)
        return std::nullopt;
    // npos is the largest size_t, so min picks the nearer heading, and yields npos only when this
    // block is the last.
    const size_t stop = std::min(procText.find("\nInput ", at), procText.find("\nOutput ", at));
    return std::string_view(procText).substr(at, stop == std::string::npos ? stop : stop - at);
}

// The number after "LABEL :" in a block; none when the label is missing or no digits follow.
std::optional<uint64_t> Field(std::string_view block, std::string_view label) {
    const size_t at = block.find(label);
    if (at == std::string_view::npos)
        return std::nullopt;
    const size_t colon = block.find(':', at);
    if (colon == std::string_view::npos)
        return std::nullopt;
    size_t digit = block.find_first_not_of(' ', colon + 1);
    if (digit == std::string_view::npos || block[digit] < '0' || block[digit] > '9')
        return std::nullopt;
    uint64_t value = 0;
    for (; digit < block.size() && block[digit] >= '0' && block[digit] <= '9'; ++digit)
        value = value * 10 + static_cast<uint64_t>(block[digit] - '0');
    return value;
}

// The buffer that an output substream's block shows while the substream is open.
std::optional<RawmidiBuffer> BufferIn(std::string_view block) {
    const std::optional<uint64_t> size = Field(block, "Buffer size");
    const std::optional<uint64_t> avail = Field(block, "Avail");
    // The subtraction below is unsigned and would wrap if avail exceeded size.
    if (!size || !avail || *avail > *size)
        return std::nullopt;
    // The second value is what still waits to leave: size 4096 with 3000 available gives 1096.
    return RawmidiBuffer{*size, *size - *avail};
}

}  // namespace

std::optional<uint64_t> RawmidiTransmittedBytes(const std::string& procText, int substream) {
    const std::optional<std::string_view> block = OutputBlock(procText, substream);
    return block ? Field(*block, "Tx bytes") : std::nullopt;
}

std::optional<RawmidiBuffer> RawmidiOutputBuffer(const std::string& procText, int substream) {
    const std::optional<std::string_view> block = OutputBlock(procText, substream);
    return block ? BufferIn(*block) : std::nullopt;
}

std::optional<SequencerAddress> SequencerAddressOf(const std::string& portName) {
    // Names may contain spaces themselves, so only what follows the last one is parsed: "Axe-Fx
    // II:MIDI 1 24:0" gives client 24, port 0.
    const size_t space = portName.rfind(' ');
    if (space == std::string::npos)
        return std::nullopt;
    SequencerAddress address;
    char separator = 0;
    std::istringstream text(portName.substr(space + 1));
    if (!(text >> address.client >> separator >> address.port) || separator != ':' ||
        address.client < 0 || address.port < 0)
        return std::nullopt;
    return address;
}

std::optional<RawmidiSubstream> ProcAsound::FindOutput(int card, int port) const {
    if (card < 0 || port < 0)
        return std::nullopt;
    // Port 35, for example, is device 1, substream 3.
    const int device = port / SUBSTREAMS_PER_DEVICE;
    RawmidiSubstream found{
        m_root / ("card" + std::to_string(card)) / ("midi" + std::to_string(device)),
        port % SUBSTREAMS_PER_DEVICE, card, device};
    if (!Transmitted(found))
        return std::nullopt;
    return found;
}

std::optional<uint64_t> ProcAsound::Transmitted(const RawmidiSubstream& substream) {
    return RawmidiTransmittedBytes(ReadText(substream.proc), substream.substream);
}

RawmidiOutputState ProcAsound::Look(const RawmidiSubstream& substream) {
    // The block is a view into this string, which must therefore outlive the parsing.
    const std::string text = ReadText(substream.proc);
    const std::optional<std::string_view> block = OutputBlock(text, substream.substream);
    if (!block)
        return {};
    return {Field(*block, "Tx bytes"), BufferIn(*block)};
}
