// The process every program of the station starts as: safe standard descriptors, the
// signals that would turn a write error into a death set aside, and its name for stderr.
#include "pc/platform.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace pc {
namespace {

const char* name_in_use = "quarlen";

}  // namespace

void prepare_process(const char* name, bool ignore_broken_pipe) {
    name_in_use = name;
    // Lowest numbers first: each open takes the lowest free descriptor, which is the one
    // being filled.
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int null_fd = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (null_fd >= 0 && null_fd != fd) {
            ::dup2(null_fd, fd);
            ::close(null_fd);
        }
    }
    std::signal(SIGXFSZ, SIG_IGN);
    if (ignore_broken_pipe) std::signal(SIGPIPE, SIG_IGN);
}

const char* program_name() { return name_in_use; }

void report_file(const std::string& path, const std::string& why) {
    std::fprintf(stderr, "%s: %s: %s\n", name_in_use, path.c_str(), why.c_str());
}

}  // namespace pc
