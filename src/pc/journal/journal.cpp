// The journal of the running recording (see journal.h).
//
// The program's thread and the writer share a single-producer, single-consumer ring of
// fixed events: a reading costs the program's thread a clock read and a few stores, and
// it never takes a lock the writer holds across a system call. While RECORD runs the
// writer wakes every POLL, writes what gathered with one write(2), and fsyncs what it
// wrote SYNC_AFTER later at the latest, and at once when RECORD stops; RECORD's start and
// stop, and a ring filling up, wake it at once. Outside RECORD it sleeps. A write that
// fails stops the journal with one line on standard error; the station never hears of it.
#include "pc/journal/journal.h"

#include "pc/journal/journal_format.h"
#include "pc/reading_text.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace pc {
namespace {

namespace jf = journal_format;
using steady = std::chrono::steady_clock;

constexpr size_t QUEUE_CAPACITY = 16384;  // a power of two; more than a whole recording
constexpr size_t QUEUE_MASK = QUEUE_CAPACITY - 1;
constexpr size_t CONTROL_RESERVE = 16;  // the last slots, kept for RECORD's start and stop
constexpr size_t HIGH_WATER = QUEUE_CAPACITY / 4;  // every so many readings the writer is woken
constexpr auto POLL = std::chrono::milliseconds(250);
constexpr auto SYNC_AFTER = std::chrono::seconds(5);
constexpr auto FINISH_WAIT = std::chrono::seconds(5);
constexpr size_t WRITE_RECORDS = 256;  // records per write(2) at most
constexpr size_t RECOVER_LIMIT = 16u << 20;
const char* const FELL_BEHIND = "the disk fell behind and the readings after these were lost on the way";

enum event_kind : uint8_t { EV_START, EV_READING, EV_SETTINGS, EV_STOP, EV_CLOSE };

// One thing the program told: 40 bytes, copied into the ring.
struct event {
    uint8_t kind;
    uint8_t detail;  // the reading's value; how RECORD stopped or the journal closed
    uint16_t port_base;
    int32_t index;  // the reading's index; readings recorded
    int64_t wall_us;
    uint64_t offset_us;
    double multiplier;
    char unit[4];
    uint8_t speed;
};

std::string errno_text(int e) { return std::strerror(e); }

// What the program's thread and the writer share. The writer holds it too, so a writer
// that cannot finish in time may be left running after the journal object is gone.
struct shared_state {
    std::unique_ptr<event[]> slots{new event[QUEUE_CAPACITY]()};  // touched now, not while recording
    alignas(64) std::atomic<uint64_t> head{0};  // written by the program's thread
    alignas(64) std::atomic<uint64_t> tail{0};  // written by the writer
    alignas(64) std::atomic<int> controls{0};  // RECORD starts and stops not yet handled

    std::mutex mu;
    std::condition_variable wake;  // the writer waits here
    std::condition_variable written;  // wait_written and finish wait here
    bool exit_requested = false;
    bool hurry = false;
    bool exited = false;
    uint64_t written_tail = 0;  // events handled and their records handed to the kernel

    int dirfd = -1;
    std::string folder;
    bool virtual_clock = false;
    journal_io io;

    ~shared_state() {
        if (dirfd >= 0) ::close(dirfd);
    }
    std::string path(const char* name) const { return folder + "/" + name; }
};

// The writer thread's own state: the open journal and its progress.
class writer {
public:
    explicit writer(std::shared_ptr<shared_state> s) : s_(std::move(s)) {}

    void run() {
        while (wait_for_work()) {
            drain();
            flush();
            if (dirty_ && steady::now() >= dirty_since_ + SYNC_AFTER) sync();
            announce_written();
        }
        if (fd_ >= 0) ::close(fd_);
        std::lock_guard lk(s_->mu);
        s_->exited = true;
        s_->written.notify_all();
    }

private:
    std::shared_ptr<shared_state> s_;
    uint64_t tail_ = 0;
    bool recording_ = false;  // between RECORD's start and stop: readings may come unannounced
    steady::time_point next_poll_;

    int fd_ = -1;
    bool failed_ = false;  // stopped by a fault; said once
    bool stopped_ = false;  // RECORD stopped: no more readings
    uint32_t next_index_ = 0;  // readings handed over
    uint32_t readings_written_ = 0;  // of those, written whole
    uint64_t file_size_ = 0;
    uint64_t last_offset_us_ = 0;
    bool dirty_ = false;  // written since the last fsync
    steady::time_point dirty_since_;
    uint8_t buffer_[WRITE_RECORDS * jf::RECORD_SIZE];
    size_t buffered_ = 0;

    // Until there is something to do; false when the journal is to end and all is done.
    // Readings do not wake the writer: during RECORD it looks for them every POLL.
    bool wait_for_work() {
        std::unique_lock lk(s_->mu);
        for (;;) {
            const uint64_t queued = s_->head.load(std::memory_order_acquire) - tail_;
            if (s_->exit_requested) return queued > 0;
            if (s_->controls.load() > 0 || queued >= HIGH_WATER || (s_->hurry && queued > 0)) return true;
            s_->hurry = false;  // nothing left to hurry
            const steady::time_point now = steady::now();
            if (queued > 0 && now >= next_poll_) return true;
            steady::time_point deadline = steady::time_point::max();
            if (recording_ || queued > 0) {
                if (next_poll_ <= now) next_poll_ = now + POLL;
                deadline = next_poll_;
            }
            if (dirty_) {
                if (now >= dirty_since_ + SYNC_AFTER) return true;
                deadline = std::min(deadline, dirty_since_ + SYNC_AFTER);
            }
            if (deadline == steady::time_point::max()) s_->wake.wait(lk);
            else s_->wake.wait_until(lk, deadline);
        }
    }

    void drain() {
        const uint64_t head = s_->head.load(std::memory_order_acquire);
        while (tail_ != head) {
            const event e = s_->slots[tail_ & QUEUE_MASK];
            // The slots handed back in steps, so the program's thread seldom finds the
            // shared count changed under it.
            if ((++tail_ & (WRITE_RECORDS - 1)) == 0) s_->tail.store(tail_, std::memory_order_release);
            handle(e);
        }
        s_->tail.store(tail_, std::memory_order_release);
    }

    void announce_written() {
        std::lock_guard lk(s_->mu);
        s_->written_tail = tail_;
        s_->written.notify_all();
    }

    void handle(const event& e) {
        switch (e.kind) {
            case EV_START:
                s_->controls.fetch_sub(1);
                recording_ = true;
                begin(e);
                break;
            case EV_READING:
                if (fd_ < 0 || failed_ || stopped_) break;
                if (uint32_t(e.index) != next_index_) {
                    flush();
                    fail(FELL_BEHIND);
                    break;
                }
                {
                    jf::reading r{uint32_t(e.index), uint8_t(e.detail), e.wall_us, e.offset_us};
                    jf::encode_reading(r, next_slot());
                }
                last_offset_us_ = e.offset_us;
                ++next_index_;
                break;
            case EV_SETTINGS:
                if (fd_ < 0 || failed_ || stopped_) break;
                {
                    jf::settings_change c;
                    c.before_index = next_index_;
                    c.wall_us = e.wall_us;
                    c.settings = settings_of(e);
                    jf::encode_settings(c, next_slot());
                }
                break;
            case EV_STOP:
                s_->controls.fetch_sub(1);
                recording_ = false;
                if (fd_ < 0 || stopped_) break;
                if (!failed_ && uint32_t(e.index) != next_index_) {
                    flush();
                    fail(FELL_BEHIND);
                }
                end_record(jf::STOPPED, {true, uint32_t(e.index), e.detail, e.wall_us, e.offset_us});
                stopped_ = true;
                break;
            case EV_CLOSE:
                s_->controls.fetch_sub(1);
                close_journal(e.detail, e.wall_us, e.offset_us);
                break;
        }
    }

    static jf::station_settings settings_of(const event& e) {
        jf::station_settings st;
        st.port_base = e.port_base;
        st.speed = e.speed;
        st.multiplier = e.multiplier;
        std::memcpy(st.unit, e.unit, sizeof st.unit);
        return st;
    }

    uint8_t* next_slot() {
        if (buffered_ == WRITE_RECORDS) flush();
        return buffer_ + jf::RECORD_SIZE * buffered_++;
    }

    // Hands bytes to the kernel; false with errno set when that failed.
    bool write_all(const uint8_t* data, size_t size) {
        while (size > 0) {
            const ssize_t n = s_->io.write(fd_, data, size);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return false;
            if (n == 0) {
                errno = EIO;
                return false;
            }
            file_size_ += uint64_t(n);
            data += n;
            size -= size_t(n);
        }
        if (!dirty_) {
            dirty_ = true;
            dirty_since_ = steady::now();
        }
        return true;
    }

    // The batch goes to the kernel; on a fault, the readings of its records that were
    // written whole still count as journaled.
    void flush() {
        if (buffered_ == 0) return;
        const size_t size = buffered_ * jf::RECORD_SIZE;
        buffered_ = 0;
        if (fd_ < 0 || failed_) return;
        const uint64_t before = file_size_;
        const bool ok = write_all(buffer_, size);
        const int error = errno;
        const size_t whole = size_t(file_size_ - before) / jf::RECORD_SIZE;
        for (size_t i = 0; i < whole; ++i)
            if (buffer_[i * jf::RECORD_SIZE + 4] == jf::READING) ++readings_written_;
        if (!ok) fail(errno_text(error));
    }

    void sync() {
        if (fd_ < 0 || !dirty_) return;
        dirty_ = false;
        if (!failed_ && s_->io.fsync(fd_) != 0) fail(errno_text(errno));
    }

    void say(const std::string& what) { s_->io.say("quarlen: journal " + s_->path(JOURNAL_NAME) + " " + what); }

    // The first fault of a journal stops it and is said once; the file keeps every whole
    // record written before it.
    void fail(const std::string& reason) {
        if (failed_) return;
        failed_ = true;
        say("stopped after " + std::to_string(readings_written_) +
            (readings_written_ == 1 ? " reading: " : " readings: ") + reason + "; the recording goes on in memory");
    }

    // RECORD stopped or the journal closes: the mark goes after the last whole record
    // and everything is synced. After a fault nothing more is said: a torn tail is cut
    // off and the mark tried once more, in case the disk has room again.
    void end_record(jf::record_type type, const jf::end_mark& mark) {
        flush();
        uint8_t record[jf::RECORD_SIZE];
        jf::encode_end(type, mark, record);
        if (failed_) {
            const uint64_t whole = jf::HEADER_SIZE + (file_size_ - jf::HEADER_SIZE) / jf::RECORD_SIZE * jf::RECORD_SIZE;
            if (::ftruncate(fd_, off_t(whole)) != 0) return;
            file_size_ = whole;
            if (write_all(record, sizeof record)) (void)s_->io.fsync(fd_);
            dirty_ = false;
            return;
        }
        if (!write_all(record, sizeof record) || s_->io.fsync(fd_) != 0) {
            fail(errno_text(errno));
            return;
        }
        dirty_ = false;
    }

    void close_journal(uint8_t how, int64_t wall_us, uint64_t offset_us) {
        if (fd_ < 0) return;
        flush();
        end_record(jf::CLOSED, {true, readings_written_, how, wall_us, offset_us ? offset_us : last_offset_us_});
        ::close(fd_);
        fd_ = -1;
    }

    // A start that cannot make its journal says why once; RECORD goes on without it.
    void refuse(const std::string& why) {
        failed_ = true;
        say(why + "; this recording goes on without a journal");
    }

    // RECORD started: the journal of the recording before becomes QUARLEN.JNL.1 and a
    // new one is made. Nothing is followed through a symbolic link, nothing but a
    // regular file is moved, and a journal another station holds is left alone.
    void begin(const event& e) {
        close_journal(jf::CLOSE_FOR_NEW_RECORDING, e.wall_us, 0);
        failed_ = false;
        stopped_ = false;
        next_index_ = 0;
        readings_written_ = 0;
        file_size_ = 0;
        last_offset_us_ = 0;
        dirty_ = false;
        buffered_ = 0;
        const int dir = s_->dirfd;
        if (dir < 0) {
            refuse("cannot be made: the station's folder cannot be opened");
            return;
        }
        struct stat st {};
        if (::fstatat(dir, JOURNAL_NAME, &st, AT_SYMLINK_NOFOLLOW) == 0) {
            if (!S_ISREG(st.st_mode)) {
                refuse("cannot be made: the name is taken by something that is not a regular file (left alone)");
                return;
            }
            const int old = ::openat(dir, JOURNAL_NAME, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            const bool held = old >= 0 && ::flock(old, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
            if (old >= 0) ::close(old);
            if (held) {
                refuse("cannot be made: another station is writing that journal");
                return;
            }
            if (::renameat(dir, JOURNAL_NAME, dir, OLD_JOURNAL_NAME) != 0) {
                refuse("cannot be made: the journal before cannot be kept as " + std::string(OLD_JOURNAL_NAME) + ": " +
                       errno_text(errno));
                return;
            }
        } else if (errno != ENOENT) {
            refuse("cannot be made: " + errno_text(errno));
            return;
        }
        fd_ = ::openat(dir, JOURNAL_NAME, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
        if (fd_ < 0) {
            refuse("cannot be made: " + errno_text(errno));
            return;
        }
        (void)::flock(fd_, LOCK_EX | LOCK_NB);
        jf::header h;
        h.clock = s_->virtual_clock ? jf::VIRTUAL_CLOCK : jf::REAL_CLOCK;
        h.start_wall_us = e.wall_us;
        h.settings = settings_of(e);
        uint8_t block[jf::HEADER_SIZE];
        jf::encode_header(h, block);
        // The header and the folder's new entry are on the disk before the first reading;
        // a journal that cannot get that far is removed again.
        if (!write_all(block, sizeof block) || s_->io.fsync(fd_) != 0 || ::fsync(dir) != 0) {
            const int e = errno;
            ::close(fd_);
            fd_ = -1;
            (void)::unlinkat(dir, JOURNAL_NAME, 0);
            refuse("cannot be made: " + errno_text(e));
            return;
        }
        dirty_ = false;
    }
};

class journal_sink final : public journal {
public:
    explicit journal_sink(std::shared_ptr<shared_state> s) : s_(std::move(s)) {
        // The writer takes no signal: they belong to the program's thread (the terminal's
        // handlers); a file-size limit then fails the write instead of ending the process.
        sigset_t all, old;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, &old);
        try {
            thread_ = std::thread([state = s_] { writer(state).run(); });
        } catch (const std::exception& ex) {
            start_failure_ = ex.what();
        }
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
    }
    ~journal_sink() override { end_writer(false); }

    void settings_shown(const pc_station_settings& s) override {
        jf::station_settings now;
        now.port_base = s.port_base;
        now.speed = uint8_t(s.speed);
        now.multiplier = s.multiplier;
        std::memcpy(now.unit, s.unit, sizeof now.unit);
        now.unit[3] = '\0';
        settings_ = now;
        if (recording_ && !(now == journaled_)) {
            journaled_ = now;
            event e = settings_event(EV_SETTINGS);
            e.index = stored_;
            e.wall_us = wall_clock_us();
            push(e, false);
        }
    }

    void recording_started(uint64_t now_us) override {
        if (!thread_.joinable()) {
            if (!start_failure_.empty())
                s_->io.say("quarlen: journal " + s_->path(JOURNAL_NAME) + " cannot be kept: " + start_failure_ +
                           "; this recording goes on without a journal");
            start_failure_.clear();
            return;
        }
        recording_ = true;
        recorded_ = true;
        start_us_ = now_us;
        last_now_us_ = now_us;
        stored_ = 0;
        journaled_ = settings_;
        event e = settings_event(EV_START);
        e.wall_us = wall_clock_us();
        push(e, true);
    }

    void recording_stored(int index, int value, uint64_t now_us) override {
        if (!recording_) return;
        last_now_us_ = now_us;
        event e{};
        e.kind = EV_READING;
        e.detail = uint8_t(value);
        e.index = index;
        e.wall_us = wall_clock_us();
        e.offset_us = now_us - start_us_;
        stored_ = index + 1;
        push(e, false);
    }

    void recording_stopped(int length, uint64_t now_us) override {
        if (!recording_) return;
        recording_ = false;
        last_now_us_ = now_us;
        push(end_event(EV_STOP, length, jf::STOP_BY_KEY, now_us), true);
    }

    int recovered_recording(int16_t* samples, int capacity) override;

    bool wait_written(unsigned ms) override {
        const uint64_t target = s_->head.load();
        std::unique_lock lk(s_->mu);
        s_->hurry = true;
        s_->wake.notify_one();
        return s_->written.wait_for(lk, std::chrono::milliseconds(ms), [&] {
            return s_->written_tail >= target || s_->exited;
        }) && s_->written_tail >= target;
    }

    // The program ends: a recording still running is stopped, the journal closed as
    // complete, and the writer given FINISH_WAIT to put it on the disk.
    void finish() override { end_writer(true); }

    void leave_open(const char* why) override {
        if (!thread_.joinable()) return;
        if (recorded_)
            s_->io.say("quarlen: journal " + s_->path(JOURNAL_NAME) + " left open: " + why +
                       "; the next start gives the recording back");
        end_writer(false);
    }

private:
    // Only the program's own end closes the journal. A process that ends otherwise (a
    // library calling exit, say) destroys the journal without finish: what was queued is
    // written, but the journal stays open, so the next start gives the recording back.
    void end_writer(bool clean) {
        if (!thread_.joinable()) return;
        if (clean) {
            const uint64_t now_us = last_now_us_;
            if (recording_) {
                recording_ = false;
                push(end_event(EV_STOP, stored_, jf::STOP_AT_END, now_us), true);
            }
            push(end_event(EV_CLOSE, stored_, jf::CLOSE_AT_END, now_us), true);
        }
        std::unique_lock lk(s_->mu);
        s_->exit_requested = true;
        s_->wake.notify_one();
        if (s_->written.wait_for(lk, FINISH_WAIT, [&] { return s_->exited; })) {
            lk.unlock();
            thread_.join();
        } else {
            lk.unlock();
            thread_.detach();
            if (clean)
                s_->io.say("quarlen: journal " + s_->path(JOURNAL_NAME) +
                           " was not closed: the disk did not answer within 5 s");
        }
    }

    std::shared_ptr<shared_state> s_;
    std::thread thread_;
    std::string start_failure_;
    jf::station_settings settings_;
    jf::station_settings journaled_;
    bool recording_ = false;
    bool recorded_ = false;  // a journal was begun in this run
    uint64_t start_us_ = 0;
    uint64_t last_now_us_ = 0;  // the PC's clock at the last call
    uint64_t tail_seen_ = 0;  // the writer's progress as last read
    int32_t stored_ = 0;

    event settings_event(uint8_t kind) const {
        event e{};
        e.kind = kind;
        e.port_base = settings_.port_base;
        e.speed = settings_.speed;
        e.multiplier = settings_.multiplier;
        std::memcpy(e.unit, settings_.unit, sizeof e.unit);
        return e;
    }

    event end_event(uint8_t kind, int count, uint8_t how, uint64_t now_us) const {
        event e{};
        e.kind = kind;
        e.index = count;
        e.detail = how;
        e.wall_us = wall_clock_us();
        e.offset_us = now_us - start_us_;
        return e;
    }

    // Never waits: a full ring drops the event, and the writer, finding the gap, stops
    // the journal. Only RECORD's start and stop may use the last slots; they, and every
    // HIGH_WATER-th event, wake the writer.
    void push(const event& e, bool control) {
        shared_state& s = *s_;
        const uint64_t h = s.head.load(std::memory_order_relaxed);
        const uint64_t room = QUEUE_CAPACITY - (control ? 0 : CONTROL_RESERVE);
        // The writer's progress is read again only when the copy of it seems to leave no room.
        if (h - tail_seen_ >= room) tail_seen_ = s.tail.load(std::memory_order_acquire);
        if (h - tail_seen_ >= room) return;
        s.slots[h & QUEUE_MASK] = e;
        if (control) s.controls.fetch_add(1);
        s.head.store(h + 1, std::memory_order_release);
        if (control || (h + 1) % HIGH_WATER == 0) {
            std::lock_guard lk(s.mu);
            s.wake.notify_one();
        }
    }
};

// At start-up: a journal the station did not close gives its readings back, and moves
// aside as QUARLEN.JNL.1 so that the next start does not load them again.
int journal_sink::recovered_recording(int16_t* samples, int capacity) {
    const std::string path = s_->path(JOURNAL_NAME);
    if (s_->dirfd < 0) return 0;
    const int fd = ::openat(s_->dirfd, JOURNAL_NAME, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT)
            s_->io.say("quarlen: journal " + path +
                       " left alone: " + (errno == ELOOP ? std::string("it is a symbolic link") : errno_text(errno)));
        return 0;
    }
    struct stat st {};
    std::string problem;
    if (::fstat(fd, &st) != 0) problem = errno_text(errno);
    else if (!S_ISREG(st.st_mode)) problem = "it is not a regular file";
    else if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) problem = "another station is writing it";
    std::vector<uint8_t> data;
    if (problem.empty()) {
        data.resize(size_t(st.st_size) < RECOVER_LIMIT ? size_t(st.st_size) : RECOVER_LIMIT);
        size_t got = 0;
        while (got < data.size()) {
            const ssize_t n = ::read(fd, data.data() + got, data.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) problem = errno_text(errno);
            if (n <= 0) break;
            got += size_t(n);
        }
        data.resize(got);
    }
    jf::contents c;
    if (problem.empty()) jf::parse(data.data(), data.size(), c, problem);
    if (!problem.empty()) {
        ::close(fd);
        s_->io.say("quarlen: journal " + path + " left alone: " + problem);
        return 0;
    }
    if (c.closed.present) {
        ::close(fd);
        return 0;
    }
    const int n = int(c.readings.size()) < capacity ? int(c.readings.size()) : capacity;
    for (int i = 0; i < n; ++i) samples[i] = c.readings[size_t(i)].value;

    std::string text = "quarlen: journal " + path + " was not closed: ";
    if (n == 0) {
        text += "it holds no reading";
    } else {
        text += "recovered " + std::to_string(n) + (n == 1 ? " reading" : " readings") + " recorded from " +
                iso8601_utc(c.readings.front().wall_us).substr(0, 19) + "Z to " +
                iso8601_utc(c.readings.back().wall_us).substr(0, 19) + "Z";
        text += c.stopped.present ? " (RECORD was stopped)" : " (the journal ends during RECORD)";
    }
    if (c.trailing_bytes > 0)
        text += "; " + std::to_string(c.trailing_bytes) + " bytes of a torn or damaged end left out";
    if (::renameat(s_->dirfd, JOURNAL_NAME, s_->dirfd, OLD_JOURNAL_NAME) == 0) {
        (void)::fsync(s_->dirfd);
        text += "; kept as " + std::string(OLD_JOURNAL_NAME);
    } else {
        text += "; it cannot be kept as " + std::string(OLD_JOURNAL_NAME) + " (" + errno_text(errno) +
                ") and stays where it is";
    }
    ::close(fd);
    s_->io.say(text);
    return n;
}

}  // namespace

journal_io default_journal_io() {
    journal_io io;
    io.write = [](int fd, const void* data, size_t size) { return ::write(fd, data, size); };
    io.fsync = [](int fd) { return ::fsync(fd); };
    io.say = [](const std::string& line) {
        std::fprintf(stderr, "%s\n", line.c_str());
        std::fflush(stderr);
    };
    return io;
}

std::unique_ptr<journal> make_journal(const std::string& folder, bool virtual_clock, journal_io io) {
    auto s = std::make_shared<shared_state>();
    s->dirfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (char* real = ::realpath(folder.c_str(), nullptr)) {
        s->folder = real;
        std::free(real);
    } else {
        s->folder = folder;
    }
    s->virtual_clock = virtual_clock;
    s->io = std::move(io);
    return std::make_unique<journal_sink>(std::move(s));
}

}  // namespace pc
