/*
 * Runs toneferry-sim as a child process for the tests and reads back what it received. The two
 * sides share no memory: the child writes its record, output and errors to files in a temporary
 * folder made by the constructor, and the readers load those files afresh on each call. Start
 * spawns the child and returns once it has printed its ready line; Stop ends it and collects its
 * exit status. `m_pid` ties them together: it is set to -1 as soon as the child has been
 * collected, so that no signal goes to a process number the system may have given away again.
 */
#include "SimulatorProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "sysex/Sysex.h"

// POSIX leaves this declaration to the program. Passing it on gives the child the same environment
// as the test.
extern char** environ;

namespace {

// A file that cannot be opened reads as empty, so a record that does not exist yet looks like one
// with nothing in it.
std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Two digits and the closing null fill the three characters exactly. The simulator reads its model
// as hex, so 0x06 is passed as 06.
std::string HexByte(uint8_t byte) {
    char text[3];
    std::snprintf(text, sizeof text, "%02X", byte);
    return text;
}

// Polls `done` every `step` until it holds or `timeout` has passed; true when it held.
template <typename Done>
bool PollUntil(Done done, std::chrono::milliseconds timeout,
               std::chrono::microseconds step = std::chrono::microseconds(500)) {
    // The steady clock keeps the wait right when the system time is changed meanwhile.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Checked before the deadline, so the condition is tried at least once, even with a
        // timeout of zero, and once more after the last sleep.
        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(step);
    }
}

}  // namespace

SimulatorProcess::SimulatorProcess() : SimulatorProcess(Options{}) {}

// A constructor has no result to return, so a folder that could not be made leaves `m_dir` empty,
// and Start reports it.
SimulatorProcess::SimulatorProcess(Options options) : m_options(std::move(options)) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "toneferry-sim-XXXXXX").string();
    // mkdtemp replaces the X characters in place, which is why the pattern is a string of its own
    // and is used as the path afterwards.
    if (mkdtemp(pattern.data())) {
        m_dir = pattern;
        m_recordPath = m_dir + "/record.syx";
        m_outputPath = m_dir + "/output.txt";
        m_errorPath = m_dir + "/errors.txt";
    }
}

// The child must be gone before its folder is, or it could still be writing there. The error code
// overload keeps a failed removal from throwing out of the destructor.
SimulatorProcess::~SimulatorProcess() {
    Stop();
    if (!m_dir.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }
}

// The environment variable wins over the path built in at compile time, so another simulator can
// be used without building the tests again.
std::string SimulatorProcess::Executable() {
    if (const char* path = std::getenv("TONEFERRY_SIM"))
        return path;
    return TONEFERRY_SIM_EXECUTABLE;
}

bool SimulatorProcess::Start(std::chrono::milliseconds timeout) {
    m_error.clear();
    // Starting twice is harmless: the running child is kept, with the options it was started with.
    if (IsRunning())
        return true;
    if (m_dir.empty()) {
        m_error = "cannot make a temporary folder";
        return false;
    }

    std::vector<std::string> args{Executable(),  "--ready",
                                  "--record",    m_recordPath,
                                  "--model",     HexByte(m_options.model),
                                  "--name",      m_options.name,
                                  "--delay",     std::to_string(m_options.answerDelay.count()),
                                  "--unrelated", std::to_string(m_options.unrelatedBeforeAnswer)};
    if (m_options.neverAnswer)
        args.emplace_back("--silent");
    args.insert(args.end(), m_options.extraArguments.begin(), m_options.extraArguments.end());
    // These pointers lead into the strings of `args`, so `args` must not be changed from here
    // until the spawn is done.
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // Truncating matters on a second Start: a ready line left by the earlier run would end the
    // wait before the new child is ready.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, m_outputPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, m_errorPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The child starts with the stop signals unblocked whatever the test runner has blocked.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    const int result = posix_spawn(&m_pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself and does not set errno. What it leaves in
    // `m_pid` after a failure is unspecified, hence the reset.
    if (result != 0) {
        m_pid = -1;
        m_error = "cannot start " + args[0] + ": " + std::strerror(result);
        return false;
    }

    int status = 0;
    bool exited = false;
    const bool ready = PollUntil(
        [&] {
            // The exit is looked at before the output, so a child that dies early ends the wait at
            // once, and one that printed ready and then died still counts as failed.
            if (HasExited(&status)) {
                exited = true;
                return true;
            }
            const std::string output = Output();
            // The newline is part of the match, so a line that is only half written is not
            // accepted.
            return output == "ready\n" || output.starts_with("ready\n");
        },
        timeout, std::chrono::milliseconds(5));
    if (exited) {
        m_error = "toneferry-sim ended before its ports were open (status " +
                  std::to_string(status) + "): " + ErrorOutput();
        return false;
    }
    if (!ready) {
        m_error = "toneferry-sim was not ready in time: " + ErrorOutput();
        // Left running, the child would make the next Start return true at once although it never
        // became ready.
        Stop();
        return false;
    }
    return true;
}

// Collects the child without blocking; also true when there is no child. On ECHILD there is
// nothing left to collect, and `status` keeps the value the caller gave it.
bool SimulatorProcess::HasExited(int* status) {
    if (m_pid <= 0)
        return true;
    const pid_t done = waitpid(m_pid, status, WNOHANG);
    if (done == m_pid || (done < 0 && errno == ECHILD)) {
        m_pid = -1;
        return true;
    }
    return false;
}

bool SimulatorProcess::Stop() {
    if (!IsRunning())
        return true;
    kill(m_pid, SIGTERM);
    int status = 0;
    // SIGTERM lets the simulator end by itself; after ten seconds SIGKILL, which cannot be caught,
    // makes the blocking waitpid return.
    if (!PollUntil([&] { return HasExited(&status); }, std::chrono::seconds(10),
                   std::chrono::milliseconds(2))) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, &status, 0);
        m_pid = -1;
        m_error = "toneferry-sim did not end on SIGTERM: " + ErrorOutput();
        return false;
    }
    // Only an exit with code 0 counts as success; death by a signal does not. The number in the
    // text is the raw wait status, so on Linux exit code 1 appears as 256.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        m_error =
            "toneferry-sim ended with status " + std::to_string(status) + ": " + ErrorOutput();
        return false;
    }
    return true;
}

std::vector<uint8_t> SimulatorProcess::RecordedBytes() const {
    const std::string bytes = ReadFile(m_recordPath);
    return {bytes.begin(), bytes.end()};
}

std::vector<uint8_t> SimulatorProcess::RecordedBytesFrom(size_t offset) const {
    const std::vector<uint8_t> bytes = RecordedBytes();
    // An offset at or past the end gives an empty result, and the iterator below never goes beyond
    // the data.
    if (bytes.size() <= offset)
        return {};
    return {bytes.begin() + static_cast<std::ptrdiff_t>(offset), bytes.end()};
}

std::vector<std::vector<uint8_t>> SimulatorProcess::RecordedMessages() const {
    const std::vector<uint8_t> bytes = RecordedBytes();
    std::vector<std::vector<uint8_t>> messages;
    for (const auto& [offset, length] : SplitSysexMessages(bytes.data(), bytes.size()))
        messages.emplace_back(bytes.begin() + offset, bytes.begin() + offset + length);
    return messages;
}

// Asks for the size without reading the file, which keeps the 50 microsecond polling in
// WaitForRecordedSize cheap even when the record is megabytes long.
size_t SimulatorProcess::RecordedSize() const {
    struct stat info;
    if (stat(m_recordPath.c_str(), &info) != 0)
        return 0;
    return static_cast<size_t>(info.st_size);
}

bool SimulatorProcess::WaitForRecordedSize(size_t bytes, std::chrono::milliseconds timeout) const {
    return PollUntil([&] { return RecordedSize() >= bytes; }, timeout,
                     std::chrono::microseconds(50));
}

// Each try reads and splits the whole record again, hence the longer step. More messages than
// asked for also end the wait.
bool SimulatorProcess::WaitForMessages(size_t count, std::chrono::milliseconds timeout) const {
    return PollUntil([&] { return RecordedMessages().size() >= count; }, timeout,
                     std::chrono::milliseconds(1));
}

std::string SimulatorProcess::Output() const {
    return ReadFile(m_outputPath);
}

std::string SimulatorProcess::ErrorOutput() const {
    return ReadFile(m_errorPath);
}
