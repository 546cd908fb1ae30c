// A session's replies and a meter's waits over a scripted link: what counts
// as a reading, lines that come unasked, and a stop that ends a settle wait
// or a series of readings. Then the unasked lines over a real socket.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <functional>
#include <thread>

#include "instruments/BenchInstruments.h"
#include "instruments/ScpiSession.h"
#include "platform/UniqueFd.h"

namespace kelm::instruments {
namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::HasSubstr;

const char kMeterAt[] = "TCPIP::10.0.0.6::5025::SOCKET";

// An instrument as a script: each command is kept, a query is answered by
// `answer`, and lines put into `unasked` wait on the link until taken.
struct Script {
  std::vector<std::string> sent;
  std::function<std::string(const std::string& command)> answer;
  std::vector<std::string> unasked;
  // Called with each command as it is sent.
  std::function<void(const std::string& command)> onSend;
};

class ScriptedLink final : public IScpiLink {
 public:
  explicit ScriptedLink(Script& script) : script_(script) {}
  bool Send(const std::string& command, std::string&) override {
    script_.sent.push_back(command);
    if (script_.onSend) script_.onSend(command);
    if (command.ends_with('?')) replies_.push_back(command == "SYST:ERR?" ? "0,\"No error\"" : script_.answer(command));
    return true;
  }
  bool Receive(std::string& reply, std::string& error) override {
    if (replies_.empty()) {
      error = "no answer within 100 ms";
      return false;
    }
    reply = replies_.front();
    replies_.pop_front();
    return true;
  }
  std::vector<std::string> TakeWaiting() override { return std::exchange(script_.unasked, {}); }

 private:
  Script& script_;
  std::deque<std::string> replies_;
};

class Scripted : public testing::Test {
 protected:
  ScpiSession& Meter() {
    session = std::make_unique<ScpiSession>("meter", kMeterAt, std::make_unique<ScriptedLink>(script),
                                            [this](const std::string& line) { logged.push_back(line); });
    return *session;
  }

  Script script;
  std::vector<std::string> logged;
  std::unique_ptr<ScpiSession> session;
};

TEST(ParseNumber, TakesADecimalNumberOnlyAndSaysWhyNot) {
  const std::pair<const char*, double> good[] = {
      {"+1.234567890E+00", 1.23456789}, {" -2.5 ", -2.5}, {"0", 0.0}, {"-0.000E+00", 0.0},
      {".5", 0.5}, {"7.", 7.0}, {"+.25e-3", 0.25e-3}, {"1E30", 1e30}, {"-9.8999E37", -9.8999e37},
  };
  for (const auto& [reply, value] : good) {
    const std::optional<double> number = ParseNumber(reply);
    ASSERT_TRUE(number) << reply;
    EXPECT_DOUBLE_EQ(*number, value) << reply;
  }
  const std::pair<const char*, const char*> bad[] = {
      {"", "is empty"},
      {"0x1p3", "is not a decimal number"},
      {"0X10", "is not a decimal number"},
      {"inf", "is not a decimal number"},
      {"nan", "is not a decimal number"},
      {"NAN", "is not a decimal number"},
      {"1.0 V", "is not a decimal number"},
      {"1.0,2.0", "is not a decimal number"},
      {"1,5", "is not a decimal number"},
      {"1e", "is not a decimal number"},
      {"e5", "is not a decimal number"},
      {".", "is not a decimal number"},
      {"--1", "is not a decimal number"},
      {"#\x01garbage", "is not a decimal number"},
      {"1e-400", "underflows to zero"},
      {"-4.9e-999", "underflows to zero"},
      {"1e400", "overflows"},
      {"+9.9E+37", "is the overload value 9.9E37"},
      {"-9.90000000E+37", "is the overload value 9.9E37"},
      {"1E300", "is the overload value 9.9E37"},
  };
  for (const auto& [reply, why] : bad) {
    std::string said;
    EXPECT_FALSE(ParseNumber(reply, &said)) << reply;
    EXPECT_THAT(said, HasSubstr(why)) << reply;
  }
}

// What no reading is ends the query with an error naming the meter, its
// address, the command and why.
TEST_F(Scripted, AReplyThatIsNoReadingNamesTheMeter) {
  for (const char* reply : {"0x1p3", "1e-400", "9.9E37"}) {
    script.answer = [reply](const std::string&) { return reply; };
    double value = 0;
    EXPECT_FALSE(Meter().QueryNumber("READ?", value));
    EXPECT_THAT(session->Error(), HasSubstr(std::string("meter at ") + kMeterAt + ", command \"READ?\": the reply '" +
                                            reply + "' is not a reading: it "));
  }
}

// Lines the instrument sent unasked are thrown away, each logged, before a
// query goes out: the reply taken is the answer to that query.
TEST_F(Scripted, LinesSentUnaskedAreDiscardedAndLoggedBeforeEachCommand) {
  script.answer = [](const std::string& query) { return query == "READ?" ? "+2.5E+00" : "KELM,meter,1,1.0"; };
  ScpiSession& meter = Meter();
  script.unasked = {"+9.0E+00", "EVENT 7"};
  double value = 0;
  ASSERT_TRUE(meter.QueryNumber("READ?", value)) << meter.Error();
  EXPECT_EQ(value, 2.5);
  EXPECT_THAT(logged, ElementsAre(std::string("meter at ") + kMeterAt + ": discarded '+9.0E+00', sent unasked before \"READ?\"",
                                  std::string("meter at ") + kMeterAt + ": discarded 'EVENT 7', sent unasked before \"READ?\""));
  // Between a setting and the look into its error queue too.
  logged.clear();
  script.onSend = [this](const std::string& command) {
    if (command == "CONF:VOLT:DC 10") script.unasked = {"+1.0E+00"};
  };
  ASSERT_TRUE(meter.Command("CONF:VOLT:DC 10")) << meter.Error();
  EXPECT_THAT(logged, ElementsAre(HasSubstr("discarded '+1.0E+00', sent unasked before \"SYST:ERR?\"")));
}

class StoppedMeter : public Scripted {
 protected:
  DcVoltmeter MakeMeter(int settleMs, int readings) {
    MeterCommands commands;
    commands.settleMs = settleMs;
    commands.readings = readings;
    script.answer = [](const std::string&) { return "+1.0E+00"; };
    return DcVoltmeter(Meter(), commands, clock, stop);
  }

  ManualClock clock;
  StopRequest stop;
};

// A settle wait of an hour ends when the stop is asked: the measurement
// returns without waiting out the hour and without reading.
TEST_F(StoppedMeter, AStopEndsTheSettleWait) {
  DcVoltmeter meter = MakeMeter(3600 * 1000, 1);
  bool measured = true;
  std::thread run([&] {
    double volts = 0;
    measured = meter.Measure(volts);
  });
  EXPECT_TRUE(clock.AwaitBlockedWaiter()) << "the settle wait never began";
  stop.Ask();
  run.join();
  EXPECT_FALSE(measured);
  EXPECT_THAT(meter.Error(), HasSubstr("meter at " + std::string(kMeterAt) + ": stopped before its reading"));
  EXPECT_EQ(clock.Now(), IClock::Duration(0));
  EXPECT_TRUE(script.sent.empty());
}

// A series of readings takes none after the stop; a stop asked before the
// measurement ends it at once.
TEST_F(StoppedMeter, AStopEndsASeriesOfReadings) {
  DcVoltmeter meter = MakeMeter(0, 100);
  int reads = 0;
  script.onSend = [&](const std::string& command) {
    if (command == "READ?" && ++reads == 3) stop.Ask();
  };
  double volts = 0;
  EXPECT_FALSE(meter.Measure(volts));
  EXPECT_EQ(reads, 3);
  EXPECT_FALSE(meter.Measure(volts));
  EXPECT_EQ(reads, 3);
}

// A peer on loopback that answers its identity with a second, unasked line
// in the same write, and every reading with 1.5.
class ChattyPeer {
 public:
  ChattyPeer() {
    listener_.Reset(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listener_.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_.Get(), 1) != 0 ||
        getsockname(listener_.Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
      return;
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~ChattyPeer() {
    if (thread_.joinable()) thread_.join();
  }
  int Port() const { return port_; }

 private:
  void Serve() {
    // A guard against a client that never comes, far above a connect's time.
    pollfd p{listener_.Get(), POLLIN, 0};
    if (poll(&p, 1, 10000) <= 0) return;
    UniqueFd client(accept4(listener_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
    std::string pending;
    char buffer[256];
    for (ssize_t n; (n = recv(client.Get(), buffer, sizeof buffer, 0)) > 0;) {
      pending.append(buffer, static_cast<std::size_t>(n));
      for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
        const std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        const std::string reply = line == "*IDN?" ? "KELM,peer,0,1.0\nEVENT 1\n" : "+1.5E+00\n";
        (void)!send(client.Get(), reply.data(), reply.size(), MSG_NOSIGNAL);
      }
    }
  }

  UniqueFd listener_;
  int port_ = 0;
  std::thread thread_;
};

TEST(SocketSession, ALineSentUnaskedIsNotTakenForTheNextReply) {
  ChattyPeer peer;
  ASSERT_GT(peer.Port(), 0);
  const std::string resource = "TCPIP::127.0.0.1::" + std::to_string(peer.Port()) + "::SOCKET";
  std::vector<std::string> logged;
  std::string error;
  auto session = ScpiSession::Connect("meter", resource, 2s, error,
                                      [&](const std::string& line) { logged.push_back(line); });
  ASSERT_TRUE(session) << error;
  double value = 0;
  ASSERT_TRUE(session->QueryNumber("READ?", value)) << session->Error();
  EXPECT_EQ(value, 1.5);
  EXPECT_THAT(logged, ElementsAre("meter at " + resource + ": discarded 'EVENT 1', sent unasked before \"READ?\""));
}

}  // namespace
}  // namespace kelm::instruments
