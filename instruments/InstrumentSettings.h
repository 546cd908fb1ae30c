#pragma once
// The bench instruments of automatic runs, in our own settings file beside
// the programs' profiles (the one the records use, BenchSettingsPath()):
//
//   [Source]
//   Resource=TCPIP::192.168.1.20::5025::SOCKET
//   SetVoltage=SOUR:VOLT %.6f   ; one number conversion: %f, %e or %g, with
//                               ; an optional precision (%.6f); %% is a %
//   OutputOn=OUTP ON
//   OutputOff=OUTP OFF
//   TimeoutMs=2000              ; for every reply
//   [Meter]
//   Resource=TCPIP::192.168.1.21::INSTR
//   Configure=CONF:VOLT:DC 10
//   Read=READ?
//   SettleMs=500                ; after the source changed, before reading
//   Readings=1                  ; readings averaged into one value
//   TimeoutMs=2000
//   RouteDac0=ROUT:CLOS (@0)    ; puts the meter on DAC 0 (DAC 1) before an
//   RouteDac1=ROUT:CLOS (@1)    ; output is read; empty: nothing is sent, the
//                               ; meter stays where it is wired
//
// A missing key keeps the generic default shown above. Allowed values: the
// resources empty or an address as Resource.h reads them; every command one
// line of printable ASCII of at most 255 characters, not empty except the
// routes; TimeoutMs 10 to 60000 (below 10 ms no instrument answers on a
// network; a minute covers the slowest reading, and a stop waits for the
// request in flight); SettleMs 0 to 60000; Readings 1 to 100 (each is one
// reading's time and every point waits for all of them).

#include <optional>
#include <string>

#include "platform/PrivateProfile.h"

namespace kelm::instruments {

struct SourceCommands {
  std::string setVoltage = "SOUR:VOLT %.6f";
  std::string outputOn = "OUTP ON";
  std::string outputOff = "OUTP OFF";
};

struct MeterCommands {
  std::string configure = "CONF:VOLT:DC 10";
  std::string read = "READ?";
  int settleMs = 500;
  int readings = 1;
  // One meter, two outputs: the scanner channel or switch of each DAC.
  std::string routeDac[2] = {"ROUT:CLOS (@0)", "ROUT:CLOS (@1)"};
};

struct InstrumentSettings {
  std::string sourceResource;
  std::string meterResource;
  int sourceTimeoutMs = 2000;
  int meterTimeoutMs = 2000;
  SourceCommands source;
  MeterCommands meter;
};

// The settings, or nullopt with `error` naming the file, the key, its value
// and what is allowed. A missing file gives the defaults.
std::optional<InstrumentSettings> LoadInstrumentSettings(IPrivateProfileReader& reader,
                                                         const std::string& path,
                                                         std::string& error);

// The voltage command with `volts` put in; nullopt when `pattern` is not
// text with exactly one %f, %e or %g conversion. The pattern is read here,
// never handed to printf, since it comes from a file.
std::optional<std::string> VoltageCommand(const std::string& pattern, double volts);

}  // namespace kelm::instruments
