// What the record store costs where the programs ask it: Summary and the due
// date of a board with 10,000 records (at every start and board change), and
// appending one record made durable (every save and check). Each is measured
// against the JSON Lines file the programs kept before, read and appended
// the way they did, in the same run; the ratios are printed at the end.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>

#include "bench/BenchSupport.h"
#include "records/DueDate.h"
#include "records/RecordFile.h"
#include "records/SqliteRecordStore.h"
#include "tests/records/RecordSamples.h"

namespace kelm {
namespace {

using records::CalibrationRecord;

constexpr int kRecords = 10000;
constexpr int kDueMonths = 12;

bench::PrivateFolders& Folders() {
  static bench::PrivateFolders folders("kelm-record-bench");
  return folders;
}

// A calibration of one bipolar range with its three points as found and five
// as left, as Trimin leaves it, one hour after the one before.
CalibrationRecord Sample(int n) {
  CalibrationRecord r = records::test::FullRecord();
  r.run = "run-" + std::to_string(n);
  r.session = "session-" + std::to_string(n / 8);
  r.boardIndex = 0;
  r.time.unixSeconds += std::int64_t{n} * 3600;
  return r;
}

std::string JsonPath() { return records::RecordFilePath(Folders().Path("data"), 0); }

// Both made once, with the same 10,000 runs.
records::SqlRecordStore& Store() {
  static std::unique_ptr<records::SqlRecordStore> store = [] {
    std::string error;
    auto s = records::OpenSqliteRecords(Folders().Path("data") + "/records.sqlite", error);
    if (!s) {
      std::fprintf(stderr, "%s\n", error.c_str());
      std::abort();
    }
    std::vector<CalibrationRecord> runs;
    std::ofstream json(JsonPath());
    for (int n = 0; n < kRecords; ++n) {
      runs.push_back(Sample(n));
      json << records::ToJsonLine(runs.back()) << '\n';
    }
    if (!s->PutAll(runs, error)) std::abort();
    return s;
  }();
  return *store;
}

// Seconds per iteration of each benchmark, for the ratios.
std::map<std::string, double>& Measured() {
  static std::map<std::string, double> seconds;
  return seconds;
}

template <typename F>
void Measure(benchmark::State& state, const char* name, F&& once) {
  Store();
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    once();
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  Measured()[name] = total / double(state.iterations());
}

// What Summary and the past-due check ask: the latest passing run's date.
void SummaryFromStore(benchmark::State& state) {
  Measure(state, "summary/store", [] {
    const records::DueState due = records::DueStateOf(Store().LastPassing(0), kDueMonths);
    benchmark::DoNotOptimize(records::LocalDate(*due.due));
  });
}
void SummaryFromJsonLines(benchmark::State& state) {
  Measure(state, "summary/jsonl", [] {
    const records::RecordLog log = records::ReadRecords(JsonPath());
    const records::DueState due = records::DueStateOf(records::LatestOfEachRun(log.records), kDueMonths);
    benchmark::DoNotOptimize(records::LocalDate(*due.due));
  });
}

int appended = kRecords;

void AppendToStore(benchmark::State& state) {
  Measure(state, "append/store", [] {
    std::string error;
    if (!Store().Put(Sample(appended++), true, error)) std::abort();
  });
}
void AppendToJsonLines(benchmark::State& state) {
  Measure(state, "append/jsonl", [] {
    std::string error;
    if (!records::AppendRecord(JsonPath(), Sample(appended++), error)) std::abort();
  });
}

BENCHMARK(SummaryFromStore)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SummaryFromJsonLines)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(AppendToStore)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(200);
BENCHMARK(AppendToJsonLines)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(200);

}  // namespace
}  // namespace kelm

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  auto& m = kelm::Measured();
  const auto line = [&](const char* what, const char* store, const char* json, double budget) {
    if (!m.count(store) || !m.count(json)) return;
    std::printf("%s with %d records: store %.3f ms (budget %.0f ms), JSON Lines %.3f ms, store/JSON Lines %.3g\n", what,
                kelm::kRecords, m[store] * 1e3, budget, m[json] * 1e3, m[store] / m[json]);
  };
  line("Summary and due date", "summary/store", "summary/jsonl", 5);
  line("Append made durable", "append/store", "append/jsonl", 20);
  return 0;
}
