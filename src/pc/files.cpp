// Safe replacement and whole-file reads for the station and its companion programs
// (pc/files.h says the rules).
#include "pc/files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <random>
#include <strings.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pc::files {
namespace {

constexpr int MAX_LINKS = 40;  // as the kernel's limit on a chain of links
constexpr int WAIT_SLICE_MS = 50;  // a wait on a FIFO or device asks keep_waiting this often
constexpr int TEMP_ATTEMPTS = 100;  // names tried before the folder counts as full
constexpr size_t TEMP_BASE_LIMIT = 200;  // of the target's name in the temporary's, within NAME_MAX
constexpr size_t READ_CHUNK = 65536;

wait_policy current_policy = station_policy;
step_observer observer = nullptr;

void step(const char* what, const std::string& path) {
    if (observer) observer(what, path);
}

std::string reason(int err) { return std::strerror(err); }

std::string folder_of(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

std::string base_of(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A wait that may end (by a stall or a close request) needs descriptors that never block.
bool nonblocking() { return current_policy.stall_ms >= 0 || current_policy.keep_waiting; }

// Six characters no one can guess, from the kernel's random source.
std::string random_suffix() {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[6];
    if (getrandom(bytes, sizeof bytes, 0) != ssize_t(sizeof bytes)) {
        std::random_device rd;
        for (unsigned char& b : bytes) b = static_cast<unsigned char>(rd());
    }
    std::string s;
    for (unsigned char b : bytes) s += alphabet[b % (sizeof alphabet - 1)];
    return s;
}

long long monotonic_ms() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

// When a FIFO or device last moved a byte; a wait measures its stall from there.
struct stall_clock {
    long long since = monotonic_ms();
    void moved() { since = monotonic_ms(); }
    long long ms() const { return monotonic_ms() - since; }
};

// One slice of a wait on a FIFO or device; false (with the reason) when the wait is over.
bool wait_slice(int fd, short events, const stall_clock& stall, std::string& why, int& error) {
    if (current_policy.stall_ms >= 0 && stall.ms() >= current_policy.stall_ms) {
        error = ETIMEDOUT;
        why = std::string(events == POLLIN ? "nothing came" : "nothing was taken") + " for " +
              std::to_string(current_policy.stall_ms) + " ms";
        return false;
    }
    if (current_policy.keep_waiting && !current_policy.keep_waiting()) {
        error = ECANCELED;
        why = "the wait was cut short: the station is closing";
        return false;
    }
    pollfd p{fd, events, 0};
    const int slice = current_policy.stall_ms < 0 && !current_policy.keep_waiting ? -1 : WAIT_SLICE_MS;
    (void)poll(&p, 1, slice);
    return true;
}

// What a read of a FIFO or device has seen so far.
struct read_state {
    bool fifo = false;
    bool any_byte = false;  // a byte came
    bool had_to_wait = false;  // a writer was there but had nothing yet
};

// Reads up to want bytes; got is how many came before the end of the file.
bool fill(int fd, char* buffer, size_t want, size_t& got, read_state& state, std::string& why, int& error) {
    got = 0;
    stall_clock stall;
    while (got < want) {
        ssize_t n = ::read(fd, buffer + got, want - got);
        if (n > 0) {
            got += size_t(n);
            state.any_byte = true;
            stall.moved();
            continue;
        }
        if (n == 0) {
            // Linux reads a FIFO with no writer as its end: before any byte and any wait,
            // that is a FIFO nobody writes.
            if (state.fifo && !state.any_byte && !state.had_to_wait && nonblocking()) {
                error = ENXIO;
                why = "no process writes to the FIFO";
                return false;
            }
            return true;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            state.had_to_wait = true;
            if (!wait_slice(fd, POLLIN, stall, why, error)) return false;
            continue;
        }
        error = errno;
        why = reason(errno);
        return false;
    }
    return true;
}

// A stdio stream over bytes held in memory (a FIFO's or device's, read beforehand).
struct memory_stream {
    std::string bytes;
    size_t at = 0;
};

ssize_t memory_read(void* cookie, char* buffer, size_t size) {
    auto* s = static_cast<memory_stream*>(cookie);
    size_t n = std::min(size, s->bytes.size() - s->at);
    std::memcpy(buffer, s->bytes.data() + s->at, n);
    s->at += n;
    return ssize_t(n);
}

int memory_close(void* cookie) {
    delete static_cast<memory_stream*>(cookie);
    return 0;
}

}  // namespace

void set_policy(const wait_policy& policy) { current_policy = policy; }
void observe_steps(step_observer o) { observer = o; }
const wait_policy& policy() { return current_policy; }

bool resolve_target(const std::string& path, std::string& target, std::string& why) {
    std::string current = path;
    for (int hop = 0; hop <= MAX_LINKS; ++hop) {
        struct stat st {};
        if (::lstat(current.c_str(), &st) != 0) {
            if (errno == ENOENT) {  // a new file (its folder's absence shows when it is made)
                target = current;
                return true;
            }
            why = reason(errno);
            return false;
        }
        if (!S_ISLNK(st.st_mode)) {
            target = current;
            return true;
        }
        if (st.st_uid != ::geteuid() && st.st_uid != 0) {
            why = "a symbolic link of another user (uid " + std::to_string(st.st_uid) + "), not followed";
            return false;
        }
        char text[4096];
        ssize_t n = ::readlink(current.c_str(), text, sizeof text - 1);
        if (n < 0) {
            why = reason(errno);
            return false;
        }
        text[n] = '\0';
        current = text[0] == '/' ? std::string(text) : folder_of(current) + text;
    }
    why = reason(ELOOP);
    return false;
}

bool replacement::fail(int err, const std::string& why) {
    error_ = err;
    why_ = why;
    failed_ = true;
    return false;
}

bool replacement::fail_errno() { return fail(errno, reason(errno)); }

bool replacement::open(const std::string& path) {
    abandon();
    failed_ = false;
    in_place_ = false;
    error_ = 0;
    why_.clear();
    if (path.empty()) return fail(ENOENT, reason(ENOENT));
    std::string why;
    if (!resolve_target(path, target_, why)) return fail(0, why);

    for (int attempt = 0; attempt < 2; ++attempt) {
        struct stat st {};
        const bool exists = ::lstat(target_.c_str(), &st) == 0;
        if (exists && S_ISDIR(st.st_mode)) return fail(EISDIR, reason(EISDIR));
        if (exists && S_ISLNK(st.st_mode)) {  // it became a link since: resolve again
            if (!resolve_target(path, target_, why)) return fail(0, why);
            continue;
        }
        if (exists && !S_ISREG(st.st_mode)) {
            // A device or FIFO takes the bytes itself; it is never replaced.
            int flags = O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW | (nonblocking() ? O_NONBLOCK : 0);
            int fd = ::open(target_.c_str(), flags);
            if (fd < 0) {
                if (errno == ENXIO && S_ISFIFO(st.st_mode))
                    return fail(ENXIO, reason(ENXIO) + " (no process reads from the FIFO)");
                return fail_errno();
            }
            struct stat now {};
            if (::fstat(fd, &now) == 0 && S_ISREG(now.st_mode)) {  // a file took its place
                ::close(fd);
                continue;
            }
            fd_ = fd;
            in_place_ = true;
            step("open in place", target_);
            return true;
        }
        // A file the user may not write is not replaced behind the user's back.
        if (exists && ::faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) != 0) return fail_errno();

        const std::string folder = folder_of(target_);
        const std::string base = base_of(target_);
        if (base.empty()) return fail(EISDIR, reason(EISDIR));
        for (int tries = 0; tries < TEMP_ATTEMPTS && fd_ < 0; ++tries) {
            std::string name = folder + "." + base.substr(0, TEMP_BASE_LIMIT) + "." + random_suffix();
            int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, exists ? 0600 : 0666);
            if (fd >= 0) {
                fd_ = fd;
                temp_ = name;
                step("create", name);
            } else if (errno != EEXIST) {
                return fail_errno();
            }
        }
        if (fd_ < 0) return fail(EEXIST, reason(EEXIST));
        if (exists) {
            // The new file keeps the old one's permissions and, where the user may give
            // them, its owner and group.
            (void)::fchmod(fd_, st.st_mode & 07777);
            if (st.st_uid != ::geteuid() || st.st_gid != ::getegid())
                (void)!::fchown(fd_, ::geteuid() == 0 ? st.st_uid : uid_t(-1), st.st_gid);
            (void)::fchmod(fd_, st.st_mode & 07777);  // a change of owner clears set-id bits
        }
        return true;
    }
    return fail(EAGAIN, "the file kept changing while it was opened");
}

bool replacement::write(const void* bytes, size_t size) {
    if (fd_ < 0) {
        if (why_.empty()) fail(EBADF, reason(EBADF));
        return false;
    }
    std::string why;
    int err = 0;
    if (!write_all(fd_, bytes, size, why, err)) return fail(err, why);
    return true;
}

bool replacement::commit() {
    if (fd_ < 0) {
        if (why_.empty()) fail(EBADF, reason(EBADF));
        return false;
    }
    if (failed_) {
        abandon();
        return false;
    }
    if (in_place_) {
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0 && errno != EINTR) return fail_errno();
        return true;
    }
    // On the disk first, then in place: a power cut leaves the old file or the new one.
    if (::fsync(fd_) != 0) {
        const int err = errno;
        abandon();
        return fail(err, reason(err));
    }
    step("fsync", temp_);
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) {
        const int err = errno;
        abandon();
        return fail(err, reason(err));
    }
    if (::rename(temp_.c_str(), target_.c_str()) != 0) {
        const int err = errno;
        abandon();
        return fail(err, reason(err));
    }
    step("rename", target_);
    temp_.clear();
    // The rename itself lives in the folder.
    const std::string folder = folder_of(target_).empty() ? "." : folder_of(target_);
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0 && errno == EACCES) return true;  // a folder the user may not read cannot be synced
    if (dir < 0) return fail(errno, reason(errno) + " (the folder; the new file is in place)");
    const bool synced = ::fsync(dir) == 0 || errno == EINVAL || errno == ENOTSUP;
    const int err = errno;
    ::close(dir);
    if (!synced) return fail(err, reason(err) + " (the folder; the new file is in place)");
    step("fsync folder", folder);
    return true;
}

void replacement::abandon() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
}

int open_append(const std::string& path, std::string& why, int& error) {
    std::string target;
    error = 0;
    if (!resolve_target(path, target, why)) return -1;
    int flags = O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC | (nonblocking() ? O_NONBLOCK : 0);
    int fd = ::open(target.c_str(), flags, 0666);
    if (fd < 0) {
        error = errno;
        struct stat st {};
        why = reason(errno);
        if (errno == ENXIO && ::stat(target.c_str(), &st) == 0 && S_ISFIFO(st.st_mode))
            why += " (no process reads from the FIFO)";
        return -1;
    }
    return fd;
}

int open_read(const std::string& path, std::string& why, int& error) {
    error = 0;
    if (path.empty()) {
        error = ENOENT;
        why = reason(ENOENT);
        return -1;
    }
    int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC | (nonblocking() ? O_NONBLOCK : 0));
    if (fd < 0) {
        error = errno;
        why = reason(errno);
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        error = S_ISDIR(st.st_mode) ? EISDIR : errno;
        why = reason(error);
        ::close(fd);
        return -1;
    }
    if (S_ISREG(st.st_mode) && nonblocking()) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

bool read_whole_fd(int fd, size_t cap, std::string& out, bool& longer, std::string& why) {
    out.clear();
    longer = false;
    read_state state;
    struct stat st {};
    state.fifo = ::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode);
    int error = 0;
    size_t size = 0;
    for (;;) {
        const size_t chunk = std::min(READ_CHUNK, cap - size);
        if (chunk == 0) break;
        out.resize(size + chunk);
        size_t got = 0;
        if (!fill(fd, out.data() + size, chunk, got, state, why, error)) {
            out.clear();
            return false;
        }
        size += got;
        if (got < chunk) {
            out.resize(size);
            return true;
        }
    }
    out.resize(size);
    char extra = 0;
    size_t got = 0;
    if (!fill(fd, &extra, 1, got, state, why, error)) {
        out.clear();
        return false;
    }
    longer = got == 1;
    return true;
}

bool read_whole(const std::string& path, size_t cap, std::string& out, bool& longer, std::string& why) {
    int error = 0;
    int fd = open_read(path, why, error);
    if (fd < 0) return false;
    const bool ok = read_whole_fd(fd, cap, out, longer, why);
    ::close(fd);
    return ok;
}

bool read_whole(const std::string& path, void* buffer, size_t cap, size_t& size, bool& longer, std::string& why) {
    size = 0;
    longer = false;
    int error = 0;
    int fd = open_read(path, why, error);
    if (fd < 0) return false;
    read_state state;
    struct stat st {};
    state.fifo = ::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode);
    bool ok = fill(fd, static_cast<char*>(buffer), cap, size, state, why, error);
    if (ok && size == cap) {
        char extra = 0;
        size_t got = 0;
        ok = fill(fd, &extra, 1, got, state, why, error);
        longer = ok && got == 1;
    }
    ::close(fd);
    if (!ok) size = 0;
    return ok;
}

std::FILE* open_stream(const std::string& path, size_t cap, std::string& why) {
    int error = 0;
    int fd = open_read(path, why, error);
    if (fd < 0) return nullptr;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        std::FILE* f = ::fdopen(fd, "rb");
        if (!f) {
            why = reason(errno);
            ::close(fd);
        }
        return f;
    }
    auto* held = new memory_stream;
    bool longer = false;
    const bool ok = read_whole_fd(fd, cap, held->bytes, longer, why);
    ::close(fd);
    if (!ok) {
        delete held;
        return nullptr;
    }
    cookie_io_functions_t io{memory_read, nullptr, nullptr, memory_close};
    std::FILE* f = ::fopencookie(held, "rb", io);
    if (!f) {
        why = reason(errno);
        delete held;
    }
    return f;
}

bool write_all(int fd, const void* bytes, size_t size, std::string& why, int& error) {
    const char* p = static_cast<const char*>(bytes);
    size_t done = 0;
    stall_clock stall;
    while (done < size) {
        ssize_t n = ::write(fd, p + done, size - done);
        if (n > 0) {
            done += size_t(n);
            stall.moved();
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!wait_slice(fd, POLLOUT, stall, why, error)) return false;
            continue;
        }
        error = n < 0 ? errno : EIO;
        why = reason(error);
        return false;
    }
    return true;
}

bool names_file(const std::string& path, const std::string& name) {
    if (path.empty()) return false;
    auto same_name = [&](const std::string& p) { return ::strcasecmp(base_of(p).c_str(), name.c_str()) == 0; };
    std::string current = path;
    for (int hop = 0; hop <= MAX_LINKS; ++hop) {
        if (same_name(current)) return true;
        char text[4096];
        ssize_t n = ::readlink(current.c_str(), text, sizeof text - 1);
        if (n < 0) break;
        text[n] = '\0';
        current = text[0] == '/' ? std::string(text) : folder_of(current) + text;
    }
    // clang-format off
    struct stat a {}, b {};
    // clang-format on
    return ::stat(path.c_str(), &a) == 0 && ::stat(name.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

}  // namespace pc::files
