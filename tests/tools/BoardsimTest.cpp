// boardsim as a technician runs it: the built tool, on a folder of its own.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <filesystem>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "common/device/DriverRequests.h"
#include "emulator/Emulator.h"
#include "emulator/EmulatorTransport.h"
#include "emulator/TolvexLibrary.h"
#include "tests/emulator/TempFolder.h"

namespace kelm::emu {
namespace {

using testing::HasSubstr;
using testing::StartsWith;

// Exit code -1 stands for a run that could not be started or did not end by itself. The tests
// expect 0, 1 or 2, so -1 fails whichever check meets it.
struct ToolRun {
  int exitCode;
  std::string out;
  std::string err;
};

// A file that is missing or cannot be opened reads as empty text and raises no error, so a test
// comparing the result with expected content fails there instead of stopping here.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The newline that ends a text adds no empty last line: "a\nb\n" gives two lines and "" gives
// none. The checks for 776 dump words and for a one-line error message count on this.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class Boardsim : public testing::Test {
 protected:
  // The variables are set in the test's own process, and the shell started by popen inherits them,
  // so the tool works in the same folders that the tests open directly. An empty path must stop
  // the test here, since the two folders would otherwise lie at the root of the file system.
  void SetUp() override {
    ASSERT_FALSE(folder.Path().empty());
    ::setenv("ZOV73ER_EMULATOR_DIR", EmulatorDir().c_str(), 1);
    ::setenv("ZOV73ER_DIAGNOSTICS_DIR", DiagnosticsDir().c_str(), 1);
  }

  // These two paths are only put together here, and neither folder is created by the fixture. A
  // test may therefore put something else in their place before the tool first runs.
  std::string EmulatorDir() const { return folder.Path() + "/emulator"; }
  std::string DiagnosticsDir() const { return folder.Path() + "/diagnostics"; }

  // Runs the tool with the arguments as the shell would split them.
  ToolRun Tool(const std::string& arguments) {
    // popen gives back one stream only, so standard error goes to a file and is read after the
    // run. Each run overwrites the file, which keeps the messages of different commands apart.
    const std::string errPath = folder.Path() + "/stderr";
    const std::string command = std::string(BOARDSIM_PATH) + " " + arguments + " 2>" + errPath;
    ToolRun run{};
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return {-1, "", ""};
    char chunk[4096];
    // fread returns 0 at the end of the output. Appending by length keeps the partly filled last
    // chunk exact, since chunk has no terminating zero.
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) run.out.append(chunk, n);
    // pclose waits for the command to end. Only after that are the exit status known and the
    // stderr file complete, so reading the file must stay below this line.
    const int status = ::pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.err = ReadFile(errPath);
    return run;
  }

  // GoogleTest builds a new fixture object for each test, so boards made in one test are not there
  // in the next.
  test::TempFolder folder;
};

TEST_F(Boardsim, CreateListsTheBoardsInTheConFiles) {
  // Indices 0 and 2 are used so that a gap remains at 1. The .con file fills the gap with a
  // NotEmulated section, while the list command leaves it out.
  ASSERT_EQ(Tool("create 0 7303 -V").exitCode, 0);
  ASSERT_EQ(Tool("create 2 7301 --level 16").exitCode, 0);
  const std::string listing = ReadFile(DiagnosticsDir() + "/emulated.con");
  EXPECT_THAT(listing, HasSubstr("[Board0]\nBoardName=Pci7303HR-V\n"));
  EXPECT_THAT(listing, HasSubstr("[Board1]\nBoardName=NotEmulated\n"));
  EXPECT_THAT(listing, HasSubstr("[Board2]\nBoardName=Pci7301MF\n"));
  // Board 0's model names the default file the programs look for.
  EXPECT_EQ(ReadFile(DiagnosticsDir() + "/pci7303-V.con"), listing);

  const ToolRun list = Tool("list");
  EXPECT_EQ(list.exitCode, 0);
  EXPECT_EQ(list.out, "0\tPci7303HR-V\tboardLevel 17\n2\tPci7301MF\tboardLevel 16\n");

  // Opening the folder in this process reads what the finished tool runs left there, so the check
  // covers the stored state as well as the printed text.
  auto emulator = Emulator::InFolder(EmulatorDir());
  EXPECT_EQ(emulator->Description(2)->boardLevel, 16);
  EXPECT_TRUE(emulator->Description(0)->variantV);
}

TEST_F(Boardsim, CreateTakesTheErrorsOfEachRangeAndGain) {
  // The first index of the ADC arrays is 0 for bipolar and 1 for unipolar, and the second is the
  // position of the gain. On a 7302, gain 100 is index 2 and gain 1000 is index 3, so "--offset
  // unipolar 100" lands in [1][2].
  ASSERT_EQ(Tool("create 1 7302 --ideal --offset unipolar 100 -12.5 --gain-error bipolar "
                     "0.002 --amplifier-error bipolar 1000 -0.0001 --dac-offset 1 unipolar -3 --noise 0 --seed 7 --time-scale 0 --return-at-once")
                .exitCode,
            0);
  const BoardDescription d = *Emulator::InFolder(EmulatorDir())->Description(1);
  EXPECT_EQ(d.adcOffsetCodes[1][2], -12.5);
  EXPECT_EQ(d.adcGainError[0], 0.002);
  // An option names one range, and the other keeps the zero given by --ideal. The zeros checked
  // here and below would show an error spilling over to a neighbouring range or gain.
  EXPECT_EQ(d.adcGainError[1], 0.0);
  EXPECT_DOUBLE_EQ(d.adcAmplifierError[0][3], -0.0001);  // kept as the sum with the reference
  EXPECT_EQ(d.adcAmplifierError[0][1], 0.0);
  EXPECT_EQ(d.adcOffsetCodes[0][0], 0.0);
  EXPECT_EQ(d.dacOffsetCodes[1][1], -3.0);
  EXPECT_EQ(d.seed, 7u);
  EXPECT_EQ(d.timeScale, 0.0);
  EXPECT_TRUE(d.returnsAtOnce);
  const std::string shown = Tool("show 1").out;
  // The gain error shown for a higher gain is the reference error plus the amplifier error: 0.002
  // + (-0.0001) = 0.0019, with the amplifier part repeated in brackets.
  EXPECT_THAT(shown, HasSubstr("adc unipolar gain index 2: offset -12.500 codes"));
  EXPECT_THAT(shown, HasSubstr("adc bipolar gain index 3: offset 0.000 codes, gain error "
                               "0.0019000 (amplifier -0.0001000)"));
  EXPECT_THAT(shown, HasSubstr("\nreturnsAtOnce yes\n"));
  // Creating a board on an index already in use replaces it with a fresh description, so an option
  // left out the second time goes back to its default.
  ASSERT_EQ(Tool("create 1 7302").exitCode, 0);
  EXPECT_FALSE(Emulator::InFolder(EmulatorDir())->Description(1)->returnsAtOnce);
}

TEST_F(Boardsim, DumpPrintsTheWholeCalibrationArea) {
  ASSERT_EQ(Tool("create 0 7301").exitCode, 0);
  auto emulator = Emulator::InFolder(EmulatorDir());
  CalibrationWords ram = emulator->Ram(0);
  // The first and last words of the area are marked, which shows at the end that the dump starts
  // at word 0 and stops at word 775 without a shift.
  ram[775] = 0xFFFFFFFB;
  ram[0] = 0x12347856;
  emulator->SetRam(0, ram);
  for (const char* memory : {"eeprom", "ram"}) {
    const ToolRun dump = Tool(std::string("dump 0 ") + memory);
    ASSERT_EQ(dump.exitCode, 0);
    const std::vector<std::string> lines = Lines(dump.out);
    ASSERT_EQ(lines.size(), 776u);
    // MatchesRegex has to match the whole line, so a lower-case digit, a lost leading zero or an
    // added prefix fails here.
    for (const std::string& line : lines) ASSERT_THAT(line, testing::MatchesRegex("[0-9A-F]{8}"));
  }
  const std::vector<std::string> lines = Lines(Tool("dump 0 ram").out);
  EXPECT_EQ(lines[0], "12347856");
  EXPECT_EQ(lines[775], "FFFFFFFB");
}

TEST_F(Boardsim, PokeChangesOneWordOfTheChosenMemory) {
  ASSERT_EQ(Tool("create 0 7301").exitCode, 0);
  auto emulator = Emulator::InFolder(EmulatorDir());
  CalibrationWords before{};
  // Every word starts as its own index. A poke that hits the wrong address then shows twice in the
  // comparison of the whole arrays, as one word missing and one word too many.
  for (std::size_t i = 0; i < before.size(); ++i) before[i] = static_cast<std::uint32_t>(i);
  ASSERT_TRUE(emulator->SetEeprom(0, before));
  ASSERT_TRUE(emulator->SetRam(0, before));

  // The address is decimal and the value hexadecimal in either case: "3 dead0001" sets word 3 to
  // 0xDEAD0001, and dump prints it back in capitals.
  ASSERT_EQ(Tool("poke 0 eeprom 3 dead0001").exitCode, 0);
  ASSERT_EQ(Tool("poke 0 ram 775 FFFFFFFB").exitCode, 0);
  ASSERT_EQ(Tool("poke 0 both 128 00050000").exitCode, 0);
  CalibrationWords eeprom = before, ram = before;
  eeprom[3] = 0xDEAD0001;
  ram[775] = 0xFFFFFFFB;
  eeprom[128] = ram[128] = 0x00050000;
  // The emulator object was opened before the pokes, so equality here also shows that changes made
  // by another process reach a user who already has the board open.
  EXPECT_EQ(emulator->Eeprom(0), eeprom);
  EXPECT_EQ(emulator->Ram(0), ram);
  EXPECT_EQ(Lines(Tool("dump 0 eeprom").out)[3], "DEAD0001");
}

TEST_F(Boardsim, SourceAndMeterWorkTheBench) {
  ASSERT_EQ(Tool("create 0 7301 -V --ideal").exitCode, 0);
  ASSERT_EQ(Tool("source 0 -7.25").exitCode, 0);
  auto emulator = Emulator::InFolder(EmulatorDir());
  EXPECT_EQ(emulator->SourceVolts(0), -7.25);
  // Without a voltage the source command reads the bench instead of setting it, and prints six
  // decimals.
  EXPECT_EQ(Tool("source 0").out, "-7.250000\n");

  EXPECT_EQ(Tool("meter 0 dac1").out, "0.000000\n");
  ASSERT_TRUE(emulator->SetRam(0, CalibrationWords{}));  // no correction
  // Code 32721 comes out at 9.99969 V, about 305.6 microvolts per code. The correction words were
  // zeroed just before, as they would otherwise move the reading.
  ASSERT_TRUE(emulator->DriveDac(0, 1, 0, 32721));
  EXPECT_EQ(Tool("meter 0 dac1").out, "9.999690\n");  // to the meter's 10 uV
}

TEST_F(Boardsim, FaultsReachOtherUsersOfTheBoard) {
  ASSERT_EQ(Tool("create 0 7304").exitCode, 0);
  auto emulator = Emulator::InFolder(EmulatorDir());
  // The transport and its open handle play a second program that already uses the board while the
  // tool sets faults from outside.
  EmulatorTransport transport(*emulator);
  const DeviceHandle handle = OpenBoardDevice(transport, 0);
  // 768 words of four bytes make the 3072 bytes that the reads below ask for.
  std::vector<std::uint32_t> buffer(768);

  ASSERT_EQ(Tool("fail 0 request read-adc once").exitCode, 0);
  ASSERT_EQ(Tool("fail 0 library QX_StartDevice -42 always").exitCode, 0);
  ASSERT_EQ(Tool("fail 0 short-buffer 12 -7").exitCode, 0);
  // The faults are listed before anything uses them, because the "once" fault is gone after the
  // first read.
  const std::string shown = Tool("show 0").out;
  EXPECT_THAT(shown, HasSubstr("fault request read-adc once\n"));
  EXPECT_THAT(shown, HasSubstr("fault library QX_StartDevice -42 always\n"));
  EXPECT_THAT(shown, HasSubstr("fault short-buffer 12 -7\n"));
  // The first read meets the "once" fault and gives -1. The second finds it used up and gives 1.
  EXPECT_EQ(ReadAdcTable(transport, handle, buffer.data(), 3072), -1);
  EXPECT_EQ(ReadAdcTable(transport, handle, buffer.data(), 3072), 1);
  EXPECT_EQ(emulator->ConsumeLibraryFault(0, "QX_StartDevice"), -42);

  ASSERT_EQ(Tool("fail 0 clear").exitCode, 0);
  // The fault was set with "always", so having used it above does not explain its absence; the
  // clear command has to be what removed it.
  EXPECT_EQ(emulator->ConsumeLibraryFault(0, "QX_StartDevice"), std::nullopt);
  EXPECT_THAT(Tool("show 0").out, testing::Not(HasSubstr("fault")));
}

TEST_F(Boardsim, MistakesGiveOneLineAndAFailingExitCode) {
  ASSERT_EQ(Tool("create 0 7301").exitCode, 0);
  // Exit code 2 marks a command line that is wrong in itself, and 1 a well-formed command that
  // cannot be carried out, such as "remove 5" with no board 5. Where says stays null, the wording
  // of the message is not checked.
  struct Case {
    const char* arguments;
    int exitCode;
    const char* says = nullptr;
  };
  // Several cases sit just past a limit: word 776 follows the last word 775, and nine hex digits
  // are one more than a word holds. Gain errors are judged as a sum: 0.4 for the range and 0.2 for
  // gain 8 are each within 0.5, but together give 0.6 and are refused.
  const Case cases[] = {
      {"", 2},
      {"frobnicate", 2},
      {"create 0 7300 -V", 2},
      {"create 0 7305", 2},
      {"create 256 7301", 2},
      {"create x 7301", 2},
      {"create 1 7301 --offset bipolar 10 5", 2},  // gain 10 is not a 7301 gain
      {"create 1 7301 --offset sideways 1 5", 2},
      {"create 1 7301 --noise -1", 2},
      {"create 1 7301 --bogus", 2},
      {"source 0 five", 2},
      {"source 0 nan", 2},
      {"source 3 1.0", 1},
      {"meter 0 dac2", 2},
      {"dump 0 flash", 2},
      {"dump 0 ram extra", 2},
      {"remove 5", 1},
      {"poke 0 flash 0 1", 2},
      {"poke 0 ram 776 1", 2},
      {"poke 0 ram -1 1", 2},
      {"poke 0 ram 0 123456789", 2},
      {"poke 0 ram 0 0x10", 2},
      {"poke 0 ram 0 12G4", 2},
      {"poke 0 ram 0", 2},
      {"poke 4 both 0 1", 1},
      {"fail 0 request erase-all once", 2},
      {"fail 0 library InitDevice -1 once", 2},
      {"fail 0 library QX_InitDevice 5 once", 2},
      {"fail 0 request read-adc sometimes", 2},
      // Numbers that no board or bench can have.
      {"create 1 7303 -V --gain-error bipolar -1", 2, "ADC gain error must be -0.5 to 0.5"},
      {"create 1 7303 --gain-error bipolar 0.4 --amplifier-error bipolar 8 0.2", 2,
       "ADC gain error must be -0.5 to 0.5"},
      {"create 1 7303 --amplifier-error unipolar 1 0.001", 2, "a gain above 1"},
      {"create 1 7303 --amplifier-error unipolar 10 0.001", 2, "model 7303 has no gain 10"},
      {"create 1 7303 -V --noise 1e308", 2, "ADC noise must be 0 to 65536 codes"},
      {"create 1 7303 --time-scale 1e300", 2, "time scale must be 0 to 1000"},
      {"create 1 7303 --time-scale -1", 2, "time scale"},
      {"create 1 7303 --offset bipolar 1 1e300", 2, "ADC offset"},
      {"create 1 7303 --dac-gain-error 0 unipolar inf", 2, "must be finite"},
      {"create 1 7303 --meter-resolution 0", 2, "meter resolution"},
      {"source 0 1e308", 2, "VOLTS must be -100 to 100"},
      {"source 0 -inf", 2, "finite"},
      {"fail 0 short-buffer 1001 0", 2, "COUNT must be 0 to 1000"},
      {"fail 0 library QX_AFunctionNameFarLongerThanItsSlot -1 once", 2,
       "longer than 31 characters"},
  };
  for (const Case& c : cases) {
    const ToolRun run = Tool(c.arguments);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments;
    // Nothing may appear on standard output when a command is refused, so a script that captures
    // it gets no half-finished result.
    EXPECT_EQ(run.out, "") << c.arguments;
    EXPECT_THAT(run.err, StartsWith("boardsim: ")) << c.arguments;
    EXPECT_EQ(Lines(run.err).size(), 1u) << c.arguments << ": " << run.err;
    if (c.says) {
      EXPECT_THAT(run.err, HasSubstr(c.says)) << c.arguments;
    }
  }
  // None of it changed the board or made another.
  EXPECT_EQ(Tool("list").out, "0\tPci7301MF\tboardLevel 17\n");
  EXPECT_EQ(Tool("source 0").out, "0.000000\n");
}

// A create or remove that cannot write the .con files changes no board and
// leaves no temporary.
TEST_F(Boardsim, AFailedCreateOrRemoveLeavesNothing) {
  // A plain file at this path makes it impossible to create the folder, whatever rights the user
  // running the test has.
  std::ofstream(DiagnosticsDir()) << "a file where the folder should be";
  ToolRun run = Tool("create 0 7303 -V");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_THAT(run.err, HasSubstr(DiagnosticsDir()));
  EXPECT_FALSE(std::filesystem::exists(EmulatorDir() + "/board0.state"));
  std::filesystem::remove(DiagnosticsDir());

  ASSERT_EQ(Tool("create 0 7301").exitCode, 0);
  std::filesystem::remove(DiagnosticsDir() + "/emulated.con");
  // A directory with something in it cannot be opened as a file for writing, nor can a file be
  // renamed over it, so the listing cannot be written in either way.
  std::filesystem::create_directories(DiagnosticsDir() + "/emulated.con/in-the-way");
  // The three commands cover adding a board, replacing one and removing one. After each, board 0
  // must still be the 7301, so "create 0 7304" must not have touched the old state before it
  // failed.
  for (const char* arguments : {"create 2 7303", "create 0 7304", "remove 0"}) {
    run = Tool(arguments);
    EXPECT_EQ(run.exitCode, 1) << arguments;
    EXPECT_THAT(run.err, HasSubstr("emulated.con")) << arguments;
    EXPECT_EQ(Tool("list").out, "0\tPci7301MF\tboardLevel 17\n") << arguments;
  }
  for (const std::string& folder : {DiagnosticsDir(), EmulatorDir()})
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      EXPECT_THAT(entry.path().filename().string(), testing::Not(HasSubstr(".tmp")));
  EXPECT_FALSE(std::filesystem::exists(EmulatorDir() + "/board2.state"));
}

// A state file spoilt by hand is refused by every command, naming the file
// and what is wrong with it.
TEST_F(Boardsim, ASpoiltStateFileIsRefusedNamingIt) {
  ASSERT_EQ(Tool("create 0 7303 -V").exitCode, 0);
  const std::string state = EmulatorDir() + "/board0.state";
  {
    // Opening for both input and output keeps the existing content, where output alone would empty
    // the file. The block around it closes the stream, so the byte is on disk before the tool
    // reads it.
    std::fstream file(state, std::ios::in | std::ios::out | std::ios::binary);
    // The two offsets add up to the place of the flag in the file: where the description starts in
    // the shared state, plus where variantV lies within the description.
    file.seekp(offsetof(BoardShared, description) + offsetof(StoredDescription, variantV));
    file.put(2);
  }
  for (const char* arguments : {"show 0", "source 0", "dump 0 ram", "meter 0 dac0", "fail 0 clear"}) {
    const ToolRun run = Tool(arguments);
    EXPECT_EQ(run.exitCode, 1) << arguments;
    EXPECT_EQ(run.out, "") << arguments;
    EXPECT_EQ(run.err, "boardsim: " + state + ": variantV must be 0 or 1, not 2\n") << arguments;
  }
  // Unlike the commands that name a board, list prints no line for one whose state is refused.
  EXPECT_EQ(Tool("list").out, "");
}

TEST_F(Boardsim, EveryCommandHasHelp) {
  const ToolRun general = Tool("--help");
  EXPECT_EQ(general.exitCode, 0);
  for (const char* command : {"create", "remove", "list", "show", "dump", "poke", "source", "meter", "fail"}) {
    EXPECT_THAT(general.out, HasSubstr(std::string("  ") + command)) << command;
    const ToolRun help = Tool(std::string(command) + " --help");
    EXPECT_EQ(help.exitCode, 0) << command;
    EXPECT_THAT(help.out, StartsWith(std::string("usage: boardsim ") + command)) << command;
  }
}

// The shell set-up a technician makes, read back by a program through the
// library it links.
TEST_F(Boardsim, ABoardMadeInTheShellReadsBackThroughTheLibrary) {
  ASSERT_EQ(Tool("create 0 7303 -V --time-scale 0").exitCode, 0);
  ASSERT_EQ(Tool("source 0 5").exitCode, 0);

  TolvexLibrary library;
  // This is the file that create wrote under the name of board 0's model, so the library finds the
  // board just as a program on the bench would.
  ASSERT_EQ(library.QX_LoadEnvironment((DiagnosticsDir() + "/pci7303-V.con").c_str()), 0);
  const std::int32_t adc = library.QX_AllocateDevice("ADC0", 0);
  ASSERT_GE(adc, 0);
  QX_List channels{};
  channels.kind = QX_LIST_NUMERIC;
  channels.count = 2;
  // The list holds a channel followed by its gain. Entry 0 stays zero from the initialisation and
  // picks channel 0, and entry 1 asks for gain 1.
  channels.entries[1] = 1;
  ASSERT_EQ(library.QX_SetChannelList(adc, &channels), 0);
  ASSERT_EQ(library.QX_SetDataOffsetGlobal(adc, "BIPOLAR"), 0);
  ASSERT_EQ(library.QX_InitDevice(adc), 0);
  ASSERT_EQ(library.QX_StartDevice(adc), 0);
  const QX_Buffer* buffer = library.QX_GetDoneBuffPtr(adc);
  ASSERT_NE(buffer, nullptr);
  ASSERT_EQ(buffer->sampleCount, 1000u);
  double sum = 0;
  for (std::uint32_t i = 0; i < buffer->sampleCount; ++i) sum += buffer->samples[i];
  // The factor is the volts per code of a 7303 in bipolar range at gain 1, so 5 V is about code
  // 16121. The limits below then ask for a mean that is off by more than about 6 codes but by less
  // than about 322.
  const double volts = sum / buffer->sampleCount * 0.00031015446;
  // An uncalibrated board: near 5 V, yet visibly off.
  EXPECT_NEAR(volts, 5.0, 0.1);
  EXPECT_GT(std::abs(volts - 5.0), 0.002);
  library.QX_ReleaseEnvironment();
}

// A number may carry one leading plus sign, as the programs' prompts print
// voltages ("apply +5.000000 volts"); a second sign, or a sign alone, is no
// number.
TEST_F(Boardsim, NumbersTakeOneLeadingPlusSign) {
  ASSERT_EQ(Tool("create 0 7301").exitCode, 0);
  const struct {
    const char* arguments;
    const char* readBack;  // the command that shows what it did
    const char* shows;
  } accepted[] = {
      {"source 0 +5", "source 0", "5.000000\n"},
      {"source 0 +2.5e0", "source 0", "2.500000\n"},
      {"source 0 +0", "source 0", "0.000000\n"},
      {"create +2 +7303 --level +16 --seed +7", "list", "0\tPci7301MF\tboardLevel 17\n2\tPci7303HR\tboardLevel 16\n"},
      {"create 3 7301 --ideal --offset bipolar +1 +2.5", "show 3", "adc bipolar gain index 0: offset 2.500 codes"},
      {"poke 0 both +0 +1F", "dump 0 eeprom", "0000001F\n"},
  };
  // Order counts among the source cases: the last one sets +0, so the bench stands at 0 V when the
  // refused commands start, and the final check relies on that.
  for (const auto& c : accepted) {
    SCOPED_TRACE(c.arguments);
    const ToolRun run = Tool(c.arguments);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_THAT(Tool(c.readBack).out, HasSubstr(c.shows));
  }
  // The inner quotes in '+ 5' make the shell pass the sign, the space and the digit as one
  // argument. In the last entry the plus sign is allowed, but nine hex digits follow it.
  for (const char* refused : {"source 0 ++5", "source 0 +-5", "source 0 -+5", "source 0 +",
                              "source 0 '+ 5'", "create +-4 7301", "poke 0 ram 0 +123456789"}) {
    SCOPED_TRACE(refused);
    const ToolRun run = Tool(refused);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_THAT(run.err, StartsWith("boardsim: "));
  }
  EXPECT_EQ(Tool("source 0").out, "0.000000\n") << "nothing refused reached the bench";
}

}  // namespace
}  // namespace kelm::emu
