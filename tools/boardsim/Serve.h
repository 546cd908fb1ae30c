#pragma once
// The emulated bench as network instruments: a DC source whose output is
// the voltage at input channel 0 of a board, and a DC voltmeter at DAC 0 or
// DAC 1, each answering SCPI lines on its own TCP port on loopback only.
// The meter of each DAC port starts routed to its DAC; "ROUT:CLOS (@1)"
// moves it. Readings come from the board's bench meter, with its noise and
// resolution. For failure tests the server can go silent or answer garbage
// after a number of commands.

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "emulator/Emulator.h"
#include "platform/UniqueFd.h"

namespace kelm::emu {

struct ServeOptions {
  int board = 0;
  bool ipv6 = false;  // ::1 instead of 127.0.0.1
  // 0: any free port (the ones taken are told by the server).
  int sourcePort = 5025;
  int dac0Port = 5026;
  int dac1Port = 5027;
  // Commands (over every connection) answered before the server reads and
  // drops everything, or answers every query with garbage; -1: never.
  long stopAfter = -1;
  long garbageAfter = -1;
  // Commands after which the server still carries out every command but
  // answers no query (its replies are lost); -1: never.
  long muteAfter = -1;
  // Commands after which the connection that sends the next one is closed
  // without carrying it out, once (the cable was pulled and put back); new
  // connections are answered as before. -1: never.
  long dropAfter = -1;
};

class BenchServer {
 public:
  BenchServer(Emulator& emulator, ServeOptions options);
  ~BenchServer();
  BenchServer(const BenchServer&) = delete;
  BenchServer& operator=(const BenchServer&) = delete;

  // Binds the ports and starts answering on a thread of its own.
  bool Start(std::string& error);
  void Stop();
  // The ports bound (valid after Start).
  int SourcePort() const { return ports_[0]; }
  int MeterPort(int dac) const { return ports_[1 + dac]; }
  const char* Host() const { return options_.ipv6 ? "::1" : "127.0.0.1"; }

 private:
  struct Instrument;
  struct Connection;
  void Run();
  void Answer(Connection& connection, const std::string& line);
  std::string Execute(Instrument& instrument, const std::string& line, bool& query);

  Emulator& emulator_;
  ServeOptions options_;
  std::vector<std::unique_ptr<Instrument>> instruments_;  // source, dac0 meter, dac1 meter
  UniqueFd listeners_[3];
  int ports_[3] = {0, 0, 0};
  UniqueFd wakeRead_;
  UniqueFd wakeWrite_;
  std::thread thread_;
  long commands_ = 0;
};

// boardsim serve: serves until SIGINT or SIGTERM, after telling the ports
// on `out` ("source 127.0.0.1 5025", "dac0 ...", "dac1 ..."). An empty
// result, else the reason it could not start.
std::string Serve(Emulator& emulator, const ServeOptions& options, std::ostream& out);

}  // namespace kelm::emu
