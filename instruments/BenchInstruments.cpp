#include "instruments/BenchInstruments.h"

namespace kelm::instruments {

void StopRequest::Ask() {
  asked_ = true;
  wake_.Set();
}

bool StopRequest::Wait(IClock& clock, std::chrono::milliseconds time) {
  if (Asked()) return false;
  if (time.count() > 0) clock.WaitUntil(clock.Now() + time, wake_);
  return !Asked();
}

bool DcSource::SetVoltage(double volts) {
  // The pattern was checked when the settings were read.
  return session_.Command(VoltageCommand(commands_.setVoltage, volts).value());
}

bool DcVoltmeter::RouteToDac(int dac) {
  const std::string& route = commands_.routeDac[dac == 1 ? 1 : 0];
  return route.empty() || session_.Command(route);
}

bool DcVoltmeter::Stopped() {
  stopped_ = true;
  stoppedText_ = session_.Name() + " at " + session_.Resource() + ": stopped before its reading";
  return false;
}

bool DcVoltmeter::Measure(double& volts) {
  stopped_ = false;
  if (!stop_.Wait(clock_, std::chrono::milliseconds(commands_.settleMs))) return Stopped();
  double sum = 0.0;
  for (int i = 0; i < commands_.readings; ++i) {
    if (stop_.Asked()) return Stopped();
    double reading = 0.0;
    if (!session_.QueryNumber(commands_.read, reading)) return false;
    sum += reading;
  }
  volts = sum / commands_.readings;
  return true;
}

}  // namespace kelm::instruments
