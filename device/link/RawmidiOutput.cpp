#include "RawmidiOutput.h"

#include <fcntl.h>
#include <poll.h>
#include <sound/asound.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "SendProblems.h"

namespace {

constexpr short DEAD_NODE = POLLERR | POLLHUP | POLLNVAL;

int Result(int value) {
    return value < 0 ? -errno : value;
}

class SystemCalls : public IRawmidiSystem {
  public:
    int Open(const std::string& path, int flags) override {
        return Result(::open(path.c_str(), flags | O_CLOEXEC));
    }
    void Close(int fd) override { ::close(fd); }
    int PreferSubdevice(int controlFd, int subdevice) override {
        return Result(::ioctl(controlFd, SNDRV_CTL_IOCTL_RAWMIDI_PREFER_SUBDEVICE, &subdevice));
    }
    int SetOutputParams(int fd, size_t bufferSize, size_t wakeRoom) override {
        snd_rawmidi_params params{};
        params.stream = SNDRV_RAWMIDI_STREAM_OUTPUT;
        params.buffer_size = bufferSize;
        params.avail_min = wakeRoom;
        params.no_active_sensing = 1;
        return Result(::ioctl(fd, SNDRV_RAWMIDI_IOCTL_PARAMS, &params));
    }
    int OutputSubdevice(int fd, int* subdevice) override {
        snd_rawmidi_info info{};
        info.stream = SNDRV_RAWMIDI_STREAM_OUTPUT;
        const int result = Result(::ioctl(fd, SNDRV_RAWMIDI_IOCTL_INFO, &info));
        *subdevice = static_cast<int>(info.subdevice);
        return result;
    }
    int OutputRoom(int fd, size_t* room) override {
        snd_rawmidi_status status{};
        status.stream = SNDRV_RAWMIDI_STREAM_OUTPUT;
        const int result = Result(::ioctl(fd, SNDRV_RAWMIDI_IOCTL_STATUS, &status));
        *room = status.avail;
        return result;
    }
    int DrainOutput(int fd) override {
        int stream = SNDRV_RAWMIDI_STREAM_OUTPUT;
        return Result(::ioctl(fd, SNDRV_RAWMIDI_IOCTL_DRAIN, &stream));
    }
    int DropOutput(int fd) override {
        int stream = SNDRV_RAWMIDI_STREAM_OUTPUT;
        return Result(::ioctl(fd, SNDRV_RAWMIDI_IOCTL_DROP, &stream));
    }
    long Write(int fd, const uint8_t* bytes, size_t count) override {
        const ssize_t written = ::write(fd, bytes, count);
        return written < 0 ? -errno : static_cast<long>(written);
    }
    int PollOutput(int fd, std::chrono::milliseconds timeout) override {
        pollfd poller{fd, POLLOUT, 0};
        const int ready = ::poll(&poller, 1, static_cast<int>(timeout.count()));
        return ready < 0 ? -errno : ready == 0 ? 0 : poller.revents;
    }
    std::chrono::steady_clock::time_point Now() const override {
        return std::chrono::steady_clock::now();
    }
};

// A failure that a card gone away causes as well: the send's watch then looks for the device,
// and says it is gone when it is.
OutputResult Stopped() {
    return OutputResult::FailedUnlessDeviceGone(TEXT_PORT_STOPPED, SendFailure::DeviceLost);
}

}  // namespace

IRawmidiSystem& SystemRawmidi() {
    static SystemCalls calls;
    return calls;
}

std::string RawmidiPort::NodePath() const {
    return "/dev/snd/midiC" + std::to_string(card) + "D" + std::to_string(device);
}

std::unique_ptr<RawmidiCard> RawmidiCard::Open(IRawmidiSystem& system, int card) {
    const int control =
        system.Open("/dev/snd/controlC" + std::to_string(card), O_RDONLY | O_NONBLOCK);
    if (control < 0)
        return nullptr;
    return std::unique_ptr<RawmidiCard>(new RawmidiCard(system, control));
}

RawmidiCard::~RawmidiCard() {
    m_system.Close(m_control);
}

bool RawmidiCard::Alive() {
    const int ready = m_system.PollOutput(m_control, std::chrono::milliseconds(0));
    return ready >= 0 && !(ready & DEAD_NODE);
}

std::unique_ptr<RawmidiOutput> RawmidiCard::OpenOutput(const RawmidiPort& port,
                                                       OpenResult* result) {
    OpenResult ignored;
    OpenResult& why = result ? *result : ignored;
    why = OpenResult::Unavailable;
    // A node opens the first free substream of its device unless the process prefers one,
    // through a control node of the card that it holds open.
    if (m_system.PreferSubdevice(m_control, port.subdevice) != 0)
        return nullptr;
    // Without O_NONBLOCK the open would wait until the other holder lets go.
    const int fd = m_system.Open(port.NodePath(), O_WRONLY | O_NONBLOCK);
    if (fd == -EBUSY || fd == -EAGAIN)
        why = OpenResult::Busy;
    if (fd < 0)
        return nullptr;
    std::unique_ptr<RawmidiOutput> output(new RawmidiOutput(m_system, fd));
    int subdevice = -1;
    if (m_system.OutputSubdevice(fd, &subdevice) != 0 || subdevice != port.subdevice)
        return nullptr;
    // A poll wakes once the whole buffer is free: a flush waits for exactly that, and a write
    // that found the buffer full puts in as much as it then holds. No active sensing byte goes
    // out when the node is closed, after every send.
    if (m_system.SetOutputParams(fd, RAWMIDI_OUTPUT_BUFFER, RAWMIDI_OUTPUT_BUFFER) != 0)
        return nullptr;
    why = OpenResult::Opened;
    return output;
}

RawmidiOutput::~RawmidiOutput() {
    if (m_unflushed)
        m_system.DropOutput(m_fd);
    m_system.Close(m_fd);
}

OutputResult RawmidiOutput::Write(const uint8_t* bytes, size_t count) {
    m_gathered.insert(m_gathered.end(), bytes, bytes + count);
    return m_gathered.size() >= RAWMIDI_OUTPUT_BUFFER ? WriteGathered() : OutputResult::Done();
}

OutputResult RawmidiOutput::WriteGathered() {
    const uint8_t* bytes = m_gathered.data();
    const size_t count = m_gathered.size();
    size_t done = 0;
    // Nothing of it is written later, whatever happens now.
    struct Forget {
        std::vector<uint8_t>& gathered;
        ~Forget() { gathered.clear(); }
    } forget{m_gathered};
    while (done < count) {
        const long written = m_system.Write(m_fd, bytes + done, count - done);
        if (written > 0) {
            done += static_cast<size_t>(written);
            m_unflushed = true;
            continue;
        }
        if (written == -EINTR)
            continue;
        if (written != -EAGAIN && written != 0)
            return Stopped();  // -ENODEV once the card has gone
        if (OutputResult emptied = WaitUntilEmpty(); emptied.status != OutputResult::Status::Done)
            return emptied;
    }
    return OutputResult::Done();
}

OutputResult RawmidiOutput::Flush() {
    if (OutputResult written = WriteGathered(); written.status != OutputResult::Status::Done)
        return written;
    if (OutputResult emptied = WaitUntilEmpty(); emptied.status != OutputResult::Status::Done)
        return emptied;
    // With the buffer empty the kernel's drain waits only for the driver's last transfers.
    if (m_system.DrainOutput(m_fd) != 0)
        return Stopped();
    m_unflushed = false;
    return OutputResult::Done();
}

OutputResult RawmidiOutput::WaitUntilEmpty() {
    std::optional<size_t> lastRoom;
    auto lastProgress = m_system.Now();
    for (;;) {
        const int ready = m_system.PollOutput(m_fd, RAWMIDI_POLL_INTERVAL);
        if (ready < 0 && ready != -EINTR)
            return Stopped();
        if (ready > 0 && (ready & DEAD_NODE))
            return Stopped();
        if (ready > 0 && (ready & POLLOUT))
            return OutputResult::Done();
        // Still bytes in the buffer: the device must be taking them.
        size_t room = 0;
        if (m_system.OutputRoom(m_fd, &room) != 0)
            return Stopped();
        const auto now = m_system.Now();
        if (!lastRoom || room > *lastRoom) {
            lastRoom = room;
            lastProgress = now;
        } else if (now - lastProgress > RAWMIDI_STALL_LIMIT) {
            return Stopped();
        }
    }
}

bool RawmidiOutput::Alive() {
    const int ready = m_system.PollOutput(m_fd, std::chrono::milliseconds(0));
    return ready >= 0 && !(ready & DEAD_NODE);
}
