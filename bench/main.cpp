/*
 * Runs the registered benchmarks, or prints one pair of memory figures for a parent benchmark.
 */
#include <benchmark/benchmark.h>

#include <string_view>

#include "resident_figures.h"

int main(int argc, char** argv) {
    // Comes before Initialize, since BM_ResidentMemoryAfterOpen reruns this program and parses its
    // first output as two numbers.
    if (argc == 3 && argv[1] == varnolet::bench::ResidentFiguresOption) {
        return varnolet::bench::PrintResidentFigures(std::string_view(argv[2]) == "1");
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
