// The journal of the running recording: a receiver of the reading calls that appends
// every stored reading, with its time, to QUARLEN.JNL in the station's folder, and finds
// at start-up a journal the station did not close, for its readings to be recovered.
//
// The program's thread only puts what it is told into a bounded queue in memory; a
// writer thread of the journal's own drains it in batches, so the sampling loop never
// waits on the disk. Layout of the file: journal_format.h and docs/quarlen-journal.5.
#pragma once

#include "pc/platform.h"

#include <functional>
#include <string>
#include <sys/types.h>

namespace pc {

constexpr const char* JOURNAL_NAME = "QUARLEN.JNL";
constexpr const char* OLD_JOURNAL_NAME = "QUARLEN.JNL.1";

// The writer's file operations and where the journal's messages go (one line each,
// without the line end). Tests replace them to inject faults and to read the messages.
struct journal_io {
    std::function<ssize_t(int fd, const void* data, size_t size)> write;
    std::function<int(int fd)> fsync;
    std::function<void(const std::string& line)> say;
};
journal_io default_journal_io();  // write(2), fsync(2), standard error

struct journal : reading_sink {
    // Waits until the writer has handled everything queued so far and written it to the
    // kernel; false when that took longer than ms (tests and benchmarks).
    virtual bool wait_written(unsigned ms) = 0;
    // The program ends, but not as the operator chose (its display went away): what is
    // queued is written and the journal left open, so that the next start gives the
    // recording back; one line says so when there is a recording. Then as finish.
    virtual void leave_open(const char* why) = 0;
};

// A journal kept in folder. virtual_clock marks its time offsets as those of a headless
// run's virtual clock (its wall-clock times are always the real ones).
std::unique_ptr<journal> make_journal(const std::string& folder, bool virtual_clock,
                                      journal_io io = default_journal_io());

}  // namespace pc
