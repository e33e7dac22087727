#include "RarDecoder.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <utility>

#include "common/RegularFile.h"

const char* const TEXT_RAR_DECODER_MISSING = "unar is not installed";

namespace {

// A decoder that writes nothing for this long is taken to hang.
constexpr int kStallMilliseconds = 60 * 1000;
// Processor time a decoder may use: a solid archive's members are decoded at many megabytes a
// second, so only a runaway decoder comes near it.
constexpr rlim_t kCpuSeconds = 120;
// Address space a decoder may take: RAR 4's largest dictionary is 4 MB and its PPMd model 256 MB.
constexpr rlim_t kAddressSpace = rlim_t{1} << 30;
// The descriptor the decoder reads the archive from, named to it as /dev/fd/3.
constexpr int kArchiveFd = 3;

// The executable that `program` names: itself when it holds a "/", else the first match in
// PATH. Empty when there is none.
std::string FindProgram(const std::string& program) {
    if (program.find('/') != std::string::npos)
        return access(program.c_str(), X_OK) == 0 ? program : std::string();
    const char* path = getenv("PATH");
    const std::string folders = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    while (start <= folders.size()) {
        const size_t end = std::min(folders.find(':', start), folders.size());
        const std::string folder = folders.substr(start, end - start);
        const std::string candidate = (folder.empty() ? "." : folder) + "/" + program;
        struct stat info;
        if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return {};
}

// A private folder for the decoder, made in the temporary folder with the prefix "rar".
std::string MakePrivateFolder() {
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/rarXXXXXX";
    if (!mkdtemp(pattern.data()))
        return {};
    return pattern;
}

void RemoveFolder(const std::string& folder) {
    if (folder.empty())
        return;
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

// A descriptor moved to `target` in a child between fork and exec, inherited by what it runs.
// Only calls that are safe after fork in a program with threads.
bool MoveTo(int fd, int target) {
    if (fd == target)
        return fcntl(fd, F_SETFD, 0) == 0;
    return dup2(fd, target) == target;
}

class CDecodedStream : public IRarDecodedStream {
  public:
    CDecodedStream(pid_t pid, int output, std::string folder)
        : m_pid(pid), m_output(output), m_folder(std::move(folder)) {}
    ~CDecodedStream() override {
        Stop();
        RemoveFolder(m_folder);
    }
    CDecodedStream(const CDecodedStream&) = delete;
    CDecodedStream& operator=(const CDecodedStream&) = delete;

    ptrdiff_t Read(uint8_t* out, size_t count) override {
        if (m_output < 0)
            return -1;
        for (;;) {
            pollfd ready{m_output, POLLIN, 0};
            const int polled = poll(&ready, 1, kStallMilliseconds);
            if (polled < 0 && errno == EINTR)
                continue;
            if (polled <= 0) {
                Stop();
                return -1;
            }
            const ssize_t got = read(m_output, out, count);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                Stop();
                return -1;
            }
            return got;
        }
    }

  private:
    // Ends the decoder and everything it started, at once: whatever it had still to write is
    // not wanted.
    void Stop() {
        if (m_output >= 0)
            close(m_output);
        m_output = -1;
        if (m_pid > 0) {
            kill(-m_pid, SIGKILL);
            kill(m_pid, SIGKILL);
            int status = 0;
            while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
            }
            m_pid = -1;
        }
    }

    pid_t m_pid;
    int m_output;
    std::string m_folder;
};

class CUnarDecoder : public IRarDecoder {
  public:
    explicit CUnarDecoder(std::string program) : m_program(std::move(program)) {}

    std::unique_ptr<IRarDecodedStream> Start(const CRegularFile& archive,
                                             const std::vector<size_t>& indexes,
                                             std::string& why) override {
        why.clear();
        const std::string program = FindProgram(m_program);
        if (program.empty()) {
            why = TEXT_RAR_DECODER_MISSING;
            return nullptr;
        }
        if (!archive.IsOpen() || indexes.empty()) {
            why = "Nothing to decode";
            return nullptr;
        }
        const std::string folder = MakePrivateFolder();
        if (folder.empty()) {
            why = "Cannot make a temporary folder for unar";
            return nullptr;
        }
        // Everything the child needs is made before it exists: after fork only calls that are
        // safe in a program with threads may run.
        std::vector<std::string> args = {program, "-q", "-nr", "-k", "skip",
                                         "-o",    "-",  "-i",  "--", "/dev/fd/3"};
        for (size_t index : indexes)
            args.push_back(std::to_string(index));
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        std::vector<std::string> environment = {"HOME=" + folder, "TMPDIR=" + folder,
                                                "LC_ALL=C.UTF-8", "PATH=/usr/bin:/bin"};
        std::vector<char*> envp;
        for (std::string& variable : environment)
            envp.push_back(variable.data());
        envp.push_back(nullptr);

        int output[2] = {-1, -1};
        int status[2] = {-1, -1};
        const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
        if (null < 0 || pipe2(output, O_CLOEXEC) != 0 || pipe2(status, O_CLOEXEC) != 0) {
            for (int fd : {null, output[0], output[1], status[0], status[1]})
                if (fd >= 0)
                    close(fd);
            RemoveFolder(folder);
            why = "Cannot start unar";
            return nullptr;
        }
        const pid_t parent = getpid();
        const pid_t pid = fork();
        if (pid == 0)
            RunChild(argv, envp, folder, parent, archive.Fd(), null, output[1], status[1]);
        if (pid > 0)
            setpgid(pid, pid);  // as the child does, so that either order holds
        close(null);
        close(output[1]);
        close(status[1]);
        if (pid < 0) {
            close(output[0]);
            close(status[0]);
            RemoveFolder(folder);
            why = "Cannot start unar";
            return nullptr;
        }
        // The status pipe closes unread when exec succeeded; otherwise it carries errno.
        int error = 0;
        ssize_t got = 0;
        while ((got = read(status[0], &error, sizeof error)) < 0 && errno == EINTR) {
        }
        close(status[0]);
        auto stream = std::make_unique<CDecodedStream>(pid, output[0], folder);
        if (got > 0) {
            why = "Cannot run " + program;
            return nullptr;  // the stream reaps the child and removes the folder
        }
        // The decoder has its working folder open; the folder's name is no longer needed, so
        // nothing is left behind even when this program is killed.
        rmdir(folder.c_str());
        return stream;
    }

  private:
    [[noreturn]] static void RunChild(const std::vector<char*>& argv,
                                      const std::vector<char*>& envp, const std::string& folder,
                                      pid_t parent, int archive, int null, int output, int status) {
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            _exit(127);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        struct sigaction dflt = {};
        dflt.sa_handler = SIG_DFL;
        for (int signal : {SIGPIPE, SIGINT, SIGTERM, SIGXFSZ, SIGXCPU})
            sigaction(signal, &dflt, nullptr);
        const rlimit noFiles{0, 0};
        const rlimit cpu{kCpuSeconds, kCpuSeconds};
        const rlimit memory{kAddressSpace, kAddressSpace};
        setrlimit(RLIMIT_FSIZE, &noFiles);
        setrlimit(RLIMIT_CPU, &cpu);
        setrlimit(RLIMIT_AS, &memory);
        setrlimit(RLIMIT_CORE, &noFiles);
        // Out of the way of 0 to 4 first, so that no move overwrites a descriptor still to move.
        archive = fcntl(archive, F_DUPFD_CLOEXEC, 10);
        null = fcntl(null, F_DUPFD_CLOEXEC, 10);
        output = fcntl(output, F_DUPFD_CLOEXEC, 10);
        const int moved = fcntl(status, F_DUPFD_CLOEXEC, 10);
        int report = moved >= 0 ? moved : status;
        status = report;
        int error = 0;
        if (archive < 0 || null < 0 || output < 0 || chdir(folder.c_str()) != 0 ||
            !MoveTo(null, 0) || !MoveTo(output, 1) || !MoveTo(null, 2) ||
            !MoveTo(archive, kArchiveFd) || dup2(status, kArchiveFd + 1) != kArchiveFd + 1) {
            error = errno ? errno : EBADF;
        } else {
            report = kArchiveFd + 1;
            // Closed at exec, which tells the program that the decoder runs.
            fcntl(report, F_SETFD, FD_CLOEXEC);
            syscall(SYS_close_range, kArchiveFd + 2, ~0u, 0);
            execve(argv[0], argv.data(), envp.data());
            error = errno;
        }
        (void)!write(report, &error, sizeof error);
        _exit(127);
    }

    std::string m_program;
};

}  // namespace

std::shared_ptr<IRarDecoder> MakeUnarDecoder(std::string program) {
    return std::make_shared<CUnarDecoder>(std::move(program));
}
