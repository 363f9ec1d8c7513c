// LZSS encoder speed: the indexed encoder against the exhaustive one, on the
// kinds of data the game compresses and on the extremes. After the runs a
// table gives reference time / fast time per input (CPU time of the fastest
// repetition, which other load on the machine disturbs least) and whether both
// encoders produced the same bytes.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "compression/LZSSFlag.h"
#include "tests/support/SampleData.h"

namespace {

struct Input {
    std::string name;
    std::vector<uint8_t> data;
    std::vector<uint8_t> fastOut;
    std::vector<uint8_t> referenceOut;
};

std::vector<Input>& Inputs()
{
    using namespace vu2::test;
    static std::vector<Input> inputs = [] {
        std::vector<Input> v;
        v.push_back({"picture16", PictureLike16(320, 240, 1), {}, {}}); // 153600 bytes
        v.push_back({"texture8", TextureLike8(256, 256, 1), {}, {}}); // 66048 bytes
        v.push_back({"random", RandomBytes(65536, 1), {}, {}});
        v.push_back({"zeros", std::vector<uint8_t>(65536, 0), {}, {}});
        v.push_back({"text", TextLike(65536, 1), {}, {}});
        v.push_back({"small-text", TextLike(200, 2), {}, {}});
        return v;
    }();
    return inputs;
}

void Encode(benchmark::State& state, Input* in, bool fast)
{
    std::vector<uint8_t> out;
    for (auto _ : state) {
        out = fast ? vu2::LZSSEncode(in->data) : vu2::LZSSEncodeReference(in->data);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(in->data.size()));
    state.counters["packed%"] = 100.0 * static_cast<double>(out.size()) / static_cast<double>(in->data.size());
    (fast ? in->fastOut : in->referenceOut) = std::move(out);
}

void Decode(benchmark::State& state, Input* in)
{
    const std::vector<uint8_t> packed = vu2::LZSSEncode(in->data);
    for (auto _ : state) {
        std::vector<uint8_t> out = vu2::LZSSDecode(packed);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(in->data.size()));
}

std::string Name(const Input& in, const char* what)
{
    return "lzss/" + in.name + "/" + std::to_string(in.data.size()) + "/" + what;
}

// Keeps the console output and remembers the best time per iteration of
// each benchmark, over its repetitions.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred)
                continue;
            double seconds = 0;
            if (run.run_type == Run::RT_Iteration) {
                seconds = run.cpu_accumulated_time / static_cast<double>(run.iterations);
            } else if (run.aggregate_name == "min") {
                seconds = run.GetAdjustedCPUTime() * 1e-3; // the benchmarks report milliseconds
            } else {
                continue;
            }
            const std::string name = run.run_name.function_name;
            const auto it = m_seconds.find(name);
            if (it == m_seconds.end() || seconds < it->second)
                m_seconds[name] = seconds;
        }
    }

    void PrintRatios() const
    {
        std::printf(
            "\n%-12s %10s %14s %14s %10s  %s\n", "input", "bytes", "reference ms", "fast ms", "speed-up", "same bytes");
        for (const Input& in : Inputs()) {
            const auto fast = m_seconds.find(Name(in, "encode-fast"));
            const auto ref = m_seconds.find(Name(in, "encode-reference"));
            if (fast == m_seconds.end() || ref == m_seconds.end())
                continue;
            const char* same = in.fastOut == in.referenceOut ? "yes" : "NO";
            std::printf("%-12s %10zu %14.3f %14.3f %9.1fx  %s\n", in.name.c_str(), in.data.size(), ref->second * 1e3,
                fast->second * 1e3, ref->second / fast->second, same);
        }
    }

private:
    std::map<std::string, double> m_seconds;
};

} // namespace

double Min(const std::vector<double>& v)
{
    return *std::min_element(v.begin(), v.end());
}

int main(int argc, char** argv)
{
    // The fastest of a few repetitions, as other work on the machine only ever
    // makes a run slower.
    for (Input& in : Inputs()) {
        for (const bool fast : {true, false}) {
            benchmark::RegisterBenchmark(Name(in, fast ? "encode-fast" : "encode-reference").c_str(), Encode, &in, fast)
                ->Unit(benchmark::kMillisecond)
                ->Repetitions(3)
                ->ComputeStatistics("min", Min)
                ->DisplayAggregatesOnly(true);
        }
        benchmark::RegisterBenchmark(Name(in, "decode").c_str(), Decode, &in)->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
