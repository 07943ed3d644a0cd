// Throughput of crc32_update against zlib's crc32 over the same 4 MiB, and the ratio of the two.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "z512/firmware/crc32.h"

namespace {

// A multiple of the 8192 bytes that crc32_update takes per four-stream round: 4194304 / 8192 = 512
// rounds, with nothing left for its tail loops.
constexpr uint32_t kBufferSize = 4u << 20;

// Filled on the first call and shared from then on. The fixed seed gives every run the same bytes.
const std::vector<uint8_t>& buffer() {
  static const std::vector<uint8_t> data = [] {
    std::vector<uint8_t> d(kBufferSize);
    std::mt19937 random(512);
    for (auto& b : d) b = static_cast<uint8_t>(random());
    return d;
  }();
  return data;
}

void BM_crc32_update(benchmark::State& state) {
  const auto& data = buffer();
  // DoNotOptimize uses the result, without which the compiler could drop the call being timed.
  for (auto _ : state) benchmark::DoNotOptimize(crc32_update(0, data.data(), kBufferSize));
  // The product needs 64 bits: 1024 iterations already make 2^32 bytes. This total becomes the
  // bytes_per_second counter that ThroughputReporter picks up.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBufferSize);
}
BENCHMARK(BM_crc32_update);

void BM_zlib_crc32(benchmark::State& state) {
  const auto& data = buffer();
  for (auto _ : state) benchmark::DoNotOptimize(crc32(0, data.data(), kBufferSize));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBufferSize);
}
BENCHMARK(BM_zlib_crc32);

// Keeps each benchmark's throughput, so that the ratio can follow the table.
class ThroughputReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      const auto counter = run.counters.find("bytes_per_second");
      // With repetitions the library also reports aggregates such as the mean. Those are skipped,
      // and a later repetition overwrites an earlier one under the same name.
      if (counter != run.counters.end() && run.run_type == Run::RT_Iteration) {
        bytes_per_second[run.benchmark_name()] = counter->second.value;
      }
    }
    // The base class still prints the usual table.
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> bytes_per_second;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // A speed comparison means nothing if the results differ, so this comes first. It also fills the
  // buffer before any timing.
  if (crc32_update(0, buffer().data(), kBufferSize) != crc32(0, buffer().data(), kBufferSize)) {
    std::fprintf(stderr, "crc32_update and zlib disagree\n");
    return 1;
  }
  ThroughputReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const auto ours = reporter.bytes_per_second.find("BM_crc32_update");
  const auto zlib = reporter.bytes_per_second.find("BM_zlib_crc32");
  // A command-line filter can leave out either benchmark, and then no ratio is printed.
  if (ours != reporter.bytes_per_second.end() && zlib != reporter.bytes_per_second.end() && zlib->second > 0) {
    std::printf("crc32_update %.0f MB/s, zlib crc32 %.0f MB/s, ratio %.2f (goal: at least 1.00)\n", ours->second / 1e6,
                zlib->second / 1e6, ours->second / zlib->second);
  }
  return 0;
}
