/*
 * Runs the external update-mime-database tool on a folder and blocks until it ends. The outcome is
 * not reported: a tool that cannot be started and one that fails look the same to the caller.
 */
#include "MimeDatabase.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <string>
#include <vector>

extern char** environ;

namespace {

// posix_spawn_file_actions_t with its destroy call.
class SpawnActions {
  public:
    SpawnActions() { posix_spawn_file_actions_init(&m_actions); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&m_actions); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    posix_spawn_file_actions_t* Get() { return &m_actions; }

  private:
    posix_spawn_file_actions_t m_actions;
};

}  // namespace

void CUpdateMimeDatabase::Update(const std::filesystem::path& mimeFolder) {
    std::string program = "update-mime-database";
    std::string folder = mimeFolder.string();
    // spawn wants writable, null-terminated char pointers, hence the two named strings, which must
    // outlive the call.
    std::vector<char*> argv = {program.data(), folder.data(), nullptr};

    SpawnActions actions;
    // These redirections take place in the child only.
    posix_spawn_file_actions_addopen(actions.Get(), 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(actions.Get(), 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(actions.Get(), 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], actions.Get(), nullptr, argv.data(), environ) != 0)
        return;
    int status = 0;
    // A signal can interrupt the wait; trying again keeps the child from staying a zombie.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}
