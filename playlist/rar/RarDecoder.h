#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CRegularFile;

// Decoding what libarchive cannot: in a solid RAR 4 archive every member after the first depends
// on all the members before it, and libarchive refuses them. An outside decoder that can read
// them, unar (Debian's package "unar"), runs once over the archive and writes the chosen members'
// bytes one after another, in archive order, into a pipe that the stream reads.

// What a decoder run writes: the chosen members' bytes, back to back.
class IRarDecodedStream {
  public:
    virtual ~IRarDecodedStream() = default;
    // Reads up to `count` bytes; 0 once the decoder has ended, -1 when it failed or stalled (it
    // is stopped then, and the stream gives nothing more).
    virtual ptrdiff_t Read(uint8_t* out, size_t count) = 0;
};

class IRarDecoder {
  public:
    virtual ~IRarDecoder() = default;
    // Starts decoding the members at `indexes` (ascending positions among the archive's file
    // headers, from 0) of the archive `archive`, which stays open while the stream lives. Null
    // when the decoder is not installed or cannot be started, with `why` saying which.
    virtual std::unique_ptr<IRarDecodedStream> Start(const CRegularFile& archive,
                                                     const std::vector<size_t>& indexes,
                                                     std::string& why) = 0;
};

// Why a decoder could not be started because it is not there (Start's `why`).
extern const char* const TEXT_RAR_DECODER_MISSING;

// unar, looked up in PATH each time an archive needs it: the program runs without it, and only
// a solid RAR 4 archive's later members then stay unread. `program` names another program that
// takes unar's arguments (a path, or a name looked up in PATH).
//
// The decoder is run without a shell, from an argument list, and never sees the archive's path:
// it reads the very file the program opened as /dev/fd/3. It runs in a private temporary folder
// (its working and home folder, removed as soon as it has started and again when it ends), in
// a process group of its own that dies with the program, with a minimal environment, may write
// no file of any size (its bytes go into the pipe), and is stopped after a minute without output
// or two minutes of processor time.
std::shared_ptr<IRarDecoder> MakeUnarDecoder(std::string program = "unar");
