/*
 * Sends the source its voltage commands and averages the meter's readings, ending early once a
 * stop is asked. The stop is a flag plus an event that cuts the clock's wait short. Failures come
 * back as false, with their text in Error().
 */
#include "instruments/BenchInstruments.h"

#include <cmath>
#include <numeric>
#include <vector>

namespace kelm::instruments {

void StopRequest::Ask() {
  // Flag before event, so that a wait this wakes finds the stop already asked.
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
  std::vector<double> readings;
  for (int i = 0; i < commands_.readings; ++i) {
    // Looked at before each reading, so a stop during the last one still yields a value.
    if (stop_.Asked()) return Stopped();
    double reading = 0.0;
    if (!session_.QueryNumber(commands_.read, reading)) return false;
    readings.push_back(reading);
  }
  volts = std::accumulate(readings.begin(), readings.end(), 0.0) / commands_.readings;
  // About the mean, in a second pass: readings of 10 V that differ in their
  // microvolts lose nothing to cancellation.
  double squares = 0.0;
  // Readings 1, 2 and 3 give mean 2, squares 2, and sqrt(2 / 2) = 1.
  for (double reading : readings) squares += (reading - volts) * (reading - volts);
  lastStandardDeviation_ = readings.size() > 1 ? std::sqrt(squares / static_cast<double>(readings.size() - 1)) : 0.0;
  return true;
}

}  // namespace kelm::instruments
