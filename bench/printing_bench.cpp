// Printing: one whole chart printout to a printer that is always ready (the program's
// share: status reads, header, 33 bands of 331 columns from get_pixel), drawing a
// printout's stream as a page, and quarlen-print's time and memory for 1 and 100 pages.
#include "display/surface.h"
#include "pc/platform.h"
#include "pc/sim/escp_renderer.h"
#include "printing/chart_printout.h"
#include "shell/app_state.h"

#include "support/headless_pc.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct collecting_printer final : pc::printer_device {
    std::vector<uint8_t>* out;
    explicit collecting_printer(std::vector<uint8_t>* o) : out(o) {}
    uint8_t init() override { return 0x90; }
    uint8_t status() override { return 0x90; }
    uint8_t print(uint8_t byte) override {
        out->push_back(byte);
        return 0x90;
    }
};

// A headless station with a sine trace across the chart window.
void start(std::vector<uint8_t>* sink) {
    test::start_headless();
    app_state.multiplier = 1.0;
    set_fill(SOLID_FILL, LIGHTGRAY);
    fill_bar(265, 90, 595, 353);
    for (int x = 266; x <= 592; ++x) put_pixel(x, 349 - int(127 + 120 * std::sin(x / 15.0)), BLACK);
    pc::set_printer(std::make_unique<collecting_printer>(sink));
}

void BM_ChartPrintout(benchmark::State& state) {
    std::vector<uint8_t> sink;
    sink.reserve(1 << 16);
    start(&sink);
    app_state.print_quality = int16_t(state.range(0));
    for (auto _ : state) {
        sink.clear();
        print_chart();
        benchmark::DoNotOptimize(sink.data());
    }
    state.counters["bytes"] = double(sink.size());
    pc::unbind();
}
BENCHMARK(BM_ChartPrintout)->Arg(PRINT_DRAFT)->Arg(PRINT_NLQ)->Unit(benchmark::kMillisecond);

void BM_RenderPrintoutPage(benchmark::State& state) {
    std::vector<uint8_t> stream;
    start(&stream);
    app_state.print_quality = PRINT_NLQ;
    print_chart();
    pc::unbind();
    for (auto _ : state) {
        pc::escp::result page = pc::escp::render(stream.data(), stream.size());
        benchmark::DoNotOptimize(page.pages.data());
    }
}
BENCHMARK(BM_RenderPrintoutPage)->Unit(benchmark::kMillisecond);

// The png printer's pause at the form feed: the page drawn and written as a PNG.
void BM_WritePrintoutPng(benchmark::State& state) {
    std::vector<uint8_t> stream;
    start(&stream);
    app_state.print_quality = PRINT_DRAFT;
    print_chart();
    pc::unbind();
    pc::escp::result page = pc::escp::render(stream.data(), stream.size());
    for (auto _ : state) benchmark::DoNotOptimize(pc::escp::write_page_png("/dev/null", page.pages[0]));
}
BENCHMARK(BM_WritePrintoutPng)->Unit(benchmark::kMillisecond);

// quarlen-print on a stream of N draft chart printouts, one a page: its time and its
// peak resident memory as GNU time reports it (a child forked from this process would
// count this process's memory too). One page image is 5.3 MiB; drawn whole, 100 pages
// would hold 530 MiB.
void BM_QuarlenPrintPages(benchmark::State& state) {
    const char* const gnu_time = "/usr/bin/time";
    if (access(gnu_time, X_OK) != 0) {
        state.SkipWithError("no /usr/bin/time (Debian package time)");
        return;
    }
    std::vector<uint8_t> one;
    start(&one);
    app_state.print_quality = PRINT_DRAFT;
    print_chart();
    pc::unbind();
    test::temp_dir dir;
    std::string stream;
    for (int i = 0; i < state.range(0); ++i) stream.append(one.begin(), one.end());
    test::write_file(dir.file("in.prn"), stream);
    std::string tool = QUARLEN_BINARY;
    tool = tool.substr(0, tool.rfind('/') + 1) + "quarlen-print";
    double peak_mib = 0;
    for (auto _ : state) {
        test::run_result r = test::run_binary(gnu_time, dir.path, {"-f", "%M", tool, "in.prn", "-o", "page.png"});
        if (r.status != 0) {
            state.SkipWithError(("quarlen-print failed: " + r.err).c_str());
            break;
        }
        peak_mib = std::max(peak_mib, std::atof(r.err.c_str()) / 1024.0);
    }
    state.counters["peak_rss_MiB"] = peak_mib;
    state.counters["stream_KiB"] = double(stream.size()) / 1024.0;
}
BENCHMARK(BM_QuarlenPrintPages)->Arg(1)->Arg(100)->Unit(benchmark::kMillisecond);

}  // namespace
