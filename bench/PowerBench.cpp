// x^n as the evaluator computes it, by n rounded products: the plain loop
// (one product per step, leaving early only at a fixed point) next to the same
// loop with AdvanceRepeatedProduct taking runs of identical steps at once.
//
//   ./PowerBench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
//
// Bases near 1 never reach a fixed point, so the plain loop runs all n steps
// (only n = 10^6 here; 2 * 10^9 takes seconds). The fast-forward runs both.
// The last bases, 1 - x around 2^-24 and 2^-20, are where runs are too short
// to help and both loops cost about one product per step.
#include "expr/RepeatedProduct.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdint>

namespace {

using zeroset::AdvanceRepeatedProduct;

bool Ordinary(double product, double accumulator) {
    return std::isfinite(product) && std::fabs(product) != std::fabs(accumulator);
}

double PlainPower(double x, std::uint32_t n) {
    double accumulator = 1.0;
    for (std::uint32_t remaining = n; remaining != 0; --remaining) {
        const double product = accumulator * x;
        if (!Ordinary(product, accumulator)) {
            return product;
        }
        accumulator = product;
    }
    return accumulator;
}

double FastPower(double x, std::uint32_t n) {
    double accumulator = 1.0;
    std::uint32_t remaining = n;
    while (remaining != 0) {
        AdvanceRepeatedProduct(accumulator, x, remaining);
        const double product = accumulator * x;
        --remaining;
        if (!Ordinary(product, accumulator)) {
            return product;
        }
        accumulator = product;
    }
    return accumulator;
}

void BM_PlainLoop(benchmark::State& state, double x, std::uint32_t n) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(PlainPower(x, n));
    }
}

void BM_FastForward(benchmark::State& state, double x, std::uint32_t n) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(FastPower(x, n));
    }
}

const double OneMinus2p53 = 1.0 - std::ldexp(1.0, -53);
const double OnePlus2p52 = 1.0 + std::ldexp(1.0, -52);
const double OneMinus2p50 = 1.0 - std::ldexp(1.0, -50);
const double OneMinus1em12 = 1.0 - 1e-12;
const double OnePlus1em13 = 1.0 + 1e-13;
const double OneMinus1em9 = 1.0 - 1e-9;
const double OneMinus2p33 = 1.0 - std::ldexp(1.0, -33);
const double OneMinus2p24 = 1.0 - std::ldexp(1.0, -24);
const double OnePlus2p20 = 1.0 + std::ldexp(1.0, -20);

constexpr std::uint32_t Million = 1000000;
constexpr std::uint32_t TwoBillion = 2000000000;

} // namespace

BENCHMARK_CAPTURE(BM_PlainLoop, one_minus_2p53_n1e6, OneMinus2p53, Million)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PlainLoop, one_plus_2p52_n1e6, OnePlus2p52, Million)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PlainLoop, one_minus_1em12_n1e6, OneMinus1em12, Million)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PlainLoop, one_minus_2p24_n1e6, OneMinus2p24, Million)
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_CAPTURE(BM_FastForward, one_minus_2p53_n1e6, OneMinus2p53, Million)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FastForward, one_plus_2p52_n1e6, OnePlus2p52, Million)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FastForward, one_minus_1em12_n1e6, OneMinus1em12, Million)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FastForward, one_minus_2p24_n1e6, OneMinus2p24, Million)
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_CAPTURE(BM_FastForward, one_minus_2p53_n2e9, OneMinus2p53, TwoBillion)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FastForward, one_plus_2p52_n2e9, OnePlus2p52, TwoBillion)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FastForward, one_minus_2p50_n2e9, OneMinus2p50, TwoBillion)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FastForward, one_minus_1em12_n2e9, OneMinus1em12, TwoBillion)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FastForward, one_plus_1em13_n2e9, OnePlus1em13, TwoBillion)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FastForward, one_minus_1em9_n2e9, OneMinus1em9, TwoBillion)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FastForward, one_minus_2p33_n2e9, OneMinus2p33, TwoBillion)
    ->Unit(benchmark::kMillisecond);
// The band where runs are short: one pass each is enough to see the bound.
BENCHMARK_CAPTURE(BM_FastForward, one_minus_2p24_n2e9, OneMinus2p24, TwoBillion)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_FastForward, one_plus_2p20_n2e9, OnePlus2p20, TwoBillion)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

BENCHMARK_MAIN();
