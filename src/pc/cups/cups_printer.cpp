// The CUPS printer. The station sees the queue's state as the BIOS status byte: each
// initialisation asks the server afresh on a worker thread, and status reads wait a
// moment for the answer, reading busy until it is in, so the channel's own polling (and
// its 8-second limit) stands above every wait. The bytes are collected; at the form
// feed the printout goes to a second worker, which renders it, hands it to CUPS as one
// job and follows the job until it is done, while the station is already back at its
// main bar. A printout that CUPS refuses or that fails later is said once on stderr
// with CUPS's reason and kept in the current folder as the png printer keeps it.
#include "pc/cups/cups_server.h"
#include "pc/cups/pdf_page.h"
#include "pc/sim/escp_renderer.h"
#include "pc/sim/printer_backends.h"
#include "pc/sim/printout_end.h"

#include <cups/cups.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>

namespace pc {
namespace {

using namespace std::chrono_literals;

constexpr auto STATUS_WAIT = 100ms;  // one status read waits this long for the queue's answer
constexpr auto FOLLOW_EVERY = 500ms;  // how often a submitted job is asked after
constexpr auto DRAIN_LIMIT = 12s;  // at the end, the last printouts get this long to go out

struct printout {
    std::vector<uint8_t> stream;
    std::string title;
    std::string queue;  // as resolved when the printout began
    std::string media;  // the queue's default media then
};

struct followed_job {
    int id;
    printout job;
};

// What the program's thread and the two workers share. The workers hold it too, so one
// left behind at the very end (a server that outlasts every budget) never outlives it.
struct shared_state {
    cups_printer_options opts;
    std::mutex m;
    std::condition_variable status_cv;
    std::condition_variable job_cv;
    bool stop = false;
    int running = 0;  // workers not yet returned
    // The queue's state: answered for request number 'done' of 'wanted'.
    uint64_t wanted = 0;
    uint64_t done = 0;
    cups::queue_state queue;
    // Printouts to hand over; the front one stays there while it is being handed over.
    std::deque<printout> waiting;
    bool handing_over = false;
    bool abandoned = false;  // the end came before the last printouts went out
    std::vector<followed_job> followed;
};

std::string date_text(const pc_date& d) {
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", d.year, d.month, d.day);
    return text;
}

// Said once on stderr, with the printout kept in the current folder.
void give_up(std::string why, const printout& p) {
    if (!why.empty() && why.back() == '.') why.pop_back();  // CUPS's sentences end in one
    std::string kept = keep_printout(".", p.stream);
    if (kept.empty()) std::fprintf(stderr, "quarlen: printer: %s\n", why.c_str());
    else
        std::fprintf(stderr, "quarlen: printer: %s; the printout is kept as %s.png (its ESC/P bytes in %s.prn)\n",
                     why.c_str(), kept.c_str(), kept.c_str());
}

std::string queue_words(const printout& p) { return p.queue.empty() ? "the default destination" : p.queue; }

// Renders and submits one printout; the job number, or 0 after giving up.
int hand_over(const cups_printer_options& opts, const printout& p) {
    if (p.queue.empty()) {
        give_up("no CUPS queue to print \"" + p.title + "\" on", p);
        return 0;
    }
    std::vector<uint8_t> pdf;
    const std::vector<uint8_t>* document = &p.stream;
    const char* format = CUPS_FORMAT_RAW;
    cups::job_options options;
    if (!opts.raw) {
        cups::paper_size paper = cups::PAPER_A4;
        if (opts.paper == "letter") {
            paper = cups::PAPER_LETTER;
            options.push_back({"media", "na_letter_8.5x11in"});
        } else if (opts.paper == "a4") {
            options.push_back({"media", "iso_a4_210x297mm"});
        } else if (!p.media.empty()) {
            cups::media_size_points(p.media, paper.width_pt, paper.height_pt);
        }
        // The page is drawn at its real size; no printer driver should fit it to the paper.
        options.push_back({"print-scaling", "none"});
        escp::result drawn = escp::render(p.stream.data(), p.stream.size());
        std::string error;
        if (!cups::write_pdf(drawn.pages, paper, p.title, pdf, error)) {
            give_up(error, p);
            return 0;
        }
        document = &pdf;
        format = CUPS_FORMAT_PDF;
    }
    cups::submission sent = cups::submit(p.queue, p.title, format, *document, options, cups::SUBMIT_MS);
    if (sent.job_id == 0)
        give_up("CUPS did not take \"" + p.title + "\" for " + queue_words(p) + ": " + sent.problem, p);
    return sent.job_id;
}

// True once the job is over (printed, or given up with a line on stderr).
bool settled(const followed_job& f) {
    cups::job_state job = cups::query_job(f.id, cups::JOB_QUERY_MS);
    if (!job.answered) return false;  // the server may come back; CUPS keeps its jobs
    if (job.state != cups::JOB_ABORTED && job.state != cups::JOB_CANCELED) return job.state == cups::JOB_COMPLETED;
    std::string why = job.message.empty() ? job.reasons : job.message;
    give_up("CUPS job " + f.job.queue + "-" + std::to_string(f.id) + " (\"" + f.job.title + "\") was " +
                (job.state == cups::JOB_ABORTED ? "aborted" : "canceled") + (why.empty() ? "" : ": " + why),
            f.job);
    return true;
}

void worker_done(shared_state& s) {
    --s.running;
    s.job_cv.notify_all();
}

void status_worker(std::shared_ptr<shared_state> s) {
    std::unique_lock lock(s->m);
    for (;;) {
        s->status_cv.wait(lock, [&] { return s->stop || s->wanted > s->done; });
        if (s->stop) break;
        const uint64_t number = s->wanted;
        const std::string name = s->opts.queue;
        lock.unlock();
        cups::queue_state queue = cups::query_queue(name, cups::QUEUE_QUERY_MS);
        lock.lock();
        s->queue = std::move(queue);
        s->done = number;
        s->status_cv.notify_all();
    }
    worker_done(*s);
}

void job_worker(std::shared_ptr<shared_state> s) {
    std::unique_lock lock(s->m);
    for (;;) {
        auto work = [&] { return s->stop || !s->waiting.empty(); };
        if (s->followed.empty()) s->job_cv.wait(lock, work);
        else s->job_cv.wait_for(lock, FOLLOW_EVERY, work);
        if (!s->waiting.empty() && !s->abandoned) {
            printout p = s->waiting.front();
            s->handing_over = true;
            lock.unlock();
            int id = hand_over(s->opts, p);
            lock.lock();
            s->handing_over = false;
            if (s->abandoned) break;
            s->waiting.pop_front();
            if (id) s->followed.push_back({id, std::move(p)});
            s->job_cv.notify_all();
            continue;
        }
        if (s->stop) break;
        // Nothing to hand over: ask after the jobs still on their way.
        std::vector<followed_job> jobs = std::move(s->followed);
        s->followed.clear();
        lock.unlock();
        std::vector<followed_job> open;
        for (followed_job& f : jobs)
            if (!settled(f)) open.push_back(std::move(f));
        lock.lock();
        for (followed_job& f : open) s->followed.push_back(std::move(f));
    }
    worker_done(*s);
}

class cups_printer final : public printer_device {
public:
    cups_printer(const cups_printer_options& opts, cups::queue_state first) : s_(std::make_shared<shared_state>()) {
        s_->opts = opts;
        s_->queue = std::move(first);
        s_->wanted = s_->done = 1;
        s_->running = 2;
        std::thread(status_worker, s_).detach();
        std::thread(job_worker, s_).detach();
    }
    ~cups_printer() override { shutdown(); }

    uint8_t init() override {
        hand_over_collected();
        date_ = pc_get_date();
        std::lock_guard lock(s_->m);
        ++s_->wanted;
        s_->status_cv.notify_all();
        return PRINTER_SELECTED;
    }

    uint8_t status() override {
        std::unique_lock lock(s_->m);
        if (!s_->status_cv.wait_for(lock, STATUS_WAIT, [&] { return s_->done >= s_->wanted; }))
            return PRINTER_SELECTED;  // busy until the queue has answered
        return cups::bios_status(s_->queue);
    }

    uint8_t print(uint8_t byte) override {
        uint8_t now = status();
        if (!(now & PRINTER_NOT_BUSY) || (now & PRINTER_PAPER_OUT)) return now | PRINTER_TIMEOUT;
        bytes_.push_back(byte);
        if (end_.take(byte)) hand_over_collected();
        return now;
    }

    // The last printouts go out (within DRAIN_LIMIT; what is left then is kept in the
    // current folder), and the workers stop.
    void shutdown() override {
        if (finished_) return;
        finished_ = true;
        hand_over_collected();
        std::deque<printout> left;
        {
            std::unique_lock lock(s_->m);
            s_->stop = true;
            s_->status_cv.notify_all();
            s_->job_cv.notify_all();
            bool out = s_->job_cv.wait_for(lock, DRAIN_LIMIT, [&] { return s_->running == 0; });
            if (!out) {
                left_running_ = true;
                s_->abandoned = true;
                left = std::move(s_->waiting);
                s_->waiting.clear();
            }
        }
        for (const printout& p : left) give_up("the CUPS server did not take \"" + p.title + "\" in time", p);
    }

    bool left_running() const override { return left_running_; }

    std::vector<std::string> describe() override {
        (void)status();
        cups::queue_state q;
        {
            std::lock_guard lock(s_->m);
            q = s_->queue;
        }
        std::vector<std::string> lines;
        lines.push_back("CUPS server: " + cups::server_name());
        if (!q.answered || !q.found) {
            lines.push_back("cannot print: " + q.problem);
            return lines;
        }
        lines.push_back("queue " + q.name + (q.is_default ? " (the default destination)" : ""));
        std::string state = q.state == cups::QUEUE_IDLE         ? "idle"
                            : q.state == cups::QUEUE_PROCESSING ? "printing"
                            : q.state == cups::QUEUE_STOPPED    ? "stopped"
                                                                : "state " + std::to_string(q.state);
        lines.push_back("state: " + state + ", " + (q.accepting ? "accepting jobs" : "rejecting jobs"));
        std::string reasons;
        for (const std::string& r : q.reasons) reasons += (reasons.empty() ? "" : ", ") + r;
        lines.push_back("reasons: " + (reasons.empty() ? std::string("none") : reasons));
        if (!q.message.empty()) lines.push_back("message: " + q.message);
        std::string formats;
        int others = 0;
        for (const std::string& f : q.formats) {
            if (f == CUPS_FORMAT_PDF || f == CUPS_FORMAT_RAW) formats += (formats.empty() ? "" : ", ") + f;
            else ++others;
        }
        if (formats.empty()) formats = "neither application/pdf nor application/vnd.cups-raw";
        lines.push_back("accepted formats: " + formats + (others ? " and " + std::to_string(others) + " more" : ""));
        lines.push_back("default media: " + (q.media.empty() ? std::string("none given") : q.media));
        if (s_->opts.raw) {
            lines.push_back("a printout goes as: the ESC/P stream itself (" CUPS_FORMAT_RAW ")");
        } else {
            cups::paper_size paper = s_->opts.paper == "letter" ? cups::PAPER_LETTER : cups::PAPER_A4;
            std::string from = s_->opts.paper.empty() ? "A4" : s_->opts.paper;
            if (s_->opts.paper.empty() && !q.media.empty() &&
                cups::media_size_points(q.media, paper.width_pt, paper.height_pt))
                from = q.media;
            char size[64];
            std::snprintf(size, sizeof size, "%.0f x %.0f mm", paper.width_pt / 72 * 25.4, paper.height_pt / 72 * 25.4);
            lines.push_back("a printout goes as: a PDF page (" CUPS_FORMAT_PDF ") of " + from + ", " + size +
                            ", the chart at its printed size");
        }
        return lines;
    }

private:
    std::shared_ptr<shared_state> s_;
    std::vector<uint8_t> bytes_;
    printout_end end_;
    pc_date date_{1, 1, 2000};
    bool finished_ = false;
    bool left_running_ = false;  // a worker was still inside libcups when the end came

    void hand_over_collected() {
        if (bytes_.empty()) return;
        printout p;
        p.stream = std::move(bytes_);
        p.title = "QUARLEN " + date_text(date_) + " " +
                  (escp::selects_nlq(p.stream.data(), p.stream.size()) ? "NLQ" : "draft");
        bytes_.clear();
        end_.reset();
        std::lock_guard lock(s_->m);
        p.queue = s_->queue.found ? s_->queue.name : s_->opts.queue;
        p.media = s_->queue.media;
        s_->waiting.push_back(std::move(p));
        s_->job_cv.notify_all();
    }
};

}  // namespace

std::unique_ptr<printer_device> make_cups_printer(const cups_printer_options& opts, std::string& error) {
    cups::queue_state first = cups::query_queue(opts.queue, cups::DEFAULT_CHECK_MS);
    if (first.answered && !first.found) {
        error = "--printer cups: " + first.problem + (opts.queue.empty() ? "; name a queue as cups:QUEUE" : "");
        return nullptr;
    }
    if (!first.answered)
        std::fprintf(stderr, "quarlen: printer: %s; printouts fail until it answers\n", first.problem.c_str());
    return std::make_unique<cups_printer>(opts, std::move(first));
}

}  // namespace pc
