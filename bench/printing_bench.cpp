// Printing: one whole chart printout to a printer that is always ready (the program's
// share: status reads, header, 33 bands of 331 columns from get_pixel), and drawing a
// printout's stream as a page.
#include "display/surface.h"
#include "pc/platform.h"
#include "pc/sim/escp_renderer.h"
#include "printing/chart_printout.h"
#include "shell/app_state.h"

#include "support/headless_pc.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <stdexcept>
#include <string>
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

}  // namespace
