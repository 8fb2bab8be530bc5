// The station's pause at the end of a printout: from the moment the last byte (the form
// feed) goes to the printer until the print menu has put the main bar back, for the
// png printer (which draws and writes the page right there) and for the CUPS printer
// (which hands the printout to its worker) on a private cupsd. The counter
// to_printer_ms is the CUPS printer's whole way, from the last byte until the queue's
// printer has received the job; the station does not wait for it.
#include "display/surface.h"
#include "pc/platform.h"
#include "printing/chart_printout.h"
#include "shell/app_state.h"

#include "support/cupsd.h"
#include "support/headless_pc.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <stdexcept>

namespace {

using steady = std::chrono::steady_clock;

// Passes every byte on and notes when the last one went.
struct timed_printer final : pc::printer_device {
    std::unique_ptr<pc::printer_device> inner;
    steady::time_point last_byte;
    explicit timed_printer(std::unique_ptr<pc::printer_device> p) : inner(std::move(p)) {}
    uint8_t init() override { return inner->init(); }
    uint8_t status() override { return inner->status(); }
    uint8_t print(uint8_t byte) override {
        last_byte = steady::now();
        return inner->print(byte);
    }
    void shutdown() override { inner->shutdown(); }
};

// A headless station with a sine trace across the chart window and the printer given.
timed_printer* start(const std::string& binding) {
    test::start_headless();
    app_state.multiplier = 1.0;
    set_fill(SOLID_FILL, LIGHTGRAY);
    fill_bar(265, 90, 595, 353);
    for (int x = 266; x <= 592; ++x) put_pixel(x, 349 - int(127 + 120 * std::sin(x / 15.0)), BLACK);
    std::string error;
    auto printer = pc::make_printer(binding, error);
    if (!printer) throw std::runtime_error(error);
    auto timed = std::make_unique<timed_printer>(std::move(printer));
    timed_printer* t = timed.get();
    pc::set_printer(std::move(timed));
    return t;
}

// One printout from the print menu (F1 draft or F2 NLQ); the seconds from the last byte
// to the main bar.
double one_printout(timed_printer* printer, int quality_key) {
    test::set_key_codes({0, uint8_t(quality_key)});
    print_menu();
    return std::chrono::duration<double>(steady::now() - printer->last_byte).count();
}

void BM_LastByteToMainBarPng(benchmark::State& state) {
    test::temp_dir dir;
    timed_printer* printer = start("png:" + dir.path);
    for (auto _ : state) {
        state.SetIterationTime(one_printout(printer, int(state.range(0))));
        for (const auto& e : std::filesystem::directory_iterator(dir.path)) std::filesystem::remove(e.path());
    }
    pc::unbind();
}
// Both take a fixed number of printouts: the scheduler keeps every job, and thousands of
// them would slow it down.
constexpr int PRINTOUTS = 40;

BENCHMARK(BM_LastByteToMainBarPng)
    ->ArgName("F")
    ->Arg(59)
    ->Arg(60)
    ->Iterations(PRINTOUTS)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_LastByteToMainBarCups(benchmark::State& state) {
    test::private_cupsd cupsd;
    if (!cupsd.ready()) {
        state.SkipWithError(cupsd.problem().c_str());
        return;
    }
    test::print_listener queue_printer;
    std::string out;
    cupsd.command({"lpadmin", "-p", "bench", "-E", "-v", "socket://127.0.0.1:" + std::to_string(queue_printer.port())},
                  &out);
    test::cups_server_env env(cupsd.socket_path());
    test::sigpipe_ignored sigpipe;
    timed_printer* printer = start(state.range(1) ? "cups:bench,raw" : "cups:bench");
    size_t printed = 0;
    double to_printer = 0;
    for (auto _ : state) {
        state.SetIterationTime(one_printout(printer, int(state.range(0))));
        // The job goes out in the background; the next printout waits for it, untimed.
        ++printed;
        if (queue_printer.jobs(printed, 20000).size() < printed) {
            std::fprintf(stderr, "%s", cupsd.error_log().c_str());
            state.SkipWithError("the job did not arrive");
            break;
        }
        to_printer += std::chrono::duration<double>(steady::now() - printer->last_byte).count();
    }
    state.counters["to_printer_ms"] = printed ? 1000 * to_printer / double(printed) : 0;
    pc::unbind();
}
BENCHMARK(BM_LastByteToMainBarCups)
    ->ArgNames({"F", "raw"})
    ->Args({59, 0})
    ->Args({60, 0})
    ->Args({59, 1})
    ->Iterations(PRINTOUTS)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
