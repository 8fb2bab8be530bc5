// IPP requests to the CUPS server with a budget for each: the connection is made with a
// time-out, and before each libcups call the connection's wait is set to what is left
// of the budget, with a callback that ends any wait once the budget has run out. (The
// wait is all that is left, not a short step: libcups reads the body of an IPP answer
// with one wait of that length that does not ask the callback, so a short one fails
// answers that come slowly from a busy server.)
#include "pc/cups/cups_server.h"

#include "pc/sim/printer_backends.h"

#include <cups/cups.h>
#include <cups/pwg.h>

#include <chrono>
#include <cstring>

namespace pc::cups {
namespace {

using steady = std::chrono::steady_clock;

// Keeps arm() from handing httpSetTimeout a zero or negative length once the deadline has passed.
constexpr double MIN_WAIT_S = 0.05;  // a wait set up when the budget is all but gone

// No prompt, ever: a server that wants a password refuses the request instead.
const char* no_password(const char*, http_t*, const char*, const char*, void*) { return nullptr; }

// libcups calls this when a wait runs out: 1 lets it wait again, 0 makes it give up. The pointer
// is to the connection's own deadline_, so that object must stay in place while its http_t is
// open.
int keep_waiting(http_t*, void* deadline) {
    return steady::now() < *static_cast<steady::time_point*>(deadline) ? 1 : 0;
}

// libcups keeps its last error per thread, so this must run on the thread of the failed call and
// before another request replaces the error. Without a text, the name of the status code stands
// in.
std::string last_error() {
    const char* text = cupsLastErrorString();
    return text && *text ? text : ippErrorString(cupsLastError());
}

// One connection to the server for the length of one budget.
class connection {
public:
    // The deadline is fixed before connecting, so time spent reaching the server is taken from the
    // later requests. The password callback belongs to the calling thread in libcups, and queries
    // run on several threads, so each connection sets it again.
    explicit connection(int budget_ms) : deadline_(steady::now() + std::chrono::milliseconds(budget_ms)) {
        cupsSetPasswordCB2(no_password, nullptr);
        // AF_UNSPEC allows IPv4 and IPv6; the 1 asks for a blocking connection, and budget_ms
        // limits the connecting itself.
        http_ = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, budget_ms, nullptr);
        if (!http_) {
            problem_ = "no CUPS server answers at " + server_name();
            return;
        }
        arm();
    }
    ~connection() {
        if (http_) httpClose(http_);
    }
    // A copy would close the same http_t twice, and libcups would still hold the address of the
    // first object's deadline_.
    connection(const connection&) = delete;
    connection& operator=(const connection&) = delete;

    // Null when connecting failed, with the reason in problem(); callers check it before they use
    // arm() or request().
    http_t* http() const { return http_; }
    const std::string& problem() const { return problem_; }
    bool in_time() const { return steady::now() < deadline_; }

    // Before each libcups call: its waits may take what is left of the budget.
    http_t* arm() {
        // With a budget of 5000 ms of which 1.2 s are gone, the wait becomes 3.8 s; 0.3 s past the
        // deadline, left is -0.3 and MIN_WAIT_S is used instead.
        double left = std::chrono::duration<double>(deadline_ - steady::now()).count();
        httpSetTimeout(http_, left > MIN_WAIT_S ? left : MIN_WAIT_S, keep_waiting, &deadline_);
        return http_;
    }
    // Stays true when the server answered with a refusal, which is how query_queue tells a missing
    // queue from a silent server.
    bool answered() const { return answered_; }  // the last request got an IPP answer

    // The request answered (the response, owned by the caller) or nullptr with the
    // reason in problem.
    ipp_t* request(ipp_t* request, const char* resource) {
        // cupsDoRequest frees the request whether or not it succeeds, so callers must not touch or
        // delete it afterwards.
        ipp_t* response = cupsDoRequest(arm(), request, resource);
        answered_ = response != nullptr;
        // IPP numbers its successful statuses up to this one; anything above is an error, and its
        // response is freed here rather than returned.
        if (!response || ippGetStatusCode(response) > IPP_STATUS_OK_EVENTS_COMPLETE) {
            problem_ = !in_time() ? "the CUPS server at " + server_name() + " did not answer in time" : last_error();
            ippDelete(response);
            return nullptr;
        }
        return response;
    }

private:
    steady::time_point deadline_;
    http_t* http_ = nullptr;
    std::string problem_;
    bool answered_ = false;
};

// The URI only names the queue inside the request; the connection already decides which server
// gets it. Coding escapes what a URI cannot hold, so a queue "my desk" becomes my%20desk.
std::string printer_uri(const std::string& queue) {
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0, "/printers/%s",
                     queue.c_str());
    return uri;
}

// IPP_TAG_ZERO accepts any value type, since a server may send the same attribute as a keyword, a
// name or a text. Only the first value is taken, and a missing attribute gives an empty string.
std::string text_of(ipp_t* response, const char* name) {
    ipp_attribute_t* attr = ippFindAttribute(response, name, IPP_TAG_ZERO);
    const char* text = attr ? ippGetString(attr, 0, nullptr) : nullptr;
    return text ? text : "";
}

std::vector<std::string> texts_of(ipp_t* response, const char* name) {
    std::vector<std::string> out;
    ipp_attribute_t* attr = ippFindAttribute(response, name, IPP_TAG_ZERO);
    for (int i = 0; attr && i < ippGetCount(attr); ++i)
        if (const char* text = ippGetString(attr, i, nullptr)) out.push_back(text);
    return out;
}

// A missing attribute reads as 0, which submit relies on to notice an answer without a job number.
int number_of(ipp_t* response, const char* name) {
    ipp_attribute_t* attr = ippFindAttribute(response, name, IPP_TAG_ZERO);
    return attr ? ippGetInteger(attr, 0) : 0;
}

// The queue name without an lpoptions instance ("office/draft" is queue "office").
std::string queue_of(const char* destination) {
    // Without a slash find gives npos, and substr then keeps the whole name.
    std::string name = destination ? destination : "";
    return name.substr(0, name.find('/'));
}

}  // namespace

// cupsServer may give the path of a domain socket, which starts with a slash and has no port; a
// host gets one, as in "localhost:631".
std::string server_name() {
    const char* server = cupsServer();
    std::string name = server ? server : "";
    if (!name.empty() && name[0] != '/') name += ":" + std::to_string(ippPort());
    return name;
}

// There are three outcomes: no answer, answered but not found, and found with the details filled
// in. make_cups_printer refuses only the second, so the two flags must be kept apart. One budget
// covers every request made here.
queue_state query_queue(const std::string& given, int budget_ms) {
    queue_state out;
    connection c(budget_ms);
    if (!c.http()) {
        out.problem = c.problem();
        return out;
    }
    std::string name = given;
    if (name.empty()) {
        const char* default_name = cupsGetDefault2(c.arm());
        if (!default_name) {
            // Not-found within the time means the server spoke and has no default; any other error
            // counts as no answer.
            out.answered = cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND && c.in_time();
            out.problem = out.answered ? "the CUPS server at " + server_name() + " has no default destination"
                                       : "no CUPS server answers at " + server_name() + " (" + last_error() + ")";
            return out;
        }
        name = queue_of(default_name);
        out.is_default = true;
    }
    out.name = name;
    static const char* const wanted[] = {"printer-name",
                                         "printer-state",
                                         "printer-state-reasons",
                                         "printer-state-message",
                                         "printer-is-accepting-jobs",
                                         "document-format-supported",
                                         "media-default",
                                         "printer-type"};
    ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, printer_uri(name).c_str());
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                  int(sizeof wanted / sizeof wanted[0]), nullptr, wanted);
    ipp_t* response = c.request(request, "/");
    if (!response) {
        // A refusal still counts as an answer, but found stays false.
        out.answered = c.answered();
        out.problem = out.answered && cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND
                          ? "the CUPS server at " + server_name() + " has no queue '" + name + "'"
                          : c.problem();
        return out;
    }
    out.answered = out.found = true;
    out.state = number_of(response, "printer-state");
    // A server that leaves the attribute out is taken as not accepting jobs.
    ipp_attribute_t* accepting = ippFindAttribute(response, "printer-is-accepting-jobs", IPP_TAG_BOOLEAN);
    out.accepting = accepting && ippGetBoolean(accepting, 0);
    // IPP sends the keyword "none" where there is no reason; dropping it leaves an empty list for
    // that case.
    for (const std::string& reason : texts_of(response, "printer-state-reasons"))
        if (reason != "none") out.reasons.push_back(reason);
    out.message = text_of(response, "printer-state-message");
    out.formats = texts_of(response, "document-format-supported");
    out.media = text_of(response, "media-default");
    // If this second lookup fails, the queue still counts as found and is merely not marked as the
    // default.
    if (!given.empty()) {
        // Named explicitly: is it the default all the same?
        const char* default_name = cupsGetDefault2(c.arm());
        out.is_default = default_name && queue_of(default_name) == name;
    }
    // Everything needed has been copied into strings by now; the attribute texts die with the
    // response.
    ippDelete(response);
    return out;
}

// Sends the IPP header, then the document, then reads the answer, each step only if the one before
// left the status at CONTINUE. The budget spans all three.
submission submit(const std::string& queue, const std::string& title, const char* format,
                  const std::vector<uint8_t>& document, const job_options& options, int budget_ms) {
    submission out;
    connection c(budget_ms);
    if (!c.http()) {
        out.problem = c.problem();
        return out;
    }
    ipp_t* request = ippNewRequest(IPP_OP_PRINT_JOB);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, printer_uri(queue).c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, title.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr, format);
    // Job attributes have to follow the operation group, so the options are added last.
    for (const auto& [name, value] : options)
        ippAddString(request, IPP_TAG_JOB, IPP_TAG_KEYWORD, name.c_str(), nullptr, value.c_str());
    const std::string resource = "/printers/" + queue;
    // The announced length covers header and document together: a 300-byte request with a
    // 20000-byte document gives 20300.
    http_status_t status = cupsSendRequest(c.arm(), request, resource.c_str(), ippLength(request) + document.size());
    if (status == HTTP_STATUS_CONTINUE && !document.empty())
        status = cupsWriteRequestData(c.arm(), reinterpret_cast<const char*>(document.data()), document.size());
    ipp_t* response = nullptr;
    if (status == HTTP_STATUS_CONTINUE) response = cupsGetResponse(c.arm(), resource.c_str());
    // Unlike cupsDoRequest, cupsSendRequest leaves the request with the caller, so it is freed
    // here on success and failure alike.
    ippDelete(request);
    if (!response || ippGetStatusCode(response) > IPP_STATUS_OK_EVENTS_COMPLETE) {
        // Lateness is tested first, because a wait cut off by the deadline also leaves no response
        // and would otherwise read as a broken connection.
        out.problem = !c.in_time() ? "the CUPS server at " + server_name() + " did not answer in time"
                      : response
                          ? last_error()
                          : std::string("the CUPS server at ") + server_name() + " broke off (" + last_error() + ")";
        ippDelete(response);
        return out;
    }
    // hand_over takes job number 0 as a refusal and prints problem, so that must not stay empty.
    out.job_id = number_of(response, "job-id");
    if (out.job_id <= 0) out.problem = "the CUPS server gave no job number";
    ippDelete(response);
    return out;
}

// answered is set only after a response without an error status; until then settled() keeps the
// job on its list and asks again.
job_state query_job(int job_id, int budget_ms) {
    job_state out;
    connection c(budget_ms);
    if (!c.http()) {
        out.problem = c.problem();
        return out;
    }
    static const char* const wanted[] = {"job-state", "job-state-reasons", "job-name", "job-printer-state-message",
                                         "job-state-message"};
    ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0, "/jobs/%d", job_id);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                  int(sizeof wanted / sizeof wanted[0]), nullptr, wanted);
    ipp_t* response = c.request(request, "/");
    if (!response) {
        out.problem = c.problem();
        return out;
    }
    out.answered = true;
    out.state = number_of(response, "job-state");
    out.name = text_of(response, "job-name");
    // Joined into one string, since settled() shows the reasons only when there is no message.
    for (const std::string& reason : texts_of(response, "job-state-reasons"))
        out.reasons += (out.reasons.empty() ? "" : ",") + reason;
    // The printer's message is preferred, and the job's own is the fallback.
    out.message = text_of(response, "job-printer-state-message");
    if (out.message.empty()) out.message = text_of(response, "job-state-message");
    ippDelete(response);
    return out;
}

// IPP reasons may carry a severity suffix. "media-empty" and "media-empty-error" match, while
// "media-empty-warning" does not, so a mere warning leaves the station printing.
bool reason_stops(const std::string& reason, const std::string& base) {
    return reason == base || reason == base + "-error";
}

uint8_t bios_status(const queue_state& queue) {
    // This comes first because the other fields hold nothing from the server unless the queue was
    // found.
    if (!queue.answered || !queue.found) return PRINTER_IO_ERROR;
    // Tested before the stopped state, as a queue out of paper may be stopped too and would then
    // lose its paper-out bit.
    for (const std::string& reason : queue.reasons)
        if (reason_stops(reason, "media-empty") || reason_stops(reason, "media-needed"))
            return PRINTER_PAPER_OUT | PRINTER_IO_ERROR;
    bool offline = false;
    // A prefix test, so "offline-report" counts as well, whatever its severity.
    for (const std::string& reason : queue.reasons) offline = offline || reason.rfind("offline", 0) == 0;
    if (queue.state == QUEUE_STOPPED || !queue.accepting || offline) return PRINTER_IO_ERROR;
    // A queue busy printing is ready too, since CUPS takes further jobs meanwhile.
    return PRINTER_READY;
}

// On false, width and height are left untouched, so hand_over and describe keep the A4 size they
// started with. The pwg_media_t belongs to libcups and must not be freed.
bool media_size_points(const std::string& pwg_name, double& width, double& height) {
    pwg_media_t* media = pwgMediaForPWG(pwg_name.c_str());
    if (!media || media->width <= 0 || media->length <= 0) return false;
    // PWG sizes are in hundredths of a millimetre.
    width = media->width * 72.0 / 2540.0;
    // A4 is 21000 by 29700 in these units, which gives about 595.3 by 841.9 points.
    height = media->length * 72.0 / 2540.0;
    return true;
}

}  // namespace pc::cups
