// Files as the station and its companion programs write and read them.
//
// - A file is replaced whole or not at all: the new bytes go to a temporary file with an
//   unpredictable name, created exclusively in the target's folder; commit() puts it on
//   the disk, renames it over the target and puts the folder on the disk. Until then, and
//   after any failure, the target is the file it was.
// - A symbolic link is followed only when it belongs to the user running the program or
//   to root (the rule of the kernel's protected symlinks, applied everywhere): another
//   user's link is never written through.
// - A device or a FIFO named as the target is written in place. In the station it is
//   opened without blocking, so a FIFO nobody reads fails at once and one that stops
//   taking bytes fails after a bounded wait; the companion programs wait for it as any
//   command-line filter does.
// - A whole file is read with a size cap; a folder is refused, and in the station a FIFO
//   nobody writes fails at once.
//
// Every call that fails says why in one short text, the system's reason where it has one
// ("No space left on device"), for the caller to put on stderr beside the path.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace pc::files {

// How long a FIFO or a device may hold a read or a write.
struct wait_policy {
    int stall_ms;  // no byte moved for this long fails the call; -1: wait as long as it takes
    bool (*keep_waiting)();  // asked at every slice of such a wait; false ends the call
};

// The station's rule (1 s, and the window's close request ends a wait) until a program
// says otherwise; the companion programs take waiting_policy.
constexpr wait_policy station_policy{1000, nullptr};
constexpr wait_policy waiting_policy{-1, nullptr};
void set_policy(const wait_policy& policy);
const wait_policy& policy();

// The file a write to path reaches: path itself, or the end of its chain of symbolic
// links when each link belongs to the user or to root. False with the reason otherwise.
bool resolve_target(const std::string& path, std::string& target, std::string& why);

class replacement {
public:
    replacement() = default;
    ~replacement() { abandon(); }
    replacement(const replacement&) = delete;
    replacement& operator=(const replacement&) = delete;

    // Makes the temporary beside the target (or opens a device or FIFO in place). A folder,
    // another user's link, a regular file the user may not write and a folder that takes
    // no new file are refused.
    bool open(const std::string& path);
    // Every byte, or false; after a failure commit() fails too.
    bool write(const void* bytes, size_t size);
    // fsync, rename over the target, fsync the folder (a device: close). The temporary is
    // gone afterwards either way.
    bool commit();
    // Removes the temporary; the target stays as it was.
    void abandon();

    bool is_open() const { return fd_ >= 0; }
    bool in_place() const { return in_place_; }
    const std::string& why() const { return why_; }
    int error() const { return error_; }  // the errno of the failure, 0 for a refusal of our own

private:
    int fd_ = -1;
    bool in_place_ = false;
    bool failed_ = false;
    std::string target_;  // the resolved target
    std::string temp_;  // the temporary's path; empty in place
    std::string why_;
    int error_ = 0;
    bool fail(int err, const std::string& why);
    bool fail_errno();
};

// Opens path for appending bytes (the printer's file), created when missing, with the
// rules of a replacement's target: another user's link is refused, a device or FIFO is
// opened without blocking. Returns the descriptor or -1 with the reason.
int open_append(const std::string& path, std::string& why, int& error);

// Opens path for reading: a folder is refused, a FIFO or device is opened without
// blocking under the station's policy. Returns the descriptor or -1 with the reason.
int open_read(const std::string& path, std::string& why, int& error);

// Reads the whole file: at most cap bytes into out; longer tells that it held more.
// False with the reason when it cannot be opened or read.
bool read_whole(const std::string& path, size_t cap, std::string& out, bool& longer, std::string& why);
// The same into a buffer of cap bytes; size is the number of bytes read.
bool read_whole(const std::string& path, void* buffer, size_t cap, size_t& size, bool& longer, std::string& why);
// The same from a descriptor already open (standard input); the descriptor stays open.
bool read_whole_fd(int fd, size_t cap, std::string& out, bool& longer, std::string& why);

// A stdio stream for reading path byte by byte, on the rules of open_read: a regular file
// as it stands, a FIFO or device read to its end (at most cap bytes) first, so reading
// the stream never waits. nullptr with the reason on failure.
std::FILE* open_stream(const std::string& path, size_t cap, std::string& why);

// Writes every byte to a descriptor, waiting on a FIFO or device as the policy allows.
bool write_all(int fd, const void* bytes, size_t size, std::string& why, int& error);

// For tests: called at each step a replacement takes towards the disk, in order: "create"
// (the temporary, or "open in place"), "fsync", "rename" and "fsync folder", with the path
// each concerns. nullptr (the default) calls nothing.
using step_observer = void (*)(const char* step, const std::string& path);
void observe_steps(step_observer observer);

// True when path names the file name of the current folder: the same file (through links,
// "./", other folders or hard links), or a last component equal to name in any case, where
// path stands or where its links lead.
bool names_file(const std::string& path, const std::string& name);

}  // namespace pc::files
