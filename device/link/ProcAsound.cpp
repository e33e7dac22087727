#include "ProcAsound.h"

#include <fstream>
#include <iterator>
#include <sstream>

#include "AlsaPacer.h"

namespace {

// Substreams per rawmidi device, as the kernel's sequencer bridge numbers its ports.
constexpr int SUBSTREAMS_PER_DEVICE = 32;

std::string ReadText(const std::filesystem::path& path) {
    std::ifstream file(path);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

}  // namespace

std::optional<SequencerAddress> SequencerAddressOf(const std::string& portName) {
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
    RawmidiSubstream found{m_root / ("card" + std::to_string(card)) /
                               ("midi" + std::to_string(port / SUBSTREAMS_PER_DEVICE)),
                           port % SUBSTREAMS_PER_DEVICE};
    if (!Transmitted(found))
        return std::nullopt;
    return found;
}

std::optional<uint64_t> ProcAsound::Transmitted(const RawmidiSubstream& substream) {
    return RawmidiTransmittedBytes(ReadText(substream.proc), substream.substream);
}
