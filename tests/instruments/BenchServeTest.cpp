// The instruments library against the emulated bench served on loopback:
// the real protocol, the real sockets, the board's own source and meter.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <sstream>

#include "emulator/AnalogModel.h"
#include "instruments/BenchInstruments.h"
#include "instruments/ScpiSession.h"
#include "tests/emulator/TempFolder.h"
#include "tests/platform/PassingClock.h"
#include "tools/boardsim/BoardSim.h"
#include "tools/boardsim/Serve.h"

namespace kelm::instruments {
namespace {

using emu::BenchServer;
using emu::Emulator;
using emu::ServeOptions;
using testing::AllOf;
using testing::HasSubstr;

// Long enough that a busy machine never makes the served bench miss it; the
// failure tests wait it out once each.
constexpr std::chrono::milliseconds kTimeout{2000};
// Built from kTimeout so that the expected text follows any change to it: 2000 ms gives "no answer
// within 2000 ms".
const std::string kNoAnswer = "no answer within " + std::to_string(kTimeout.count()) + " ms";

std::string Address(int port) { return "TCPIP::127.0.0.1::" + std::to_string(port) + "::SOCKET"; }

// Holds two emulators on one temporary folder: `served` goes to the server, while `boards` lets a
// test prepare the board and see what the instruments did to it. Members are destroyed in reverse
// order, so the server goes before its emulator, and the folder last.
class Bench : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder.Path().empty());
    description.timeScale = 0;
    // A test that wants another description changes it and creates board 0 again, before it calls
    // Serve.
    ASSERT_TRUE(boards->CreateBoard(0, description));
  }

  // The server has an emulator of its own on the board folder, as
  // `boardsim serve` in another process would.
  void Serve(ServeOptions options = {}) {
    // Port 0 lets the system pick a free port, whatever the caller had set, so runs side by side
    // do not collide. The ports taken are then asked of the server.
    options.sourcePort = options.dac0Port = options.dac1Port = 0;
    server = std::make_unique<BenchServer>(*served, options);
    std::string error;
    ASSERT_TRUE(server->Start(error)) << error;
  }

  // Returns null on failure: ASSERT_TRUE cannot be used in a function that returns a value, so
  // each caller asserts the session before using it. A connect asks for the identity, which uses
  // up one answer of the counts in ServeOptions.
  std::unique_ptr<ScpiSession> Connect(const std::string& name, int port) {
    std::string error;
    auto session = ScpiSession::Connect(name, Address(port), kTimeout, error);
    EXPECT_TRUE(session) << error;
    return session;
  }

  emu::test::TempFolder folder;
  std::unique_ptr<Emulator> boards = Emulator::InFolder(folder.Path());
  std::unique_ptr<Emulator> served = Emulator::InFolder(folder.Path());
  emu::BoardDescription description = emu::BoardDescription::Typical(7303, true);
  std::unique_ptr<BenchServer> server;
  ManualClock time;
  // A settle time passes at once.
  test::PassingClock clock{time};
  // Never asked in these tests; the meters take one to be built.
  StopRequest stop;
};

TEST_F(Bench, ConnectKeepsEachInstrumentsIdentity) {
  Serve();
  auto source = Connect("source", server->SourcePort());
  auto meter = Connect("meter", server->MeterPort(1));
  ASSERT_TRUE(source && meter);
  EXPECT_EQ(source->Identity(), "KELM,boardsim source,board 0,1.0");
  EXPECT_EQ(meter->Identity(), "KELM,boardsim meter,board 0,1.0");
}

TEST_F(Bench, TheSourceDrivesInputChannelZeroOnlyWhileItsOutputIsOn) {
  Serve();
  auto session = Connect("source", server->SourcePort());
  ASSERT_TRUE(session);
  DcSource source(*session, SourceCommands{});
  // The command carries six decimals, so -9.9996948 arrives as -9.999695. The two differ by 2e-7,
  // well beyond the 1e-9 allowed below.
  ASSERT_TRUE(source.SetVoltage(-9.9996948)) << source.Error();
  // The setting was accepted, but the channel stays at 0 V until the output goes on.
  EXPECT_EQ(boards->SourceVolts(0), 0.0);
  ASSERT_TRUE(source.OutputOn()) << source.Error();
  EXPECT_NEAR(boards->SourceVolts(0), -9.999695, 1e-9);
  ASSERT_TRUE(source.SetVoltage(4.5)) << source.Error();
  EXPECT_NEAR(boards->SourceVolts(0), 4.5, 1e-9);
  ASSERT_TRUE(source.OutputOff()) << source.Error();
  EXPECT_EQ(boards->SourceVolts(0), 0.0);
}

TEST_F(Bench, TheMeterReadsEachDacByItsPortOrByTheRoute) {
  // Without noise a reading over the socket can be held to within 1e-9 of the model's value.
  description.meterNoiseVolts = 0;
  ASSERT_TRUE(boards->CreateBoard(0, description));
  ASSERT_TRUE(boards->DriveDac(0, 0, 0, 16384));
  ASSERT_TRUE(boards->DriveDac(0, 1, 1, 60000));
  const double dac0 = *boards->MeterVolts(0, 0);
  const double dac1 = *boards->MeterVolts(0, 1);
  // Keeps the test meaningful: were both outputs close, a reading of the wrong DAC could pass.
  ASSERT_GT(std::fabs(dac0 - dac1), 1.0);
  Serve();
  auto atDac0 = Connect("meter", server->MeterPort(0));
  auto atDac1 = Connect("meter", server->MeterPort(1));
  ASSERT_TRUE(atDac0 && atDac1);
  MeterCommands commands;
  commands.settleMs = 0;
  DcVoltmeter meter0(*atDac0, commands, clock, stop);
  DcVoltmeter meter1(*atDac1, commands, clock, stop);
  ASSERT_TRUE(meter0.Configure()) << meter0.Error();
  double volts = 0;
  ASSERT_TRUE(meter0.Measure(volts)) << meter0.Error();
  EXPECT_NEAR(volts, dac0, 1e-9);
  ASSERT_TRUE(meter1.Measure(volts)) << meter1.Error();
  EXPECT_NEAR(volts, dac1, 1e-9);
  // The session came in on DAC 0's port, yet the route now decides what it reads.
  ASSERT_TRUE(meter0.RouteToDac(1)) << meter0.Error();
  ASSERT_TRUE(meter0.Measure(volts)) << meter0.Error();
  EXPECT_NEAR(volts, dac1, 1e-9);
  // No route command: the meter stays where it was put.
  commands.routeDac[0].clear();
  // Shares the session that was last routed to DAC 1. With an empty command for DAC 0,
  // RouteToDac(0) succeeds without moving it, so the reading below is still dac1.
  DcVoltmeter unrouted(*atDac0, commands, clock, stop);
  ASSERT_TRUE(unrouted.RouteToDac(0)) << unrouted.Error();
  ASSERT_TRUE(unrouted.Measure(volts)) << unrouted.Error();
  EXPECT_NEAR(volts, dac1, 1e-9);
}

TEST_F(Bench, AMeasurementSettlesByTheClockThenAveragesEveryReading) {
  description.meterNoiseVolts = 0;
  ASSERT_TRUE(boards->CreateBoard(0, description));
  ASSERT_TRUE(boards->DriveDac(0, 0, 0, -20000));
  // The identity, then two readings are answered; a third finds the bench silent.
  ServeOptions options;
  // This count is what proves that both readings are taken: had Measure stopped after one, an
  // answer would be left over and the last measurement here would succeed.
  options.stopAfter = 3;
  Serve(options);
  auto session = Connect("meter", server->MeterPort(0));
  ASSERT_TRUE(session);
  MeterCommands commands;
  commands.settleMs = 750;
  commands.readings = 2;
  DcVoltmeter meter(*session, commands, clock, stop);
  double volts = 0;
  ASSERT_TRUE(meter.Measure(volts)) << meter.Error();
  EXPECT_NEAR(volts, *boards->MeterVolts(0, 0), 1e-9);
  // The settle time is waited once per measurement, not per reading: two readings leave the clock
  // at 750 ms, not 1500.
  EXPECT_EQ(clock.Now(), std::chrono::milliseconds(750));
  commands.readings = 1;
  DcVoltmeter once(*session, commands, clock, stop);
  EXPECT_FALSE(once.Measure(volts));
  EXPECT_THAT(once.Error(), HasSubstr(kNoAnswer));
}

TEST_F(Bench, ARefusedSettingReachesTheOperatorWithTheInstrumentsText) {
  Serve();
  auto session = Connect("source", server->SourcePort());
  ASSERT_TRUE(session);
  DcSource source(*session, SourceCommands{});
  // The refusal is not a reply to the setting itself; it is found by asking SYST:ERR? after the
  // command.
  EXPECT_FALSE(source.SetVoltage(50.0));
  EXPECT_EQ(source.Error(), "source at " + Address(server->SourcePort()) +
                                ", command \"SOUR:VOLT 50.000000\": the instrument reported "
                                "-222,\"Data out of range\"");
  EXPECT_FALSE(session->Command("OUTP MAYBE"));
  EXPECT_THAT(session->Error(), HasSubstr("-224,\"Illegal parameter value\""));
  // The queue was emptied: the next good setting goes through.
  EXPECT_TRUE(source.SetVoltage(1.0)) << source.Error();
}

TEST_F(Bench, AnInstrumentThatFallsSilentEndsEachRequestAtTheTimeout) {
  ServeOptions options;
  options.stopAfter = 1;  // the identity only
  Serve(options);
  auto session = Connect("source", server->SourcePort());
  ASSERT_TRUE(session);
  DcSource source(*session, SourceCommands{});
  // The setting needs no reply of its own, so it is the SYST:ERR? after it that runs into the
  // timeout.
  EXPECT_FALSE(source.SetVoltage(1.0));
  EXPECT_THAT(source.Error(), AllOf(HasSubstr("source at " + Address(server->SourcePort())),
                                    HasSubstr("\"SOUR:VOLT 1.000000\""),
                                    HasSubstr("SYST:ERR?: " + kNoAnswer)));
  // The session still tries the next command after a timeout, and the error then names that
  // command, not the earlier one.
  EXPECT_FALSE(source.OutputOff());
  EXPECT_THAT(source.Error(), HasSubstr("\"OUTP OFF\""));
}

TEST_F(Bench, AMutedInstrumentCarriesOutWhatItIsToldButAnswersNothing) {
  ASSERT_TRUE(boards->CreateBoard(0, description));
  ServeOptions options;
  options.muteAfter = 1;  // the identity only
  Serve(options);
  auto session = Connect("source", server->SourcePort());
  ASSERT_TRUE(session);
  DcSource source(*session, SourceCommands{});
  // False here means unconfirmed, not undone: the voltage is taken all the same, as the 2.5 V
  // below shows once the output is on.
  EXPECT_FALSE(source.SetVoltage(2.5));
  EXPECT_FALSE(source.OutputOn());
  EXPECT_THAT(source.Error(), HasSubstr("SYST:ERR?: " + kNoAnswer));
  EXPECT_EQ(boards->SourceVolts(0), 2.5);
  // Switching off works even when nothing confirms it, so a caller should send it despite earlier
  // failures.
  EXPECT_FALSE(source.OutputOff());
  EXPECT_EQ(boards->SourceVolts(0), 0.0);
}

TEST_F(Bench, GarbageIsAClearErrorNamingTheInstrumentAndTheCommand) {
  ServeOptions options;
  // The count runs across the ports, so both sessions must be connected before anything else is
  // asked.
  options.garbageAfter = 2;  // both identities
  Serve(options);
  auto meterSession = Connect("meter", server->MeterPort(0));
  auto sourceSession = Connect("source", server->SourcePort());
  ASSERT_TRUE(meterSession && sourceSession);
  MeterCommands commands;
  commands.settleMs = 0;
  DcVoltmeter meter(*meterSession, commands, clock, stop);
  double volts = 0;
  EXPECT_FALSE(meter.Measure(volts));
  // Unprintable bytes appear escaped in the message: the byte 1 is shown as the four characters
  // \x01.
  EXPECT_EQ(meter.Error(), "meter at " + Address(server->MeterPort(0)) +
                               ", command \"READ?\": the reply '#\\x01\\x7Fgarbage\\x02' is not a "
                               "reading: it is not a decimal number");

  // A setting's error queue answered with garbage is no confirmation either.
  EXPECT_FALSE(DcSource(*sourceSession, SourceCommands{}).OutputOn());
  EXPECT_THAT(sourceSession->Error(),
              AllOf(HasSubstr("source at "), HasSubstr("\"OUTP ON\""),
                    HasSubstr("SYST:ERR? gave '#\\x01"), HasSubstr("not an error number")));

  // And a garbled identity ends the connect.
  std::string error;
  // A new connection to the same port, made after both good identities are used up, so its *IDN?
  // gets garbage.
  EXPECT_FALSE(ScpiSession::Connect("source", Address(server->SourcePort()), kTimeout, error));
  EXPECT_THAT(error, AllOf(HasSubstr("source at "), HasSubstr("\"*IDN?\""), HasSubstr("is not text")));
}

TEST_F(Bench, AnInstrumentThatIsNotThereFailsTheConnectClearly) {
  Serve();
  // Taken while the server exists, since the pointer is null after the reset. Having just been
  // served, the port is a valid one with no listener left.
  const int port = server->SourcePort();
  server->Stop();
  server.reset();
  std::string error;
  EXPECT_FALSE(ScpiSession::Connect("source", Address(port), kTimeout, error));
  EXPECT_THAT(error, AllOf(HasSubstr("source at " + Address(port)), HasSubstr("cannot connect")));
}

TEST_F(Bench, BoardsimServeRefusesWhatItCannotServe) {
  Serve();  // holds ports that a second server cannot take
  const std::string busy = std::to_string(server->MeterPort(1));
  // Each case is the arguments, the exit code and a part of the error text. Code 2 is for a bad
  // command line, 1 for a well-formed one that cannot be served. The last case asks port 0 for the
  // other two, so that only the busy port can fail.
  const std::tuple<std::vector<std::string>, int, std::string> cases[] = {
      {{"serve"}, 2, "serve: missing BOARD"},
      {{"serve", "0", "--source-port", "65536"}, 2, "PORT must be 0 to 65535"},
      {{"serve", "0", "--stop-after", "-1"}, 2, "N must be 0 or more"},
      {{"serve", "0", "--garbage-after"}, 2, "missing N"},
      {{"serve", "0", "--drop-after", "-2"}, 2, "N must be 0 or more"},
      {{"serve", "0", "--host", "0.0.0.0"}, 2, "unknown option '--host'"},
      {{"serve", "7"}, 1, "there is no board 7"},
      {{"serve", "0", "--source-port", "0", "--dac0-port", "0", "--dac1-port", busy}, 1,
       "cannot listen on port " + busy},
  };
  for (const auto& [args, code, why] : cases) {
    std::ostringstream out, err;
    EXPECT_EQ(emu::RunBoardSim(args, *boards, folder.Path(), out, err), code) << why;
    EXPECT_THAT(err.str(), HasSubstr(why));
  }
}

// The tool itself, as a test script or a technician starts it: it tells its
// ports, answers, and ends cleanly on SIGTERM.
TEST_F(Bench, BoardsimServeAnswersUntilTerminated) {
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dup2(out[1], 1);
    close(out[0]);
    // Points the tool at this test's folder, so `boards` sees what the other process does to board
    // 0.
    setenv("ZOV73ER_EMULATOR_DIR", folder.Path().c_str(), 1);
    setenv("ZOV73ER_DIAGNOSTICS_DIR", (folder.Path() + "/diagnostics").c_str(), 1);
    execl(BOARDSIM_PATH, "boardsim", "serve", "0", "--source-port", "0", "--dac0-port", "0",
          "--dac1-port", "0", static_cast<char*>(nullptr));
    // Reached only if execl fails. _exit leaves without running the exit handlers copied from the
    // test process, and 127 fails the status check at the end.
    _exit(127);
  }
  // With the parent's copy of the write end open, read would never report the end of the pipe if
  // the tool died early.
  close(out[1]);
  // Gathers the output across reads, since one read may end in the middle of a line. Three lines
  // are awaited; 100 turns of up to 100 ms bound a silent tool to about 10 seconds.
  std::string told;
  // Bounded: the tool tells its ports at once, or the test gives up.
  for (int i = 0; i < 100 && std::count(told.begin(), told.end(), '\n') < 3; ++i) {
    pollfd p{out[0], POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char chunk[256];
    const ssize_t n = read(out[0], chunk, sizeof chunk);
    if (n <= 0) break;
    told.append(chunk, static_cast<std::size_t>(n));
  }
  close(out[0]);
  std::istringstream lines(told);
  std::string role, host;
  int sourcePort = 0;
  lines >> role >> host >> sourcePort;
  EXPECT_EQ(role, "source");
  EXPECT_EQ(host, "127.0.0.1");
  // With no port told, sourcePort stays 0 and the exchange is skipped, but the child is still
  // ended and waited for below.
  if (sourcePort > 0) {
    std::string error;
    auto session = ScpiSession::Connect("source", Address(sourcePort), std::chrono::seconds(5), error);
    ASSERT_TRUE(session) << error;
    DcSource source(*session, SourceCommands{});
    EXPECT_TRUE(source.SetVoltage(2.0) && source.OutputOn()) << source.Error();
    EXPECT_NEAR(boards->SourceVolts(0), 2.0, 1e-9);
  }
  kill(child, SIGTERM);
  int status = 0;
  waitpid(child, &status, 0);
  // A process killed by the signal would not count as exited, so this holds only if the tool
  // handles SIGTERM and returns 0 itself.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << told;
}

}  // namespace
}  // namespace kelm::instruments
