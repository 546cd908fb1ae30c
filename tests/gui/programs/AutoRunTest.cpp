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
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "emulator/AnalogModel.h"
#include "emulator/Emulator.h"
#include "records/DueDate.h"
#include "records/SqliteRecordStore.h"
#include "tests/emulator/TempFolder.h"
#include "tests/trimin/CalibrationArithmetic.h"
#include "tests/trimout/DacTableArithmetic.h"

namespace kelm {
namespace {

using testing::AllOf;
using testing::HasSubstr;
using testing::Not;
using namespace std::chrono_literals;

// How long a child may take before the test gives up on it: a guard against
// a hang, far above what a run takes.
constexpr auto kSafetyLimit = 180s;

// A program started with its output (standard output and error) in a pipe;
// with `stdoutUnread` its standard output goes into a pipe that nobody reads
// (as `| head` leaves it once head has ended) and only its errors are kept;
// with `errorsTo` its standard error goes into that file instead.
class Program {
 public:
  Program(const std::string& path, const std::vector<std::string>& args, const std::vector<std::string>& env,
          bool stdoutUnread = false, const std::string& errorsTo = {}) {
    int out[2], unread[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(unread, O_CLOEXEC) != 0) return;
    close(unread[0]);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(stdoutUnread ? unread[1] : out[1], 1);
      const int errors = errorsTo.empty() ? out[1] : open(errorsTo.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(errors, 2);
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
    close(unread[1]);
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
    // The meter settles at once and reads once; an instrument is given up
    // after two seconds of silence, which a busy machine never makes the
    // served bench take.
    std::ofstream(w + "/config/KELM/zov73er-bench.ini")
        << "[Source]\nTimeoutMs=2000\n[Meter]\nSettleMs=0\nReadings=1\nTimeoutMs=2000\n"
        << "RouteDac0=ROUT:CLOS (@0)\nRouteDac1=ROUT:CLOS (@1)\n";

    ASSERT_NO_FATAL_FAILURE(CreateBoard());
    boards = emu::Emulator::InFolder(w + "/boards");
    ASSERT_TRUE(boards->CreateBoard(0, BoardWithErrors()));
    ASSERT_TRUE(boards->SetEeprom(0, emu::CalibrationWords{}));
    ASSERT_TRUE(boards->SetRam(0, emu::CalibrationWords{}));
  }

  // A fresh emulated 7303-V as board 0, as `boardsim create` makes it with
  // `options`, its blocks at once.
  void CreateBoard(const std::vector<std::string>& options = {}) {
    std::vector<std::string> create{"create", "0", "7303", "-V", "--time-scale", "0"};
    create.insert(create.end(), options.begin(), options.end());
    Program made(BOARDSIM_PATH, create, env);
    ASSERT_EQ(made.Wait(), 0) << made.Output();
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
    std::string error;
    const auto store = records::OpenSqliteRecords(work.Path() + "/data/KELM/zov73er/records.sqlite", error);
    EXPECT_TRUE(store) << error;
    if (!store) return found;
    for (const records::CalibrationRecord& r : store->Runs({0, std::nullopt, std::nullopt}))
      if (r.program == program) found.push_back(r);
    return found;
  }

  emu::test::TempFolder work;
  std::vector<std::string> env;
  std::unique_ptr<emu::Emulator> boards;
};

// Every run of one automatic session names it, and the instrument it used
// as the instrument identified itself.
void ExpectOneSessionWithItsInstrument(const std::vector<records::CalibrationRecord>& runs, const char* role) {
  ASSERT_FALSE(runs.empty());
  for (const records::CalibrationRecord& r : runs) {
    EXPECT_FALSE(r.session.empty());
    EXPECT_EQ(r.session, runs[0].session);
    ASSERT_EQ(r.instruments.size(), 1u) << r.run;
    const records::Instrument& i = r.instruments[0];
    EXPECT_EQ(i.role, role);
    EXPECT_THAT(i.resource, HasSubstr("TCPIP::127.0.0.1::"));
    EXPECT_FALSE(i.maker.empty());
    EXPECT_FALSE(i.model.empty());
    EXPECT_THAT(i.identity, HasSubstr(i.maker + "," + i.model));
  }
}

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
    // Records keep codes signed; the board returns a bipolar sample as its
    // 16-bit two's complement, which is what the save computed from.
    auto c = [&](const char* label) {
      const records::AdjustmentPoint* p = AdjustedAt(*range, label);
      if (p == nullptr) return 0;
      return range->unipolar ? p->code : static_cast<int>(static_cast<std::uint16_t>(p->code));
    };
    EXPECT_EQ(range->adjustment.size(), range->unipolar ? 2u : 3u) << "gain " << range->gain;
    if (!range->unipolar && AdjustedAt(*range, "negative") != nullptr) {
      EXPECT_LT(AdjustedAt(*range, "negative")->code, 0) << "gain " << range->gain;
    }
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

// "DAC0/1" for each output range the runs calibrated, sorted.
std::vector<std::string> CalibratedOutputs(const std::vector<records::CalibrationRecord>& runs) {
  std::vector<std::string> calibrated;
  for (const records::CalibrationRecord& r : runs)
    for (const records::RangeResult& range : r.ranges)
      calibrated.push_back(range.channel + "/" + std::to_string(range.unipolar));
  std::sort(calibrated.begin(), calibrated.end());
  return calibrated;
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
  std::ofstream(work.Path() + "/config/KELM/zov73er-bench.ini") << "[Certificate]\nPrefix=KL-\n";
  Bench bench = Serve();
  ASSERT_GT(bench.source, 0) << bench.server->Output();
  const std::string report = work.Path() + "/reports/board0.pdf";
  std::filesystem::create_directories(work.Path() + "/reports");

  auto trimin = Start(TRIMIN_PATH, {"--auto", "--board", "0", "--source", Bench::Socket(bench.source), "--report",
                                    report, "--operator", "A. Tech", "--asset", "LAB-0042", "--ambient", "23.1,45"});
  ASSERT_EQ(trimin->Wait(), 0) << trimin->Output();
  EXPECT_THAT(trimin->Output(), HasSubstr("[1/"));
  const std::vector<records::CalibrationRecord> inputs = Records("Trimin");
  for (const records::CalibrationRecord& r : inputs) {
    EXPECT_EQ(r.operatorName, "A. Tech") << r.run;
    EXPECT_EQ(r.assetId, "LAB-0042") << r.run;
    EXPECT_EQ(r.ambient, (records::Ambient{23.1, 45.0})) << r.run;
  }
  int ranges = 0;
  for (const records::CalibrationRecord& r : inputs) ranges += static_cast<int>(r.ranges.size());
  EXPECT_EQ(ranges, 8) << "both ranges at gains 1, 2, 4 and 8";
  ExpectEveryAsLeftPointPasses(inputs);
  ExpectOneSessionWithItsInstrument(inputs, "Source");
  const test::Words afterTrimin = ExpectedAfterTrimin(test::Words{}, inputs);
  EXPECT_EQ(boards->Eeprom(0), afterTrimin);
  EXPECT_EQ(boards->Ram(0), test::WorkingFormOf(afterTrimin));
  EXPECT_TRUE(NonEmptyFile(report));
  EXPECT_TRUE(NonEmptyFile(work.Path() + "/reports/board0.html"));
  // The session's ranges are one certificate, each due a year on.
  EXPECT_THAT(trimin->Output(), HasSubstr("\nCertificate number: KL-000001\n"));
  for (const records::CalibrationRecord& r : inputs) {
    EXPECT_EQ(r.certificateNumber, "KL-000001") << r.run;
    EXPECT_EQ(r.dueDate, records::LocalDate(records::AddMonths(r.time, 12))) << r.run;
  }
  EXPECT_EQ(boards->SourceVolts(0), 0.0) << "the source's output is off";

  // Without --asset the run takes the board's asset id the window keeps.
  std::ofstream(work.Path() + "/config/KELM/zov73er-bench.ini", std::ios::app) << "[Assets]\nBoard0=LAB-0043\n";
  const std::string outputsReport = work.Path() + "/reports/board0-outputs.pdf";
  auto trimout = Start(TRIMOUT_PATH, {"--auto", "--board", "0", "--meter", Bench::Socket(bench.dac0), "--report",
                                      outputsReport});
  ASSERT_EQ(trimout->Wait(), 0) << trimout->Output();
  const std::vector<records::CalibrationRecord> outputs = Records("Trimout");
  for (const records::CalibrationRecord& r : outputs) EXPECT_EQ(r.assetId, "LAB-0043") << r.run;
  EXPECT_EQ(CalibratedOutputs(outputs), (std::vector<std::string>{"DAC0/0", "DAC0/1", "DAC1/0", "DAC1/1"}));
  ExpectEveryAsLeftPointPasses(outputs);
  ExpectOneSessionWithItsInstrument(outputs, "Meter");
  EXPECT_NE(outputs[0].session, inputs[0].session);
  // The output calibration leaves the inputs' halves as they were.
  const test::Words stored = boards->Eeprom(0);
  EXPECT_EQ(stored, ExpectedAfterTrimout(afterTrimin, outputs));
  EXPECT_EQ(boards->Ram(0), test::WorkingFormOf(stored));
  EXPECT_TRUE(NonEmptyFile(outputsReport));
  EXPECT_TRUE(NonEmptyFile(work.Path() + "/reports/board0-outputs.html"));
  EXPECT_THAT(trimout->Output(), HasSubstr("\nCertificate number: KL-000002\n"));
  for (const records::CalibrationRecord& r : outputs) EXPECT_EQ(r.certificateNumber, "KL-000002") << r.run;

  // One backup before the inputs' first save and one before each output's,
  // in the default backup folder, each named for what it holds.
  std::vector<std::string> backups;
  for (const auto& entry : std::filesystem::directory_iterator(work.Path() + "/data/KELM/zov73er/backups")) {
    const std::string name = entry.path().filename().string();
    EXPECT_THAT(name, testing::MatchesRegex("board0-[a-z01-]+-[0-9]{8}-[0-9]{6}(-[0-9])?\\.cal"));
    backups.push_back(name.substr(0, name.find("-20")));
  }
  std::sort(backups.begin(), backups.end());
  EXPECT_EQ(backups, (std::vector<std::string>{"board0-inputs", "board0-outputs-dac0", "board0-outputs-dac0",
                                                "board0-outputs-dac1", "board0-outputs-dac1"}));
}

// The bench settings name the backup folder; a relative one is refused
// before anything is touched.
TEST_F(AutoRunTest, BackupsGoToTheBenchSettingsFolderAndARelativeOneIsRefused) {
  Bench bench = Serve();
  ASSERT_GT(bench.source, 0) << bench.server->Output();
  const std::vector<std::string> args{"--auto", "--board", "0", "--source", Bench::Socket(bench.source),
                                      "--ranges", "unipolar", "--gains", "1"};
  const std::string settings = work.Path() + "/config/KELM/zov73er-bench.ini";
  std::ofstream(settings, std::ios::app) << "[Backups]\nFolder=backups\n";
  auto refused = Start(TRIMIN_PATH, args);
  EXPECT_EQ(refused->Wait(), 2) << refused->Output();
  EXPECT_THAT(refused->Output(), HasSubstr("[Backups] Folder 'backups'"));
  EXPECT_EQ(boards->Eeprom(0), test::Words{});

  const std::string folder = work.Path() + "/bench-backups";
  std::ofstream(settings) << "[Meter]\nSettleMs=0\n[Backups]\nFolder=" << folder << "\n";
  auto trimin = Start(TRIMIN_PATH, args);
  ASSERT_EQ(trimin->Wait(), 0) << trimin->Output();
  std::vector<std::string> backups;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) backups.push_back(entry.path().filename().string());
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_THAT(backups[0], testing::MatchesRegex("board0-inputs-[0-9]{8}-[0-9]{6}\\.cal"));
  EXPECT_THAT(trimin->Output(), HasSubstr(folder + "/" + backups[0]));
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
               {TRIMOUT_PATH, "--meter", "meter", "no answer within 2000 ms"}};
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

// What a run with --json printed on standard output: each line one object.
// Checks what every such run holds: the plan first and the outcome last,
// once, its exit code the process's; each step counted from 1 by one
// against the plan's total; each point tied to the step it is of, with its
// values and a verdict. Returns the objects.
std::vector<nlohmann::json> ParseJsonRun(const std::string& output, int exitCode) {
  std::vector<nlohmann::json> objects;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    const nlohmann::json object = nlohmann::json::parse(line, nullptr, false);
    EXPECT_TRUE(object.is_object()) << "not a JSON object: " << line;
    if (!object.is_object()) continue;
    EXPECT_TRUE(object.contains("type") && object["type"].is_string()) << line;
    objects.push_back(object);
  }
  EXPECT_TRUE(output.empty() || output.back() == '\n') << "the last object's line is whole";
  if (objects.empty()) {
    ADD_FAILURE() << "no output";
    return objects;
  }
  const nlohmann::json& outcome = objects.back();
  EXPECT_EQ(outcome.value("type", ""), "outcome");
  EXPECT_EQ(outcome.value("exitCode", -1), exitCode);
  EXPECT_TRUE(outcome["summary"].is_string());
  int outcomes = 0, lastStep = 0, total = -1;
  bool ended = false;  // a point that ended the run was told
  const std::set<std::string> known{"plan", "step", "point", "message", "problem", "box",
                                    "file", "signal", "report", "outcome"};
  for (const nlohmann::json& o : objects) {
    const std::string type = o.value("type", "");
    EXPECT_TRUE(known.contains(type)) << o;
    if (type == "outcome") ++outcomes;
    if (type == "plan") {
      EXPECT_EQ(&o, &objects.front()) << "the plan comes first";
      total = o.value("total", -1);
      EXPECT_GT(total, 0) << o;
      EXPECT_FALSE(o["targets"].empty()) << o;
    } else if (type == "step") {
      EXPECT_FALSE(ended) << "no step after the point that ended the run: " << o;
      EXPECT_EQ(o.value("index", -1), lastStep + 1) << o;
      EXPECT_EQ(o.value("total", -1), total) << o;
      lastStep = o.value("index", lastStep);
    } else if (type == "point") {
      // A point comes after its step; one that ends the run is of the step
      // it did not finish.
      const std::string verdict = o.value("verdict", "");
      const int index = o.value("index", -1);
      EXPECT_TRUE(index == lastStep || (index == lastStep + 1 && verdict == "fail")) << o;
      ended = ended || index == lastStep + 1;
      EXPECT_EQ(o.value("total", -1), total) << o;
      EXPECT_TRUE(verdict == "pass" || verdict == "fail") << o;
      EXPECT_FALSE(o.value("label", "").empty()) << o;
      EXPECT_FALSE(o["values"].empty()) << o;
    }
  }
  EXPECT_EQ(outcomes, 1);
  return objects;
}

std::vector<nlohmann::json> OfType(const std::vector<nlohmann::json>& objects, const std::string& type) {
  std::vector<nlohmann::json> found;
  for (const nlohmann::json& o : objects)
    if (o.value("type", "") == type) found.push_back(o);
  return found;
}

// Ctrl+C in the terminal: the run stops as its Stop button does, the board
// is put back and the source's output goes off. With --json the signal and
// the outcome are objects of their own.
TEST_F(AutoRunTest, ASignalStopsTheRunCleanly) {
  // The meter's settle time is the source's too: a run slow enough to be
  // caught in the middle.
  std::ofstream(work.Path() + "/config/KELM/zov73er-bench.ini") << "[Meter]\nSettleMs=300\n";
  Bench bench = Serve();
  for (const bool json : {false, true}) {
    SCOPED_TRACE(json ? "--json" : "text");
    std::vector<std::string> args{"--auto", "--board", "0", "--source", Bench::Socket(bench.source)};
    if (json) args.push_back("--json");
    const std::string errorsFile = work.Path() + "/errors.txt";
    Program trimin(TRIMIN_PATH, args, env, false, json ? errorsFile : std::string());
    ASSERT_TRUE(trimin.ReadUntil(json ? "{\"type\":\"step\",\"index\":2," : "[2/")) << trimin.Output();
    trimin.Signal(SIGINT);
    const int exitCode = trimin.Wait();
    EXPECT_EQ(exitCode, 3) << trimin.Output();
    EXPECT_THAT(trimin.Output(), HasSubstr("stopping"));
    if (json) {
      bool signalled = false;
      for (const nlohmann::json& o : ParseJsonRun(trimin.Output(), exitCode))
        signalled = signalled || (o.value("type", "") == "signal" && o.value("signal", 0) == SIGINT);
      EXPECT_TRUE(signalled) << trimin.Output();
    }
    EXPECT_EQ(boards->SourceVolts(0), 0.0);
    EXPECT_EQ(boards->Ram(0), test::WorkingFormOf(boards->Eeprom(0)));
  }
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

// Bench settings that cannot be used, or a reference they say is overdue,
// end either program's run with exit code 2 before the board or an
// instrument is touched, the message on standard error naming the key.
TEST_F(AutoRunTest, UnusableBenchSettingsExitWithTwoNamingTheKey) {
  const struct {
    const char* program;
    const char* settings;
    const char* why;
  } cases[] = {{TRIMIN_PATH, "[Tolerances]\nInput16Bit=99999999999\n", "[Tolerances] Input16Bit='99999999999'"},
               {TRIMOUT_PATH, "[Meter]\nSettleMs=2147483647\n", "[Meter] SettleMs='2147483647'"},
               // A reference past its own due date, named with its date.
               {TRIMIN_PATH, "[Source]\nCalibrationDue=2020-01-31\n",
                "The source is past its own calibration due date (2020-01-31, CalibrationDue= in [Source]"},
               {TRIMOUT_PATH, "[Meter]\nCalibrationDue=2021-06-30\n",
                "The meter is past its own calibration due date (2021-06-30, CalibrationDue= in [Meter]"}};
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

// The last line a program printed.
std::string LastLineOf(const std::string& output) {
  const auto end = output.find_last_not_of('\n');
  if (end == std::string::npos) return {};
  const auto start = output.rfind('\n', end);
  return output.substr(start == std::string::npos ? 0 : start + 1, end - start);
}

// What the README says to run, as it says it, on a board made as its set-up
// makes it (at the emulator's time scale 0, so that every block comes at
// once) with the bench served on its default ports: both programs end 0,
// and the board's own corrected reading, worked out by the board's model
// from what RAM holds after the run, is within the input tolerance at every
// as-left point of every range and gain.
TEST_F(AutoRunTest, TheReadmeCommandsCalibrateAFreshBoard) {
  ASSERT_NO_FATAL_FAILURE(CreateBoard());
  Program serve(BOARDSIM_PATH, {"serve", "0"}, env);
  if (!serve.ReadUntil("dac1 ")) {
    if (serve.Output().find("Address already in use") != std::string::npos)
      GTEST_SKIP() << "the bench's default ports are taken on this machine: " << serve.Output();
    FAIL() << serve.Output();
  }

  const std::string home = work.Path();
  auto trimin = Start(TRIMIN_PATH, {"--auto", "--board", "0", "--source", "TCPIP::127.0.0.1::5025::SOCKET",
                                    "--report", home + "/board0-inputs.pdf"});
  ASSERT_EQ(trimin->Wait(), 0) << trimin->Output();
  EXPECT_THAT(LastLineOf(trimin->Output()), testing::StartsWith("Passed (exit code 0)"));
  EXPECT_TRUE(NonEmptyFile(home + "/board0-inputs.pdf"));
  EXPECT_TRUE(NonEmptyFile(home + "/board0-inputs.html"));
  const std::vector<records::CalibrationRecord> inputs = Records("Trimin");
  ExpectEveryAsLeftPointPasses(inputs);
  const std::optional<emu::BoardDescription> board = boards->Description(0);
  ASSERT_TRUE(board);
  const emu::CalibrationWords ram = boards->Ram(0);
  int ranges = 0;
  for (const records::CalibrationRecord& r : inputs)
    for (const records::RangeResult& range : r.ranges) {
      ++ranges;
      const emu::AdcModel adc(*board, range.unipolar, range.gain, ram);
      for (const records::PointResult& p : range.asLeft) {
        const std::int16_t sample = adc.Sample(p.expectedVolts, 0);
        const int code = range.unipolar ? static_cast<std::uint16_t>(sample) : sample;
        EXPECT_LE(std::abs(code - p.expectedCode), p.toleranceCodes)
            << "range " << range.unipolar << " gain " << range.gain << " " << p.label;
      }
    }
  EXPECT_EQ(ranges, 8) << "both ranges at gains 1, 2, 4 and 8";

  auto trimout =
      Start(TRIMOUT_PATH, {"--auto", "--board", "0", "--meter", "TCPIP::127.0.0.1::5026::SOCKET", "--dacs", "0,1"});
  ASSERT_EQ(trimout->Wait(), 0) << trimout->Output();
  EXPECT_THAT(LastLineOf(trimout->Output()), testing::StartsWith("Passed (exit code 0)"));
  const std::vector<records::CalibrationRecord> outputs = Records("Trimout");
  ExpectEveryAsLeftPointPasses(outputs);
  EXPECT_EQ(CalibratedOutputs(outputs), (std::vector<std::string>{"DAC0/0", "DAC0/1", "DAC1/0", "DAC1/1"}));
}

// A board made so that a gain cannot be calibrated (its amplifier 32 codes
// off at full scale, which no offset corrects) ends 4 once that gain is
// saved and its check failed, and says the board holds the new constants;
// a point beyond its limit ends 1 before any save, the stored constants
// back. Either way the outcome line comes last and is no pass.
TEST_F(AutoRunTest, AnAsLeftFailureEndsFourAndAFailureBeforeTheSaveEndsOne) {
  const struct {
    std::vector<std::string> board, plan;
    int exitCode;
    const char* outcome;
    const char* says;
  } cases[] = {
      {{"--amplifier-error", "bipolar", "2", "0.001"}, {"--ranges", "bipolar", "--gains", "1,2"}, 4,
       "As-left check failed (exit code 4)", "the board holds the new constants"},
      {{"--offset", "bipolar", "1", "3000"}, {}, 1, "Point failed (exit code 1)",
       "the board's stored constants are back"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.outcome);
    ASSERT_NO_FATAL_FAILURE(CreateBoard(c.board));
    const emu::CalibrationWords fresh = boards->Eeprom(0);
    Bench bench = Serve();
    ASSERT_GT(bench.source, 0) << bench.server->Output();
    std::vector<std::string> args{"--auto", "--board", "0", "--source", Bench::Socket(bench.source)};
    args.insert(args.end(), c.plan.begin(), c.plan.end());
    auto trimin = Start(TRIMIN_PATH, args);
    EXPECT_EQ(trimin->Wait(), c.exitCode) << trimin->Output();
    const std::string last = LastLineOf(trimin->Output());
    EXPECT_THAT(last, testing::StartsWith(c.outcome));
    EXPECT_THAT(last, HasSubstr(c.says));
    EXPECT_THAT(trimin->Output(), Not(HasSubstr("Passed")));
    const emu::CalibrationWords eeprom = boards->Eeprom(0);
    EXPECT_EQ(eeprom != fresh, c.exitCode == 4) << "saved constants stay, none were saved before";
    EXPECT_EQ(boards->Ram(0), test::WorkingFormOf(eeprom));
    EXPECT_EQ(boards->SourceVolts(0), 0.0);
  }
}

// A report that cannot go where it is asked for ends the run with 2 before
// anything touches the board; an HTML file that the report replaces is
// named before and after.
TEST_F(AutoRunTest, TheReportsPathIsCheckedBeforeTheBoardIsTouched) {
  const std::string& w = work.Path();
  std::filesystem::create_directories(w + "/reports/folder.pdf");
  std::filesystem::create_directories(w + "/reports/html-folder.html");
  ASSERT_EQ(mkfifo((w + "/reports/pipe.pdf").c_str(), 0600), 0);
  std::ofstream(w + "/reports/target.pdf") << "someone else's";
  std::filesystem::create_symlink(w + "/reports/target.pdf", w + "/reports/link.pdf");
  std::filesystem::create_directories(w + "/locked");
  chmod((w + "/locked").c_str(), 0500);
  const bool lockedIsLocked = access((w + "/locked").c_str(), W_OK) != 0;
  if (!lockedIsLocked) std::printf("[  NOTE    ] this user writes into a folder of mode 0500 (root): that case is left out\n");
  const struct {
    std::string path;
    const char* says;
    bool applies;
  } cases[] = {
      {w + "/missing/board0.pdf", "missing: No such file or directory", true},
      {w + "/reports/folder.pdf", "folder.pdf is a folder", true},
      {w + "/reports/html-folder.pdf", "html-folder.html is a folder", true},
      {w + "/reports/pipe.pdf", "pipe.pdf is a FIFO", true},
      {w + "/reports/link.pdf", "link.pdf is a symbolic link", true},
      {w + "/locked/board0.pdf", "Permission denied", lockedIsLocked},
  };
  const emu::CalibrationWords eeprom = boards->Eeprom(0), ram = boards->Ram(0);
  for (const auto& c : cases) {
    if (!c.applies) continue;
    auto trimin = Start(TRIMIN_PATH, {"--auto", "--board", "0", "--source", "TCPIP::127.0.0.1::9::SOCKET",
                                      "--report", c.path});
    EXPECT_EQ(trimin->Wait(), 2) << trimin->Output();
    EXPECT_THAT(trimin->Output(), AllOf(HasSubstr("--report: "), HasSubstr(c.says)));
    EXPECT_THAT(trimin->Output(), Not(HasSubstr("[")));
  }
  chmod((w + "/locked").c_str(), 0700);
  EXPECT_EQ(boards->Eeprom(0), eeprom);
  EXPECT_EQ(boards->Ram(0), ram);
  EXPECT_TRUE(Records("Trimin").empty());
  std::ifstream target(w + "/reports/target.pdf");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(target), {}), "someone else's");

  Bench bench = Serve();
  ASSERT_GT(bench.source, 0) << bench.server->Output();
  const std::string html = w + "/reports/board0.html";
  std::ofstream(html) << "an older page";
  auto trimin = Start(TRIMIN_PATH, {"--auto", "--board", "0", "--source", Bench::Socket(bench.source), "--ranges",
                                    "unipolar", "--gains", "1", "--report", w + "/reports/board0.pdf"});
  ASSERT_EQ(trimin->Wait(), 0) << trimin->Output();
  EXPECT_THAT(trimin->Output(), HasSubstr("The report's HTML will replace " + html));
  EXPECT_THAT(trimin->Output(), HasSubstr("and " + html + " (it replaced the file of that name)"));
  std::ifstream page(html);
  EXPECT_THAT(std::string(std::istreambuf_iterator<char>(page), {}), HasSubstr("<html"));
}

// `trimin --auto ... | head`: the reader of the output goes away. The run
// goes on to its end as if nothing had happened: every range saved, the
// source off, only failures (none here) on standard error.
TEST_F(AutoRunTest, AnOutputNobodyReadsDoesNotEndTheRun) {
  Bench bench = Serve();
  ASSERT_GT(bench.source, 0) << bench.server->Output();
  Program trimin(TRIMIN_PATH, {"--auto", "--board", "0", "--source", Bench::Socket(bench.source)}, env, true);
  EXPECT_EQ(trimin.Wait(), 0) << trimin.Output();
  EXPECT_THAT(trimin.Output(), Not(HasSubstr("[")));
  const std::vector<records::CalibrationRecord> inputs = Records("Trimin");
  int ranges = 0;
  for (const records::CalibrationRecord& r : inputs) ranges += static_cast<int>(r.ranges.size());
  EXPECT_EQ(ranges, 8);
  ExpectEveryAsLeftPointPasses(inputs);
  EXPECT_EQ(boards->Ram(0), test::WorkingFormOf(boards->Eeprom(0)));
  EXPECT_EQ(boards->SourceVolts(0), 0.0);
}

// What is wrong is said in the run's own terms and ends with 2, with or
// without --auto, before any window or board.
TEST_F(AutoRunTest, MessagesFitARunWithoutAWindow) {
  std::vector<std::string> offscreen = env;
  offscreen.push_back("QT_QPA_PLATFORM=offscreen");
  const std::string source = "TCPIP::127.0.0.1::9::SOCKET";
  const struct {
    const char* program;
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {TRIMIN_PATH, {"--auto", "--board", "7", "--source", source}, "Board 7 is not in the configuration file "},
      {TRIMIN_PATH, {"--auto", "--board", "0", "--source", source, "--con", work.Path() + "/none.con"},
       "--con: " + work.Path() + "/none.con: no such file"},
      {TRIMIN_PATH, {"--bogus"}, "trimin: --bogus: unknown option"},
      {TRIMOUT_PATH, {"--bogus"}, "trimout: --bogus: unknown option"},
  };
  for (const auto& c : cases) {
    Program run(c.program, c.args, offscreen);
    EXPECT_EQ(run.Wait(), 2) << run.Output();
    EXPECT_THAT(run.Output(), HasSubstr(c.says));
    EXPECT_THAT(run.Output(), Not(HasSubstr("Board menu")));
  }
}

// --json: a passing run of each program, one that saves a gain which then
// fails its as-left check (exit 4), one whose point the wizard refuses
// before its save (exit 1, the stored constants back) and one that cannot
// begin (exit 2): every line of standard output is a JSON object, the
// outcome's exit code is the program's, and standard error reads as
// without --json.
TEST_F(AutoRunTest, JsonRunsPrintOneObjectPerLineAndEndWithTheExitCode) {
  const char* backupQuestion = "Warning: Do you want to backup existing\ncalibration constants before continuing?";
  const struct {
    const char* name;
    const char* program;
    std::vector<std::string> board, plan;
    int exitCode;
    int points;          // points measured, passing or not
    int failed;          // of them failing; -1: some, as left
    std::map<std::string, std::string> boxes;  // each box's text and answer
    const char* errors;  // what standard error holds; empty: nothing
  } cases[] = {
      {"inputs pass", TRIMIN_PATH, {}, {"--ranges", "unipolar", "--gains", "1"}, 0, 2 + 3, 0,
       {{backupQuestion, "Yes"}}, ""},
      // The as-found check of an output that needs calibrating fails.
      {"outputs pass", TRIMOUT_PATH, {}, {"--ranges", "unipolar", "--dacs", "1"}, 0, 2 + 2 + 3, 2,
       {{backupQuestion, "Yes"}}, ""},
      {"as left fails", TRIMIN_PATH, {"--amplifier-error", "bipolar", "2", "0.001"},
       {"--ranges", "bipolar", "--gains", "1,2"}, 4, 2 * (3 + 5), -1, {{backupQuestion, "Yes"}},
       "As-left check failed (exit code 4)"},
      {"a point is refused", TRIMIN_PATH, {"--offset", "bipolar", "1", "3000"}, {"--ranges", "bipolar", "--gains", "1"},
       1, 1, 1, {{"Voltage out of range", "OK"}}, "Point failed (exit code 1)"},
      {"not run", TRIMIN_PATH, {}, {"--con", "/nonexistent/board.con"}, 2, 0, 0, {}, "--con: /nonexistent"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(CreateBoard(c.board));
    const emu::CalibrationWords before = boards->Eeprom(0);
    Bench bench = Serve();
    ASSERT_GT(bench.source, 0) << bench.server->Output();
    const bool trimin = std::string(c.program) == TRIMIN_PATH;
    std::vector<std::string> args{"--auto", "--json", "--board", "0", trimin ? "--source" : "--meter",
                                  Bench::Socket(trimin ? bench.source : bench.dac1)};
    args.insert(args.end(), c.plan.begin(), c.plan.end());
    const std::string errorsFile = work.Path() + "/errors.txt";
    Program run(c.program, args, env, false, errorsFile);
    const int exitCode = run.Wait();
    EXPECT_EQ(exitCode, c.exitCode) << run.Output();
    const std::vector<nlohmann::json> objects = ParseJsonRun(run.Output(), exitCode);
    std::ifstream errorsIn(errorsFile);
    const std::string errors(std::istreambuf_iterator<char>(errorsIn), {});
    if (*c.errors == '\0')
      EXPECT_EQ(errors, "");
    else
      EXPECT_THAT(errors, HasSubstr(c.errors));
    EXPECT_THAT(errors, Not(HasSubstr("{"))) << "standard error is for a person";

    const std::vector<nlohmann::json> points = OfType(objects, "point");
    EXPECT_EQ(static_cast<int>(points.size()), c.points);
    int failed = 0;
    for (const nlohmann::json& p : points) {
      const bool fails = p.value("verdict", "") == "fail";
      failed += fails;
      if (fails && c.failed == -1) {
        EXPECT_EQ(p.value("check", ""), "as-left") << p;
      }
    }
    if (c.failed == -1)
      EXPECT_GT(failed, 0);
    else
      EXPECT_EQ(failed, c.failed);
    if (c.exitCode == 0) {
      const std::vector<nlohmann::json> steps = OfType(objects, "step");
      ASSERT_FALSE(steps.empty());
      EXPECT_EQ(steps.back().value("index", -1), steps.back().value("total", -2)) << "every step was done";
    }
    EXPECT_EQ(boards->Eeprom(0) != before, c.exitCode == 0 || c.exitCode == 4) << "saved only after every point";
    EXPECT_EQ(OfType(objects, "problem").empty(), c.exitCode == 0 || c.exitCode == 2);

    std::map<std::string, std::string> boxes;
    for (const nlohmann::json& box : OfType(objects, "box")) boxes[box.value("text", "")] = box.value("answer", "");
    EXPECT_EQ(boxes, c.boxes);
    const std::vector<nlohmann::json> files = OfType(objects, "file");
    EXPECT_EQ(files.size(), c.boxes.count(backupQuestion)) << "a backup after its question";
    for (const nlohmann::json& file : files)
      EXPECT_TRUE(std::filesystem::exists(file.value("path", ""))) << "the backup it named: " << file;
  }
}

}  // namespace
}  // namespace kelm
