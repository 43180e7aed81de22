/*
 * Starts programs and sets environment variables with POSIX calls. StartProgram forks twice so the
 * started program is not a child of this process. LaunchProgram uses posix_spawn and returns once
 * the spawn succeeded.
 */
#include "common/platform/Process.h"

#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

extern char** environ;

namespace kuv::platform {

std::string ProgramFileName(const std::string& name) { return name; }

bool StartProgram(const std::string& path, const std::string& workingFolder) {
    struct stat st {};
    // The path is checked before forking: it must be a regular file this process may execute.
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || access(path.c_str(), X_OK) != 0) return false;
    // The child changes to the working folder itself, so this process keeps
    // its own; a double fork leaves no zombie behind.
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        // The middle process exits at once. The grandchild, left without a waiting parent, runs
        // the program in its own session.
        if (fork() != 0) _exit(0);
        setsid();
        // Exit code 127 ends the grandchild when chdir or execve fails.
        if (!workingFolder.empty() && chdir(workingFolder.c_str()) != 0) _exit(127);
        char* const argv[] = {const_cast<char*>(path.c_str()), nullptr};
        execve(path.c_str(), argv, environ);
        _exit(127);
    }
    int status = 0;
    // Reaps the middle process. The result reflects only its exit status, which is 0 right after
    // its fork.
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool LaunchProgram(const std::string& path, std::string& error) {
    char* const argv[] = {const_cast<char*>(path.c_str()), nullptr};
    pid_t child = 0;
    // posix_spawn returns an error number rather than setting errno, so that number goes to
    // strerror.
    const int result = posix_spawn(&child, path.c_str(), nullptr, nullptr, argv, environ);
    if (result != 0) {
        error = std::strerror(result);
        return false;
    }
    return true;
}

void SetEnvironmentValue(const std::string& name, const std::string& value) {
    setenv(name.c_str(), value.c_str(), 1);
}

}  // namespace kuv::platform
