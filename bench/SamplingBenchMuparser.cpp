// muparser's per-node Eval over the sampling's nodes, for SamplingBench; built
// only when muparser is installed. x, y and z are muparser variables bound to
// doubles that the loop sets before every Eval.
#include "bench/SamplingBench.h"

#include <benchmark/benchmark.h>
#include <muParser.h>

namespace {

using namespace zeroset;
using namespace zeroset::bench;

void BM_Muparser(benchmark::State& state) {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    mu::Parser parser;
    try {
        parser.DefineVar("x", &x);
        parser.DefineVar("y", &y);
        parser.DefineVar("z", &z);
        parser.SetExpr(DefaultFormula);
        (void)parser.Eval(); // parses once, outside the timing
    } catch (const mu::Parser::exception_type& error) {
        state.SkipWithError(error.GetMsg().c_str());
        return;
    }
    TimeNodes(state, [&](double nodeX, double nodeY, double nodeZ) {
        x = nodeX;
        y = nodeY;
        z = nodeZ;
        return parser.Eval();
    });
}
BENCHMARK(BM_Muparser)->Unit(benchmark::kMillisecond);

} // namespace
