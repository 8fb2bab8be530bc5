// The station's side of a CUPS server, over IPP with libcups: what a queue says about
// itself, the server's default destination, a job handed over and followed. Every call
// connects afresh, waits at most its budget in all (connect, send, answer), never asks
// for a password, and is safe on any thread (libcups keeps its state per thread).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace pc::cups {

// Budgets in milliseconds, each well below the 8 seconds that the printer channel waits
// for a busy printer, so the station hears the server's answer (or its silence) first.
// A server that takes the connection and then says nothing costs the budget and one
// second more for each request (libcups's own wait for the server's 100 Continue): at
// most 5 s for the queue's state when the default destination must be asked first.
constexpr int DEFAULT_CHECK_MS = 1000;  // at the start: the default destination, or the queue named
constexpr int QUEUE_QUERY_MS = 3000;  // the queue's state before a printout
constexpr int SUBMIT_MS = 5000;  // one printout handed over as a job
constexpr int JOB_QUERY_MS = 2000;  // a submitted job's state

// printer-state values.
constexpr int QUEUE_IDLE = 3;
constexpr int QUEUE_PROCESSING = 4;
constexpr int QUEUE_STOPPED = 5;

// What the server says about one queue.
struct queue_state {
    bool answered = false;  // a CUPS server answered
    bool found = false;  // and it has the queue
    std::string problem;  // when not: the connection's or the server's words
    std::string name;  // the queue (the default destination's name when none was given)
    bool is_default = false;
    int state = 0;  // QUEUE_IDLE, QUEUE_PROCESSING or QUEUE_STOPPED
    bool accepting = false;
    std::vector<std::string> reasons;  // printer-state-reasons, without "none"
    std::string message;  // printer-state-message
    std::vector<std::string> formats;  // document-format-supported
    std::string media;  // media-default (a PWG name), "" when the queue has none
};

// The server libcups talks to (CUPS_SERVER, client.conf, else the local one), for messages.
std::string server_name();

// One queue's state; an empty name asks for the default destination (the user's own
// default, from LPDEST, PRINTER or lpoptions, first, as for lp).
queue_state query_queue(const std::string& name, int budget_ms);

// Hands one document to a queue as a job (Print-Job). job_id 0 and the server's reason
// in problem when it was not taken.
struct submission {
    int job_id = 0;
    std::string problem;
};
using job_options = std::vector<std::pair<std::string, std::string>>;  // keyword job attributes
submission submit(const std::string& queue, const std::string& title, const char* format,
                  const std::vector<uint8_t>& document, const job_options& options, int budget_ms);

// A submitted job as the server sees it now.
constexpr int JOB_PENDING = 3;
constexpr int JOB_HELD = 4;
constexpr int JOB_PROCESSING = 5;
constexpr int JOB_STOPPED = 6;
constexpr int JOB_CANCELED = 7;
constexpr int JOB_ABORTED = 8;
constexpr int JOB_COMPLETED = 9;
struct job_state {
    bool answered = false;
    int state = 0;
    std::string name;  // job-name
    std::string reasons;  // job-state-reasons, comma-separated
    std::string message;  // the printer's or the job's last message
    std::string problem;
};
job_state query_job(int job_id, int budget_ms);

// The BIOS printer status that a queue stands for: ready while the queue is idle or
// printing and accepting jobs; out of paper (with an I/O error) for media-empty or
// media-needed; an I/O error, not selected, for a stopped or offline queue, one that
// rejects jobs, a queue the server does not have and a server that does not answer.
uint8_t bios_status(const queue_state& queue);

// Does a printer-state-reasons keyword say what base says, as an error (the bare
// keyword or its "-error" form; "-warning" and "-report" do not stop a printer)?
bool reason_stops(const std::string& reason, const std::string& base);

// The page size of a PWG media name (iso_a4_210x297mm, na_letter_8.5x11in ...) in
// points; false when libcups does not know it.
bool media_size_points(const std::string& pwg_name, double& width, double& height);

}  // namespace pc::cups
