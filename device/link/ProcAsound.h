#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "AlsaPacer.h"

// What the kernel publishes under /proc/asound about a sound card's MIDI output: the "Tx bytes"
// count of a rawmidi output substream, in cardK/midiD, and its buffer while it is open. The root
// folder is a parameter, so that tests lay out the few files read in a folder of their own.

// The "Tx bytes" count of output substream `substream` in the text of /proc/asound/cardN/midiD:
//
//     Axe-Fx II
//
//     Output 0
//       Tx bytes     : 1234
//     Input 0
//       Rx bytes     : 0
//
// None when the text has no such count.
std::optional<uint64_t> RawmidiTransmittedBytes(const std::string& procText, int substream);

// The output buffer of substream `substream` in the same text, which the kernel adds while the
// substream is open:
//
//     Output 0
//       Tx bytes     : 1234
//       Owner PID    : 4242
//       Mode         : native
//       Buffer size  : 4096
//       Avail        : 3000
//
// None when either line is missing or the two do not agree (more room than the buffer has).
std::optional<RawmidiBuffer> RawmidiOutputBuffer(const std::string& procText, int substream);

// The address "C:P" (client C, port P) that ends an ALSA sequencer port's name as RtMidi gives
// it: "CLIENT:PORT C:P".
struct SequencerAddress {
    int client = 0;
    int port = 0;
};
std::optional<SequencerAddress> SequencerAddressOf(const std::string& portName);

// A rawmidi output substream with a transmit count.
struct RawmidiSubstream {
    std::filesystem::path proc;  // ROOT/cardK/midiD
    int substream = 0;
    int card = 0;    // K
    int device = 0;  // D
};

class ProcAsound {
  public:
    explicit ProcAsound(std::filesystem::path root = "/proc/asound") : m_root(std::move(root)) {}

    // The output substream behind port `port` of the sequencer client of card `card`, as the
    // kernel's bridge lays them out: port P is substream P % 32 of rawmidi device P / 32. None
    // when the kernel publishes no transmit count for it.
    std::optional<RawmidiSubstream> FindOutput(int card, int port) const;
    // What `substream` has transmitted so far; none when its count cannot be read (the card
    // went away, say).
    static std::optional<uint64_t> Transmitted(const RawmidiSubstream& substream);
    // `substream`'s count and buffer, from one reading of its file.
    static RawmidiOutputState Look(const RawmidiSubstream& substream);

  private:
    std::filesystem::path m_root;
};
