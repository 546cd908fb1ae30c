// The programs' runs without a window on an emulated bench, as CI and a
// technician start them: `boardsim serve` answers as the bench's source and
// meter on loopback, `trimin --auto` and `trimout --auto` calibrate the board,
// each a real process on a private set of folders.

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "emulator/Emulator.h"
#include "records/RecordFile.h"
#include "tests/emulator/TempFolder.h"
#include "tests/trimin/CalibrationArithmetic.h"
#include "tests/trimout/DacTableArithmetic.h"

namespace kelm {
namespace {

using testing::HasSubstr;
using testing::Not;
using namespace std::chrono_literals;

// How long a child may take before the test gives up on it: a guard against
// a hang, far above what a run takes.
constexpr auto kSafetyLimit = 180s;

// A program started with its output (standard output and error) in a pipe.
class Program {
 public:
  Program(const std::string& path, const std::vector<std::string>& args, const std::vector<std::string>& env) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      dup2(out[1], 2);
      std::vector<char*> argv{const_cast<char*>(path.c_str())};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      std::vector<char*> envp;
      for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
      envp.push_back(nullptr);
      execve(path.c_str(), argv.data(), envp.data());
      _exit(127);
    }
    close(out[1]);
    out_ = out[0];
  }
  ~Program() {
    if (pid_ > 0 && !status_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // Reads until the output holds `text` or ends; false if it never came.
  bool ReadUntil(const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + kSafetyLimit;
    while (output_.find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline || !ReadSome()) return false;
    }
    return true;
  }
  // The exit code once the program ended (-1 if it did not by the safety
  // limit, then it is killed; 128 + N for a signal N).
  int Wait() {
    const auto deadline = std::chrono::steady_clock::now() + kSafetyLimit;
    bool open = true;
    while (open && std::chrono::steady_clock::now() < deadline) open = ReadSome();
    // The output ends as the program does; one that outlives the limit is killed.
    if (open) kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    status_ = open ? -1 : WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return *status_;
  }
  void Signal(int signal) { kill(pid_, signal); }
  const std::string& Output() const { return output_; }

 private:
  // False at the end of the output.
  bool ReadSome() {
    pollfd p{out_, POLLIN, 0};
    if (poll(&p, 1, 100) == 0) return true;
    char chunk[4096];
    const ssize_t n = read(out_, chunk, sizeof chunk);
    if (n <= 0) return false;
    output_.append(chunk, static_cast<std::size_t>(n));
    return true;
  }

  pid_t pid_ = -1;
  int out_ = -1;
  std::string output_;
  std::optional<int> status_;
};

// The bench as `boardsim serve` offers it: its three ports.
struct Bench {
  std::unique_ptr<Program> server;
  int source = 0, dac0 = 0, dac1 = 0;
  static std::string Socket(int port) { return "TCPIP::127.0.0.1::" + std::to_string(port) + "::SOCKET"; }
};

// A 16-bit -V board with offset and gain errors on every input range and
// both outputs, no noise, and a calibration area of zeros: then the
// as-found block of each point (with the stored constants in force) reads
// what the calibration's own block reads, and the record's points are the
// ones the save computed from.
emu::BoardDescription BoardWithErrors() {
  emu::BoardDescription d = test::WithErrors(test::k7303V);
  d.adcNoiseCodes = 0;
  // Within the slider's reach: a unipolar output reads low at zero (the
  // slider cannot go below it), a low full scale is a few tens of codes.
  d.dacOffsetCodes = {{{9.0, -6.0}, {-7.0, -5.0}}};
  d.dacGainError = {{{0.002, 0.0015}, {-0.0008, -0.001}}};
  d.meterNoiseVolts = 0;
  return d;
}

class AutoRunTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(work.Path().empty());
    const std::string& w = work.Path();
    env = {"XDG_CONFIG_HOME=" + w + "/config", "XDG_DATA_HOME=" + w + "/data", "XDG_STATE_HOME=" + w + "/state",
           "XDG_RUNTIME_DIR=" + w + "/run", "ZOV73ER_EMULATOR_DIR=" + w + "/boards",
           "ZOV73ER_DIAGNOSTICS_DIR=" + w + "/diagnostics", "HOME=" + w, "USER=technician",
           "PATH=/usr/bin:/bin", "LANG=C.UTF-8"};
    // A sanitizer build's programs keep the suite's options (suppressions).
    for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"})
      if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
    for (const char* dir : {"/config/KELM", "/data", "/state", "/boards", "/diagnostics"})
      std::filesystem::create_directories(w + dir);
    std::filesystem::create_directories(w + "/run");
    chmod((w + "/run").c_str(), 0700);
    // The meter settles at once and reads once; a silent instrument is
    // given up after half a second.
    std::ofstream(w + "/config/KELM/zov73er-bench.ini")
        << "[Source]\nTimeoutMs=500\n[Meter]\nSettleMs=0\nReadings=1\nTimeoutMs=500\n"
        << "RouteDac0=ROUT:CLOS (@0)\nRouteDac1=ROUT:CLOS (@1)\n";

    Program create(BOARDSIM_PATH, {"create", "0", "7303", "-V", "--time-scale", "0"}, env);
    ASSERT_EQ(create.Wait(), 0) << create.Output();
    boards = emu::Emulator::InFolder(w + "/boards");
    ASSERT_TRUE(boards->CreateBoard(0, BoardWithErrors()));
    ASSERT_TRUE(boards->SetEeprom(0, emu::CalibrationWords{}));
    ASSERT_TRUE(boards->SetRam(0, emu::CalibrationWords{}));
  }

  Bench Serve(const std::vector<std::string>& failure = {}) {
    Bench bench;
    std::vector<std::string> args{"serve", "0", "--source-port", "0", "--dac0-port", "0", "--dac1-port", "0"};
    args.insert(args.end(), failure.begin(), failure.end());
    bench.server = std::make_unique<Program>(BOARDSIM_PATH, args, env);
    if (!bench.server->ReadUntil("dac1 ")) return bench;
    bench.server->ReadUntil("\n");
    std::istringstream lines(bench.server->Output());
    std::map<std::string, int> ports;
    std::string role, host;
    for (int port; lines >> role >> host >> port;) ports[role] = port;
    bench.source = ports["source"];
    bench.dac0 = ports["dac0"];
    bench.dac1 = ports["dac1"];
    return bench;
  }

  std::unique_ptr<Program> Start(const char* program, const std::vector<std::string>& args) {
    return std::make_unique<Program>(program, args, env);
  }

  std::vector<records::CalibrationRecord> Records(const std::string& program) {
    std::vector<records::CalibrationRecord> found;
    const records::RecordLog log =
        records::ReadRecords(records::RecordFilePath(work.Path() + "/data/KELM/zov73er/records", 0));
    for (const records::CalibrationRecord& r : records::LatestOfEachRun(log.records))
      if (r.program == program) found.push_back(r);
    return found;
  }

  emu::test::TempFolder work;
  std::vector<std::string> env;
  std::unique_ptr<emu::Emulator> boards;
};

// The recorded point the constants of the range were computed from; none
// for a point the range has not.
const records::AdjustmentPoint* AdjustedAt(const records::RangeResult& range, const std::string& label) {
  for (const records::AdjustmentPoint& p : range.adjustment)
    if (p.label == label) return &p;
  return nullptr;
}

// What the input calibration of the recorded ranges leaves in EEPROM,
// worked out from the points each record says its save used: the gain-1
// table of each range and the gain offset of every other gain.
test::Words ExpectedAfterTrimin(test::Words words, const std::vector<records::CalibrationRecord>& runs) {
  std::vector<const records::RangeResult*> ranges;
  for (const records::CalibrationRecord& r : runs)
    for (const records::RangeResult& range : r.ranges) ranges.push_back(&range);
  // Gain 1 first: it is the table the other gains' offsets sit on.
  std::stable_sort(ranges.begin(), ranges.end(), [](auto a, auto b) { return (a->gain == 1) > (b->gain == 1); });
  for (const records::RangeResult* range : ranges) {
    auto e = [&](const char* label) {
      const records::AdjustmentPoint* p = AdjustedAt(*range, label);
      return p != nullptr ? p->offsetCodes : 0;
    };
    auto c = [&](const char* label) {
      const records::AdjustmentPoint* p = AdjustedAt(*range, label);
      return p != nullptr ? p->code : 0;
    };
    EXPECT_EQ(range->adjustment.size(), range->unipolar ? 2u : 3u) << "gain " << range->gain;
    const test::Points points{e("negative"), c("negative"), e("zero"), e("positive"), c("positive")};
    if (range->gain == 1)
      words = test::WithTable(words, test::TableEntries(points, true, range->unipolar), true, range->unipolar);
    else
      words[test::kOffsetWord + 4 * range->unipolar + test::GainIndexOf(range->gain)] =
          static_cast<std::uint32_t>(test::GainOffset(points, range->unipolar));
  }
  return words;
}

// What the output calibration leaves: each DAC's table of the range from
// the slider offsets its record says the save used, each driving its
// point's code.
test::Words ExpectedAfterTrimout(test::Words words, const std::vector<records::CalibrationRecord>& runs) {
  for (const records::CalibrationRecord& r : runs)
    for (const records::RangeResult& range : r.ranges) {
      EXPECT_EQ(range.adjustment.size(), range.unipolar ? 2u : 3u) << range.channel;
      auto offset = [&](const char* label) {
        const records::AdjustmentPoint* p = AdjustedAt(range, label);
        return p != nullptr ? p->offsetCodes : 0;
      };
      const int dac = range.channel == "DAC1" ? 1 : 0;
      words = test::WithDacTable(words, dac, range.unipolar,
                                 test::ExpectedEntries(offset("negative"), offset("zero"), offset("positive"),
                                                       range.unipolar));
    }
  return words;
}

void ExpectEveryAsLeftPointPasses(const std::vector<records::CalibrationRecord>& runs) {
  for (const records::CalibrationRecord& r : runs) {
    EXPECT_TRUE(r.saved) << r.run;
    for (const records::RangeResult& range : r.ranges) {
      EXPECT_FALSE(range.asLeft.empty()) << range.channel << " range " << range.unipolar << " gain " << range.gain;
      for (const records::PointResult& p : range.asLeft)
        EXPECT_TRUE(p.pass) << range.channel << " range " << range.unipolar << " gain " << range.gain << " "
                            << p.label << ": " << p.errorCodes << " codes off";
    }
  }
}

bool NonEmptyFile(const std::string& path) {
  std::error_code ec;
  return std::filesystem::file_size(path, ec) > 0 && !ec;
}

// The whole board, headless: every input range and gain, then both outputs
// in both ranges (the meter routed to each DAC by the settings' route
// commands). The EEPROM holds what the recorded points give, RAM its working
// form, every as-left point passes, the records and reports exist, the
// source's output is off.
TEST_F(AutoRunTest, CalibratesAWholeBoardWithoutAWindow) {
  Bench bench = Serve();
  ASSERT_GT(bench.source, 0) << bench.server->Output();
  const std::string report = work.Path() + "/reports/board0.pdf";
  std::filesystem::create_directories(work.Path() + "/reports");

  auto trimin = Start(TRIMIN_PATH, {"--auto", "--board", "0", "--source", Bench::Socket(bench.source), "--report",
                                    report});
  ASSERT_EQ(trimin->Wait(), 0) << trimin->Output();
  EXPECT_THAT(trimin->Output(), HasSubstr("[1/"));
  const std::vector<records::CalibrationRecord> inputs = Records("Trimin");
  int ranges = 0;
  for (const records::CalibrationRecord& r : inputs) ranges += static_cast<int>(r.ranges.size());
  EXPECT_EQ(ranges, 8) << "both ranges at gains 1, 2, 4 and 8";
  ExpectEveryAsLeftPointPasses(inputs);
  const test::Words afterTrimin = ExpectedAfterTrimin(test::Words{}, inputs);
  EXPECT_EQ(boards->Eeprom(0), afterTrimin);
  EXPECT_EQ(boards->Ram(0), test::WorkingFormOf(afterTrimin));
  EXPECT_TRUE(NonEmptyFile(report));
  EXPECT_TRUE(NonEmptyFile(work.Path() + "/reports/board0.html"));
  EXPECT_EQ(boards->SourceVolts(0), 0.0) << "the source's output is off";

  const std::string outputsReport = work.Path() + "/reports/board0-outputs.pdf";
  auto trimout = Start(TRIMOUT_PATH, {"--auto", "--board", "0", "--meter", Bench::Socket(bench.dac0), "--report",
                                      outputsReport});
  ASSERT_EQ(trimout->Wait(), 0) << trimout->Output();
  const std::vector<records::CalibrationRecord> outputs = Records("Trimout");
  std::vector<std::string> calibrated;
  for (const records::CalibrationRecord& r : outputs)
    for (const records::RangeResult& range : r.ranges)
      calibrated.push_back(range.channel + "/" + std::to_string(range.unipolar));
  std::sort(calibrated.begin(), calibrated.end());
  EXPECT_EQ(calibrated, (std::vector<std::string>{"DAC0/0", "DAC0/1", "DAC1/0", "DAC1/1"}));
  ExpectEveryAsLeftPointPasses(outputs);
  // The output calibration leaves the inputs' halves as they were.
  const test::Words stored = boards->Eeprom(0);
  EXPECT_EQ(stored, ExpectedAfterTrimout(afterTrimin, outputs));
  EXPECT_EQ(boards->Ram(0), test::WorkingFormOf(stored));
  EXPECT_TRUE(NonEmptyFile(outputsReport));
  EXPECT_TRUE(NonEmptyFile(work.Path() + "/reports/board0-outputs.html"));
}

// An instrument that stops answering mid-run, the input program's source or
// the output program's meter: the run ends with exit code 3 once its
// request timed out, the board put back. A source that went silent cannot
// be switched off: the run says its output may still be on. One whose
// replies are lost but which still hears its commands is switched off.
TEST_F(AutoRunTest, AnInstrumentThatStopsAnsweringEndsTheRunWithTheBoardPutBack) {
  const struct {
    const char* program;
    std::string option;
    const char* role;
    const char* more;
  } cases[] = {{TRIMIN_PATH, "--source", "source", "output may still be on"},
               {TRIMOUT_PATH, "--meter", "meter", "no answer within 500 ms"}};
  for (const auto& c : cases) {
    Bench bench = Serve({"--stop-after", "40"});
    ASSERT_GT(bench.source, 0) << bench.server->Output();
    const std::string resource = Bench::Socket(c.option == "--source" ? bench.source : bench.dac0);
    auto run = Start(c.program, {"--auto", "--board", "0", c.option, resource});
    EXPECT_EQ(run->Wait(), 3) << run->Output();
    EXPECT_THAT(run->Output(), HasSubstr(std::string(c.role) + " at " + resource)) << c.program;
    EXPECT_THAT(run->Output(), HasSubstr(c.more)) << c.program;
    EXPECT_EQ(boards->Ram(0), test::WorkingFormOf(boards->Eeprom(0))) << run->Output();
  }

  Bench bench = Serve({"--mute-after", "40"});
  ASSERT_GT(bench.source, 0) << bench.server->Output();
  auto run = Start(TRIMIN_PATH, {"--auto", "--board", "0", "--source", Bench::Socket(bench.source)});
  EXPECT_EQ(run->Wait(), 3) << run->Output();
  EXPECT_THAT(run->Output(), HasSubstr("no answer within"));
  EXPECT_EQ(boards->SourceVolts(0), 0.0) << run->Output();
  EXPECT_EQ(boards->Ram(0), test::WorkingFormOf(boards->Eeprom(0))) << run->Output();
}

// An instrument that answers garbage, the input program's source or the
// output program's meter: the error names the instrument and the command
// it answered, and the board is put back.
TEST_F(AutoRunTest, AGarbageReplyNamesTheInstrumentAndTheCommand) {
  Bench bench = Serve({"--garbage-after", "12"});
  ASSERT_GT(bench.source, 0) << bench.server->Output();
  const struct {
    const char* program;
    std::string role, resource;
  } cases[] = {{TRIMIN_PATH, "--source", Bench::Socket(bench.source)},
               {TRIMOUT_PATH, "--meter", Bench::Socket(bench.dac0)}};
  for (const auto& c : cases) {
    auto run = Start(c.program, {"--auto", "--board", "0", c.role, c.resource});
    EXPECT_EQ(run->Wait(), 3) << run->Output();
    EXPECT_THAT(run->Output(), HasSubstr(c.role.substr(2) + " at " + c.resource + ", command \"")) << c.program;
    EXPECT_EQ(boards->Ram(0), test::WorkingFormOf(boards->Eeprom(0))) << run->Output();
  }
}

// Ctrl+C in the terminal: the run stops as its Stop button does, the board
// is put back and the source's output goes off.
TEST_F(AutoRunTest, ASignalStopsTheRunCleanly) {
  // The meter's settle time is the source's too: a run slow enough to be
  // caught in the middle.
  std::ofstream(work.Path() + "/config/KELM/zov73er-bench.ini") << "[Meter]\nSettleMs=300\n";
  Bench bench = Serve();
  auto trimin = Start(TRIMIN_PATH, {"--auto", "--board", "0", "--source", Bench::Socket(bench.source)});
  ASSERT_TRUE(trimin->ReadUntil("[2/")) << trimin->Output();
  trimin->Signal(SIGINT);
  EXPECT_EQ(trimin->Wait(), 3) << trimin->Output();
  EXPECT_THAT(trimin->Output(), HasSubstr("stopping"));
  EXPECT_EQ(boards->SourceVolts(0), 0.0);
  EXPECT_EQ(boards->Ram(0), test::WorkingFormOf(boards->Eeprom(0)));
}

// Usage errors say which argument and end with exit code 2 before any
// window system or board is touched.
TEST_F(AutoRunTest, UsageErrorsExitWithTwo) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--auto"}, {"--auto", "--board", "0", "--dacs", "1"}, {"--board", "0"}}) {
    auto trimin = Start(TRIMIN_PATH, args);
    EXPECT_EQ(trimin->Wait(), 2) << trimin->Output();
    EXPECT_THAT(trimin->Output(), HasSubstr("Usage: trimin --auto --board N"));
  }
}

// Bench settings that cannot be used end either program's run with exit
// code 2 before the board or an instrument is touched, the message on
// standard error naming the key.
TEST_F(AutoRunTest, UnusableBenchSettingsExitWithTwoNamingTheKey) {
  const struct {
    const char* program;
    const char* settings;
    const char* why;
  } cases[] = {{TRIMIN_PATH, "[Tolerances]\nInput16Bit=99999999999\n", "[Tolerances] Input16Bit='99999999999'"},
               {TRIMOUT_PATH, "[Meter]\nSettleMs=2147483647\n", "[Meter] SettleMs='2147483647'"}};
  const test::Words stored = boards->Eeprom(0);
  for (const auto& c : cases) {
    std::ofstream(work.Path() + "/config/KELM/zov73er-bench.ini") << c.settings;
    auto run = Start(c.program, {"--auto", "--board", "0", "--source", Bench::Socket(1), "--meter", Bench::Socket(1)});
    EXPECT_EQ(run->Wait(), 2) << run->Output();
    EXPECT_THAT(run->Output(), HasSubstr(c.why)) << c.program;
    EXPECT_THAT(run->Output(), Not(HasSubstr("[1/"))) << c.program;
    EXPECT_EQ(boards->Eeprom(0), stored);
  }
}

// In its window the program says the same in a box and ends with exit code
// 2 once the box is closed (here by SIGTERM, as File > Exit would be), the
// wizard never made.
TEST_F(AutoRunTest, UnusableBenchSettingsAreABoxThatEndsTheWindowedProgram) {
  std::ofstream(work.Path() + "/config/KELM/zov73er-bench.ini") << "[Records]\nDueMonths=2147483647\n";
  const test::Words stored = boards->Eeprom(0);
  env.push_back("QT_QPA_PLATFORM=offscreen");
  for (const char* program : {TRIMIN_PATH, TRIMOUT_PATH}) {
    auto run = Start(program, {});
    ASSERT_TRUE(run->ReadUntil("DueMonths='2147483647' is not usable: a whole number from 1 to 120")) << run->Output();
    run->Signal(SIGTERM);
    EXPECT_EQ(run->Wait(), 2) << run->Output();
    // Neither the instance lock nor the shared record of a wizard.
    EXPECT_TRUE(std::filesystem::is_empty(work.Path() + "/run")) << "no wizard ran";
    EXPECT_EQ(boards->Ram(0), test::WorkingFormOf(stored));
  }
}

}  // namespace
}  // namespace kelm
