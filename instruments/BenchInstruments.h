#pragma once
// The two roles an automatic run needs, each speaking the command set of
// its settings over a SCPI session: a DC source at input channel 0 and a DC
// voltmeter at an output.

#include <string>

#include "instruments/InstrumentSettings.h"
#include "instruments/ScpiSession.h"
#include "platform/Clock.h"

namespace kelm::instruments {

class DcSource {
 public:
  DcSource(ScpiSession& session, SourceCommands commands)
      : session_(session), commands_(std::move(commands)) {}
  bool SetVoltage(double volts);
  bool OutputOn() { return session_.Command(commands_.outputOn); }
  bool OutputOff() { return session_.Command(commands_.outputOff); }
  const std::string& Error() const { return session_.Error(); }

 private:
  ScpiSession& session_;
  SourceCommands commands_;
};

class DcVoltmeter {
 public:
  DcVoltmeter(ScpiSession& session, MeterCommands commands, IClock& clock)
      : session_(session), commands_(std::move(commands)), clock_(clock) {}
  bool Configure() { return session_.Command(commands_.configure); }
  // Puts the meter on DAC 0 or 1 by the route command of the settings; an
  // empty command leaves it where it is wired.
  bool RouteToDac(int dac);
  // Waits the settle time, then averages the configured number of readings.
  bool Measure(double& volts);
  const std::string& Error() const { return session_.Error(); }

 private:
  ScpiSession& session_;
  MeterCommands commands_;
  IClock& clock_;
};

}  // namespace kelm::instruments
