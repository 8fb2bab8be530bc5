// pc.h's files: the program's handles on pc/files.h, each failure told on stderr once.
#include "pc/files.h"
#include "pc/platform.h"

#include <climits>
#include <string>
#include <unistd.h>

namespace {

// The program has at most one file open at a time; one more keeps a slip harmless.
constexpr int HANDLES = 2;
// A stream read byte by byte (QUARLEN.CFG) needs no more than this of a FIFO or device.
constexpr size_t STREAM_CAP = 65536;

struct open_file {
    pc::files::replacement file;
    std::string path;
    bool reported = false;
};
open_file handles[HANDLES];

open_file* at(int handle) {
    if (handle < 0 || handle >= HANDLES || !handles[handle].file.is_open()) return nullptr;
    return &handles[handle];
}

void report_once(open_file& f) {
    if (f.reported) return;
    f.reported = true;
    pc::report_file(f.path, f.file.why());
}

}  // namespace

int pc_file_create(const char* path) {
    for (int h = 0; h < HANDLES; ++h) {
        open_file& f = handles[h];
        if (f.file.is_open()) continue;
        f.path = path;
        f.reported = false;
        if (f.file.open(path)) return h;
        report_once(f);
        return -1;
    }
    pc::report_file(path, "too many files open at once");
    return -1;
}

bool pc_file_write(int handle, const void* bytes, int size) {
    open_file* f = at(handle);
    if (!f) return false;
    if (size <= 0) return true;
    if (f->file.write(bytes, size_t(size))) return true;
    report_once(*f);
    return false;
}

bool pc_file_commit(int handle) {
    open_file* f = at(handle);
    if (!f) return false;
    if (f->file.commit()) return true;
    report_once(*f);
    return false;
}

void pc_file_abandon(int handle) {
    if (open_file* f = at(handle)) f->file.abandon();
}

long pc_file_read_all(const char* path, void* buffer, long capacity, bool* longer) {
    size_t size = 0;
    bool more = false;
    std::string why;
    if (!pc::files::read_whole(path, buffer, capacity > 0 ? size_t(capacity) : 0, size, more, why)) {
        pc::report_file(path, why);
        return -1;
    }
    if (longer) *longer = more;
    return long(size);
}

std::FILE* pc_file_open_read(const char* path) {
    std::string why;
    std::FILE* f = pc::files::open_stream(path, STREAM_CAP, why);
    if (!f) pc::report_file(path, why);
    return f;
}

bool pc_file_is(const char* path, const char* name) { return pc::files::names_file(path, name); }

void pc_note(const char* text) { std::fprintf(stderr, "%s: %s\n", pc::program_name(), text); }

const char* pc_sample_config_path() {
    // Installed beside the binary (PREFIX/bin/quarlen, PREFIX/share/quarlen/...), else
    // where the package puts it.
    static std::string found;
    if (found.empty()) {
        found = "/usr/share/quarlen/QUARLEN.CFG.sample";
        char exe[PATH_MAX];
        ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
        if (n > 0) {
            exe[n] = '\0';
            std::string bin(exe);
            size_t slash = bin.rfind('/');
            if (slash != std::string::npos) {
                std::string beside = bin.substr(0, slash) + "/../share/quarlen/QUARLEN.CFG.sample";
                char real[PATH_MAX];
                if (::access(beside.c_str(), R_OK) == 0 && ::realpath(beside.c_str(), real)) found = real;
            }
        }
    }
    return found.c_str();
}
