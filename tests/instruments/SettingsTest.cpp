// The instruments' part of our settings file: defaults, overrides, values
// that cannot work, and the voltage command built from a pattern of the file.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "instruments/InstrumentSettings.h"

namespace kelm::instruments {
namespace {

using testing::HasSubstr;

// Hands ini text to LoadInstrumentSettings through a MemoryIniReader, so no file on disk is read.
// The loader gives either a whole set of settings, checked field by field, or nothing and a reason
// in the error string. This path is the name under which SetFile stores the text and the loader
// looks it up, so both must get the same one. VoltageCommand is tested on its own, with patterns
// of the form the SetVoltage key takes.
const char kPath[] = "/config/KELM/zov73er-bench.ini";

TEST(InstrumentSettings, AMissingFileOrKeyGivesTheGenericCommands) {
  // The reader serves both passes, so the pass without a file must come first: once SetFile has
  // run, the path stays known and a missing file would no longer be tested.
  MemoryIniReader reader;
  std::string error;
  // The cast gives both entries one type; a bare nullptr beside a string literal would leave the
  // list no element type to deduce.
  for (const char* text : {static_cast<const char*>(nullptr), "[Instruments]\nSource=Calibrator 12\n"}) {
    if (text) reader.SetFile(kPath, text);
    const auto s = LoadInstrumentSettings(reader, kPath, error);
    ASSERT_TRUE(s) << error;
    EXPECT_EQ(s->source.setVoltage, "SOUR:VOLT %.6f");
    EXPECT_EQ(s->source.outputOn, "OUTP ON");
    EXPECT_EQ(s->source.outputOff, "OUTP OFF");
    EXPECT_EQ(s->meter.configure, "CONF:VOLT:DC 10");
    EXPECT_EQ(s->meter.read, "READ?");
    EXPECT_EQ(s->meter.settleMs, 500);
    EXPECT_EQ(s->meter.readings, 1);
    EXPECT_EQ(s->meter.routeDac[0], "ROUT:CLOS (@0)");
    EXPECT_EQ(s->meter.routeDac[1], "ROUT:CLOS (@1)");
    EXPECT_EQ(s->sourceTimeoutMs, 2000);
    EXPECT_EQ(s->sourceResource, "");
  }
}

TEST(InstrumentSettings, TakesEveryValueOfTheFile) {
  MemoryIniReader reader;
  reader.SetFile(kPath,
                 "[source]\nresource=TCPIP::10.0.0.5::5025::SOCKET\nSetVoltage=VOLT %.4e\n"
                 "OutputOn=OUTP 1\nOutputOff=OUTP 0\nTimeoutMs=750\n"
                 "[Meter]\nResource=TCPIP::10.0.0.6::INSTR\nConfigure=CONF:VOLT:DC 1\n"
                 "Read=MEAS:VOLT:DC?\nSettleMs=0\nReadings=8\nTimeoutMs=5000\n"
                 "RouteDac0=\nRouteDac1=ROUT:CLOS (@102)\n");
  std::string error;
  const auto s = LoadInstrumentSettings(reader, kPath, error);
  ASSERT_TRUE(s) << error;
  EXPECT_EQ(s->sourceResource, "TCPIP::10.0.0.5::5025::SOCKET");
  EXPECT_EQ(s->source.setVoltage, "VOLT %.4e");
  EXPECT_EQ(s->source.outputOn, "OUTP 1");
  EXPECT_EQ(s->source.outputOff, "OUTP 0");
  EXPECT_EQ(s->sourceTimeoutMs, 750);
  EXPECT_EQ(s->meterResource, "TCPIP::10.0.0.6::INSTR");
  EXPECT_EQ(s->meter.configure, "CONF:VOLT:DC 1");
  EXPECT_EQ(s->meter.read, "MEAS:VOLT:DC?");
  // Zero is the lowest settle time allowed and must not be taken for a missing key, which would
  // give 500.
  EXPECT_EQ(s->meter.settleMs, 0);
  EXPECT_EQ(s->meter.readings, 8);
  EXPECT_EQ(s->meterTimeoutMs, 5000);
  // A route command may be empty, unlike Read or OutputOff: RouteDac0= replaces the default
  // ROUT:CLOS (@0) instead of falling back to it.
  EXPECT_EQ(s->meter.routeDac[0], "");
  EXPECT_EQ(s->meter.routeDac[1], "ROUT:CLOS (@102)");
}

// Each key's refusal names the file, the key, the value and what is
// allowed; nothing is clipped to a limit or replaced by the default.
TEST(InstrumentSettings, RefusesValuesThatCannotWorkNamingTheKey) {
  // Numbers are judged by their whole text. The reader's GetInt would turn 2147483648 into
  // 2147483647 and 2s into 2, hiding what the file holds. Unprintable characters appear in the
  // message as '?', so a tab between OUTP and ON reads 'OUTP?ON'.
  const std::pair<std::string, const char*> cases[] = {
      {"[Source]\nSetVoltage=SOUR:VOLT\n", "[Source] SetVoltage='SOUR:VOLT' is not usable: it must hold one %f"},
      {"[Source]\nSetVoltage=SOUR:VOLT %s\n", "[Source] SetVoltage='SOUR:VOLT %s' is not usable"},
      {"[Source]\nTimeoutMs=0\n", "[Source] TimeoutMs='0' is not usable: a whole number from 10 to 60000"},
      {"[Source]\nTimeoutMs=2147483648\n", "[Source] TimeoutMs='2147483648' is not usable: a whole number from 10"},
      {"[Source]\nTimeoutMs=2s\n", "[Source] TimeoutMs='2s' is not usable"},
      {"[Source]\nOutputOff=\n", "[Source] OutputOff='' is not usable: the instrument needs this command"},
      {"[Source]\nOutputOn=OUTP\tON\n", "[Source] OutputOn='OUTP?ON' is not usable: a command of printable ASCII"},
      {"[Source]\nResource=GPIB0::22::INSTR\n", "[Source] Resource='GPIB0::22::INSTR' is not usable: "},
      {"[Meter]\nResource=TCPIP::10.0.0.6::99999::SOCKET\n", "[Meter] Resource='TCPIP::10.0.0.6::99999::SOCKET'"},
      {"[Meter]\nReadings=0\n", "[Meter] Readings='0' is not usable: a whole number from 1 to 100"},
      // A run a stop request could not end.
      {"[Meter]\nReadings=2147483647\n", "[Meter] Readings='2147483647' is not usable: a whole number from 1 to 100"},
      {"[Meter]\nSettleMs=2147483647\n", "[Meter] SettleMs='2147483647' is not usable: a whole number from 0 to 60000"},
      {"[Meter]\nSettleMs=-5\n", "[Meter] SettleMs='-5' is not usable: a whole number from 0 to 60000"},
      {"[Meter]\nTimeoutMs=-1\n", "[Meter] TimeoutMs='-1' is not usable: a whole number from 10 to 60000"},
      {"[Meter]\nRead=\n", "[Meter] Read='' is not usable: the instrument needs this command"},
      {"[Meter]\nConfigure=" + std::string(300, 'C') + "\n", "[Meter] Configure='CCCC"},
      {"[Meter]\nRouteDac1=ROUT:CLOS (@1)\x01\n", "[Meter] RouteDac1='ROUT:CLOS (@1)?' is not usable"},
  };
  for (const auto& [text, why] : cases) {
    // A new reader and error for each case keep an earlier refusal from standing in for this one.
    MemoryIniReader reader;
    reader.SetFile(kPath, text);
    std::string error;
    EXPECT_FALSE(LoadInstrumentSettings(reader, kPath, error)) << text;
    EXPECT_THAT(error, HasSubstr(std::string(kPath) + ": ")) << text;
    EXPECT_THAT(error, HasSubstr(why)) << text;
  }
}

// A pattern needs exactly one floating-point conversion. The refused ones show how narrow that is:
// none or two, another type (%d), a field width (%10f), a length modifier (%lf), a dot without
// digits (%.f), or a precision of 16 or more.
TEST(VoltageCommand, PutsTheVoltageIntoOneConversionOnly) {
  // The voltage -9.9996948 shows the rounding of each form: six decimals give -9.999695, %G keeps
  // six significant digits and gives -9.99969, and %.3e carries over to -1.000e+01. %% is no
  // conversion and comes out as one percent sign.
  const std::pair<const char*, const char*> good[] = {
      {"SOUR:VOLT %.6f", "SOUR:VOLT -9.999695"},
      {"SOUR:VOLT %f", "SOUR:VOLT -9.999695"},
      {"VOLT %.3e;OUTP ON", "VOLT -1.000e+01;OUTP ON"},
      {"VOLT %G", "VOLT -9.99969"},
      {"APPL %.2f V, 100%% LIMIT", "APPL -10.00 V, 100% LIMIT"},
  };
  for (const auto& [pattern, expected] : good) {
    const auto command = VoltageCommand(pattern, -9.9996948);
    ASSERT_TRUE(command) << pattern;
    EXPECT_EQ(*command, expected);
  }
  // Anything printf would take further than one number: never formatted.
  for (const char* bad : {"VOLT", "VOLT %s", "VOLT %n", "VOLT %d", "VOLT %f %f", "VOLT %",
                          "VOLT %.f", "VOLT %.123f", "VOLT %.16f", "VOLT %10f", "VOLT %lf"})
    EXPECT_FALSE(VoltageCommand(bad, 1.0)) << bad;
}

}  // namespace
}  // namespace kelm::instruments
