/*
 * Turns the two bench roles into session commands: the source puts its voltage into the configured
 * pattern, the meter settles, then averages readings.
 */
#include "instruments/BenchInstruments.h"

namespace kelm::instruments {

bool DcSource::SetVoltage(double volts) {
  // The pattern was checked when the settings were read.
  return session_.Command(VoltageCommand(commands_.setVoltage, volts).value());
}

bool DcVoltmeter::RouteToDac(int dac) {
  const std::string& route = commands_.routeDac[dac == 1 ? 1 : 0];
  return route.empty() || session_.Command(route);
}

bool DcVoltmeter::Measure(double& volts) {
  clock_.SleepFor(std::chrono::milliseconds(commands_.settleMs));
  double sum = 0.0;
  for (int i = 0; i < commands_.readings; ++i) {
    double reading = 0.0;
    // One failed reading fails the whole measurement and leaves `volts` unchanged.
    if (!session_.QueryNumber(commands_.read, reading)) return false;
    sum += reading;
  }
  volts = sum / commands_.readings;
  return true;
}

}  // namespace kelm::instruments
