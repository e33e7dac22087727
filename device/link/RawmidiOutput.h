#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "SendWatch.h"

// The output of a sound card's MIDI port written straight to the card's rawmidi node
// (/dev/snd/midiCcDd), as amidi does. The kernel copies into the port's buffer what fits and
// wakes the writer as soon as the driver has taken more, so nothing is lost and there is nothing
// to pace: the transfer runs at the speed of the device.
//
// Only one program at a time can hold a rawmidi output, and the ALSA sequencer's bridge holds it
// while any sequencer client is connected to send to the port. So the node may be busy (another
// program has the port: the device link then sends through the sequencer, paced), and while this
// program holds it, no other program can connect to the port to send. The program therefore
// holds it for one send at a time, as amidi does (see CardOutput), and holds the card itself
// between sends through its control node, which locks nobody out (RawmidiCard).
//
// The node is opened without blocking, with a buffer that holds a whole preset or IR, and every
// wait is a poll of the node: the kernel wakes it when the buffer is empty, and its time-out
// lets the output see a device that stopped taking data, or a card that went away.

// The system calls of the rawmidi output, one virtual each, so that unit tests play the kernel.
// Results are the call's, with -errno in place of -1.
class IRawmidiSystem {
  public:
    virtual ~IRawmidiSystem() = default;
    // open(2): a descriptor, or -errno.
    virtual int Open(const std::string& path, int flags) = 0;
    virtual void Close(int fd) = 0;
    // ioctl SNDRV_CTL_IOCTL_RAWMIDI_PREFER_SUBDEVICE on a control node: the subdevice that the
    // next rawmidi open of this process on that card takes.
    virtual int PreferSubdevice(int controlFd, int subdevice) = 0;
    // ioctl SNDRV_RAWMIDI_IOCTL_PARAMS for the output: buffer size, the room that wakes a poll,
    // and no active sensing byte at close.
    virtual int SetOutputParams(int fd, size_t bufferSize, size_t wakeRoom) = 0;
    // ioctl SNDRV_RAWMIDI_IOCTL_INFO for the output: the subdevice that the open took.
    virtual int OutputSubdevice(int fd, int* subdevice) = 0;
    // ioctl SNDRV_RAWMIDI_IOCTL_STATUS for the output: the room in its buffer.
    virtual int OutputRoom(int fd, size_t* room) = 0;
    // ioctl SNDRV_RAWMIDI_IOCTL_DRAIN for the output: waits until the driver has sent what the
    // buffer held (called once the buffer is empty, it waits only for the driver).
    virtual int DrainOutput(int fd) = 0;
    // ioctl SNDRV_RAWMIDI_IOCTL_DROP for the output: forgets what the buffer still holds, so
    // that closing the node does not wait for it to leave.
    virtual int DropOutput(int fd) = 0;
    // write(2): the count written, or -errno (-EAGAIN when the buffer is full).
    virtual long Write(int fd, const uint8_t* bytes, size_t count) = 0;
    // poll(2) of one descriptor for writing: its revents, 0 when `timeout` passed, or -errno. On
    // a card's control node it tells only whether the card is still there (POLLERR once not).
    virtual int PollOutput(int fd, std::chrono::milliseconds timeout) = 0;
    virtual std::chrono::steady_clock::time_point Now() const = 0;
};

// The system's calls.
IRawmidiSystem& SystemRawmidi();

// A card's MIDI output: rawmidi device `device` of card `card`, substream `subdevice`.
struct RawmidiPort {
    int card = 0;
    int device = 0;
    int subdevice = 0;
    // /dev/snd/midiCcDd
    std::string NodePath() const;
};

// The buffer the output asks the kernel for: a whole preset or IR goes in with one write.
constexpr size_t RAWMIDI_OUTPUT_BUFFER = 64 * 1024;
// How long a poll waits before the output looks at the device's progress (and a send at the
// device) again.
constexpr auto RAWMIDI_POLL_INTERVAL = std::chrono::milliseconds(50);
// The kernel's buffer has not shrunk for this long with bytes in it: the device takes nothing.
constexpr auto RAWMIDI_STALL_LIMIT = std::chrono::seconds(2);

class RawmidiOutput;

// A sound card held through its control node (/dev/snd/controlCc). Any number of programs may
// hold it, so it locks nobody out; and its handle dies with the card, so while it is held it
// tells whether the card that was there is still the one there, even after a card of the same
// number has come in its place. Through it the card's MIDI outputs are opened.
class RawmidiCard {
  public:
    // Null when the card's control node cannot be opened.
    static std::unique_ptr<RawmidiCard> Open(IRawmidiSystem& system, int card);
    ~RawmidiCard();
    RawmidiCard(const RawmidiCard&) = delete;
    RawmidiCard& operator=(const RawmidiCard&) = delete;

    // False once the card has gone away (unplugged).
    bool Alive();

    enum class OpenResult {
        Opened,
        // Another program holds the port's output (the sequencer's bridge, for instance).
        Busy,
        // No such node, no permission, or the kernel refused the settings.
        Unavailable,
    };
    // Opens `port` (one of this card's) for this program alone. Null, with the reason in
    // `result`, when it cannot be had.
    std::unique_ptr<RawmidiOutput> OpenOutput(const RawmidiPort& port,
                                              OpenResult* result = nullptr);

  private:
    RawmidiCard(IRawmidiSystem& system, int control) : m_system(system), m_control(control) {}

    IRawmidiSystem& m_system;
    int m_control;
};

class RawmidiOutput {
  public:
    // Closes the node. What is still in the kernel's buffer after a flush that did not end well
    // is dropped first: it is the rest of a send that failed, and closing would otherwise wait
    // up to ten seconds for a device that takes nothing.
    ~RawmidiOutput();
    RawmidiOutput(const RawmidiOutput&) = delete;
    RawmidiOutput& operator=(const RawmidiOutput&) = delete;

    // Takes `count` bytes for the kernel. They are gathered and written to the node a buffer's
    // worth at a time (and the rest by Flush): the USB MIDI driver then fills its packets whole,
    // where a write per message would start a transfer with each one. A write waits for room
    // while the device keeps taking data.
    OutputResult Write(const uint8_t* bytes, size_t count);
    // Writes what is gathered, waits until the kernel's buffer is empty, then until the driver
    // has sent it: everything handed over has left.
    OutputResult Flush();
    // Forgets what is gathered and not yet written (the rest of a send that failed).
    void Drop() { m_gathered.clear(); }
    // False once the node is dead: its card went away (unplugged), even if a card of the same
    // number has come since.
    bool Alive();

  private:
    friend class RawmidiCard;
    RawmidiOutput(IRawmidiSystem& system, int fd) : m_system(system), m_fd(fd) {}
    // Writes what is gathered, waiting for room as it goes.
    OutputResult WriteGathered();
    // Polls until the buffer is empty (the wake room is the whole buffer). Done, or why not.
    OutputResult WaitUntilEmpty();

    IRawmidiSystem& m_system;
    int m_fd;
    std::vector<uint8_t> m_gathered;
    // Bytes went into the kernel's buffer since the last flush that ended well.
    bool m_unflushed = false;
};
