#pragma once

// The kernel behind a card's rawmidi node, played for unit tests: a buffer that the device empties
// a little at each poll of the node, on a clock that each such poll moves on by its time-out; a
// node that another program may hold; a card that may go away. It records what went into the
// buffer and how the node was opened, and fails the test when the node is closed with bytes
// still in its buffer (the real kernel then waits up to ten seconds for them to leave).

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "link/RawmidiOutput.h"

class FakeRawmidiKernel : public IRawmidiSystem {
  public:
    using Bytes = std::vector<uint8_t>;

    // What the kernel has: the nodes that exist, and the one another program holds.
    std::vector<std::string> nodes{"/dev/snd/controlC1", "/dev/snd/midiC1D0"};
    std::string busyNode;
    // The subdevice a node's open takes when none is preferred.
    int firstFreeSubdevice = 0;
    // The buffer the kernel gives whatever is asked, when set.
    std::optional<size_t> forcedBufferSize;
    // The device takes this many bytes from the buffer at each poll.
    size_t takenPerPoll = 1000;
    // The card goes away once the device has taken this many bytes.
    std::optional<size_t> goneAfter;

    // What happened.
    std::optional<int> preferred;
    size_t bufferSize = 4096;
    size_t wakeRoom = 1;
    Bytes written;   // what went into the buffer, in order
    int writes = 0;  // calls that put something in
    int drains = 0;
    int drops = 0;       // drops of a buffer that still held bytes
    size_t dropped = 0;  // the bytes they dropped
    size_t taken = 0;
    int polls = 0;  // of the node
    bool open = false;
    int opens = 0;
    bool controlOpen = false;

    int Open(const std::string& path, int flags) override {
        if (Gone())
            return -ENODEV;
        if (std::find(nodes.begin(), nodes.end(), path) == nodes.end())
            return -ENOENT;
        if (path.find("/midiC") == std::string::npos) {
            EXPECT_FALSE(controlOpen) << "the card is held once";
            controlOpen = true;
            return kControl;
        }
        EXPECT_TRUE(controlOpen) << "the preferred subdevice lives in a control node held open";
        EXPECT_TRUE(flags & O_NONBLOCK) << "an open without O_NONBLOCK waits for a busy node";
        EXPECT_EQ(flags & O_ACCMODE, O_WRONLY);
        if (path == busyNode)
            return -EBUSY;
        EXPECT_FALSE(open) << "only one holder at a time";
        m_subdevice = preferred.value_or(firstFreeSubdevice);
        open = true;
        ++opens;
        return kNode;
    }
    void Close(int fd) override {
        if (fd == kControl) {
            controlOpen = false;
            return;
        }
        ASSERT_EQ(fd, kNode);
        if (!Gone()) {
            EXPECT_EQ(Queued(), 0u) << "closed with bytes in the buffer: the close waits for them";
        }
        open = false;
    }
    int PreferSubdevice(int controlFd, int subdevice) override {
        EXPECT_EQ(controlFd, kControl);
        preferred = subdevice;
        return 0;
    }
    int SetOutputParams(int, size_t size, size_t room) override {
        bufferSize = forcedBufferSize.value_or(size);
        wakeRoom = forcedBufferSize.value_or(room);
        return 0;
    }
    int OutputSubdevice(int, int* subdevice) override {
        *subdevice = m_subdevice;
        return 0;
    }
    int OutputRoom(int, size_t* room) override {
        if (Gone())
            return -ENODEV;
        *room = bufferSize - Queued();
        return 0;
    }
    int DrainOutput(int) override {
        ++drains;
        EXPECT_EQ(Queued(), 0u) << "a drain with bytes in the buffer waits up to ten seconds";
        return Gone() ? -ENODEV : 0;
    }
    int DropOutput(int) override {
        if (Gone())
            return -ENODEV;
        if (Queued() > 0)
            ++drops;
        dropped += Queued();
        taken = written.size();
        return 0;
    }
    long Write(int, const uint8_t* bytes, size_t count) override {
        if (Gone())
            return -ENODEV;
        const size_t room = bufferSize - Queued();
        if (room == 0)
            return -EAGAIN;
        const size_t now = std::min(room, count);
        written.insert(written.end(), bytes, bytes + now);
        ++writes;
        return static_cast<long>(now);
    }
    int PollOutput(int fd, std::chrono::milliseconds timeout) override {
        if (fd == kControl)
            return Gone() ? POLLERR : 0;
        ++polls;
        if (Gone())
            return POLLERR | POLLNVAL;
        if (bufferSize - Queued() >= wakeRoom)
            return POLLOUT;
        m_now += timeout;
        taken = std::min(written.size(), taken + takenPerPoll);
        if (goneAfter && taken >= *goneAfter)
            taken = *goneAfter;
        return bufferSize - Queued() >= wakeRoom ? POLLOUT : 0;
    }
    std::chrono::steady_clock::time_point Now() const override { return m_now; }

    // Bytes in the buffer, waiting for the device.
    size_t Queued() const { return written.size() - taken; }
    bool Gone() const { return goneAfter && taken >= *goneAfter; }
    std::chrono::milliseconds Elapsed() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(m_now - kStart);
    }

  private:
    static constexpr int kControl = 3;
    static constexpr int kNode = 4;
    static inline const std::chrono::steady_clock::time_point kStart{};
    int m_subdevice = 0;
    std::chrono::steady_clock::time_point m_now = kStart;
};
