#pragma once
// The two roles an automatic run needs, each speaking the command set of
// its settings over a SCPI session: a DC source at input channel 0 and a DC
// voltmeter at an output.

#include <atomic>
#include <string>

#include "instruments/InstrumentSettings.h"
#include "instruments/ScpiSession.h"
#include "platform/Clock.h"

namespace kelm::instruments {

// A run's stop as its waits hear it: a settle wait ends the moment a stop is
// asked, and a series of readings takes no reading after it. Any thread may
// ask; once asked it stays asked.
class StopRequest {
 public:
  void Ask();
  bool Asked() const { return asked_.load(); }
  // Waits `time` on `clock`; false when the stop was asked before or during
  // the wait.
  bool Wait(IClock& clock, std::chrono::milliseconds time);

 private:
  std::atomic<bool> asked_{false};
  AutoResetEvent wake_;
};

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
  DcVoltmeter(ScpiSession& session, MeterCommands commands, IClock& clock, StopRequest& stop)
      : session_(session), commands_(std::move(commands)), clock_(clock), stop_(stop) {}
  bool Configure() { return session_.Command(commands_.configure); }
  // Puts the meter on DAC 0 or 1 by the route command of the settings; an
  // empty command leaves it where it is wired.
  bool RouteToDac(int dac);
  // Waits the settle time, then averages the configured number of readings;
  // false, with Error() saying so, when the stop was asked meanwhile.
  bool Measure(double& volts);
  // The sample standard deviation of the readings the last value averaged
  // (0 for a single reading), and how many there were.
  double LastStandardDeviation() const { return lastStandardDeviation_; }
  int ReadingsPerValue() const { return commands_.readings; }
  const std::string& Error() const { return stopped_ ? stoppedText_ : session_.Error(); }

 private:
  bool Stopped();

  ScpiSession& session_;
  MeterCommands commands_;
  IClock& clock_;
  StopRequest& stop_;
  bool stopped_ = false;
  std::string stoppedText_;
  double lastStandardDeviation_ = 0.0;
};

}  // namespace kelm::instruments
