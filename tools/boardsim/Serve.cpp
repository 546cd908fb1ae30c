/*
 * Plays a voltage source and two meters as SCPI instruments over TCP on loopback, acting on one
 * emulated board. BenchServer::Start binds three listeners and starts a thread; Run polls on that
 * thread, cuts the received bytes into lines and hands them to Answer, which counts them, applies
 * the failure options and lets Execute do the work. Instruments belong to the server and not to a
 * connection, so clients of one port share its level, route and error queue. Index 0, 1 and 2 mean
 * source, DAC 0 meter and DAC 1 meter in listeners_, ports_ and instruments_ alike.
 */
#include "tools/boardsim/Serve.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <ostream>

namespace kelm::emu {
namespace {

// Limits that keep a misbehaving client from growing the server without end.
constexpr std::size_t kMaxLine = 4096;
constexpr std::size_t kMaxClients = 16;
constexpr std::size_t kMaxQueuedErrors = 20;
// What a calibrator at input channel 0 may put out.
constexpr double kSourceRangeVolts = 12.0;
const char kGarbage[] = "#\x01\x7Fgarbage\x02";

std::string Upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

// Gives one part more than there are separators, so "a::b" gives "a", "" and "b", and empty text
// gives one empty part. Matches relies on this: "SOUR::VOLT" has three nodes and cannot match a
// pattern of two.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find(separator, start)) != std::string::npos; start = end + 1)
    parts.push_back(text.substr(start, end - start));
  parts.push_back(text.substr(start));
  return parts;
}

// A SCPI header against a mnemonic pattern such as "SOURce:VOLTage": each
// node in its short form (the capitals) or its long form, in any case.
bool Matches(const std::string& header, const char* pattern) {
  std::string h = header;
  // SCPI allows a leading colon for the root, so ":SOUR:VOLT" means the same as "SOUR:VOLT".
  if (!h.empty() && h.front() == ':') h.erase(0, 1);
  const auto nodes = Split(Upper(h), ':');
  const auto wanted = Split(pattern, ':');
  if (nodes.size() != wanted.size()) return false;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    // "VOLTage" has the short form "VOLT": "volt" and "Voltage" match, "VOLTA" does not. The star
    // is kept, so "IDN" is no match for "*IDN".
    std::string shortForm;
    for (char c : wanted[i])
      if (std::isupper(static_cast<unsigned char>(c)) || c == '*') shortForm += c;
    if (nodes[i] != shortForm && nodes[i] != Upper(wanted[i])) return false;
  }
  return true;
}

bool MatchesAny(const std::string& header, std::initializer_list<const char*> patterns) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](const char* p) { return Matches(header, p); });
}

// Takes the text as a number only if strtod uses it up to the end: "2.5" passes, "2.5V" and an
// empty argument do not. strtod also reads "INF" and "NAN", which the isfinite test turns away.
std::optional<double> Number(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (*end != '\0' || !std::isfinite(value)) return std::nullopt;
  return value;
}

// Always signed with nine decimals: 1.5 gives "+1.500000000E+00".
std::string Reading(double volts) {
  char text[32];
  std::snprintf(text, sizeof text, "%+.9E", volts);
  return text;
}

// Returns an empty descriptor with `error` set on failure. The socket is non-blocking because a
// client may be gone between poll and accept, and a blocking accept would then hold up the whole
// bench.
UniqueFd Listen(bool ipv6, int port, int& bound, std::string& error) {
  UniqueFd fd(socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) {
    error = std::string("cannot make a socket: ") + std::strerror(errno);
    return UniqueFd();
  }
  const int yes = 1;
  // Lets a restarted server bind its port while old connections are still in TIME_WAIT.
  setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_storage address{};
  socklen_t length;
  if (ipv6) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&address);
    a->sin6_family = AF_INET6;
    a->sin6_port = htons(static_cast<std::uint16_t>(port));
    a->sin6_addr = in6addr_loopback;
    length = sizeof *a;
  } else {
    auto* a = reinterpret_cast<sockaddr_in*>(&address);
    a->sin_family = AF_INET;
    a->sin_port = htons(static_cast<std::uint16_t>(port));
    a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    length = sizeof *a;
  }
  if (bind(fd.Get(), reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      listen(fd.Get(), 8) != 0) {
    error = "cannot listen on port " + std::to_string(port) + ": " + std::strerror(errno);
    return UniqueFd();
  }
  // With port 0 the system has picked the port, so the number is read back from the socket.
  getsockname(fd.Get(), reinterpret_cast<sockaddr*>(&address), &length);
  bound = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6*>(&address)->sin6_port
                     : reinterpret_cast<sockaddr_in*>(&address)->sin_port);
  return fd;
}

}  // namespace

// One instrument of the bench, whichever connection talks to it.
struct BenchServer::Instrument {
  enum Role { Source, Meter };
  Instrument(Role role, int dac) : role(role), dac(dac), initialDac(dac) {}
  Role role;
  int dac;  // the meter's route
  int initialDac;
  // Kept while the output is off, and put on the board when it is switched on.
  double volts = 0.0;  // the source's level
  bool output = false;
  std::deque<std::string> errors;

  // A full queue keeps its oldest entries, and its newest one gives way to the overflow message.
  void Push(const char* error) {
    if (errors.size() < kMaxQueuedErrors) errors.push_back(error);
    else errors.back() = "-350,\"Queue overflow\"";
  }
};

struct BenchServer::Connection {
  UniqueFd fd;
  // Points into the server's instruments_. Connections are local to Run, and Stop joins that
  // thread before the members are destroyed.
  Instrument* instrument;
  // Received bytes that do not yet make a full line; a command may arrive in several pieces.
  std::string pending;
  bool dropped = false;  // closed by the drop option
};

BenchServer::BenchServer(Emulator& emulator, ServeOptions options)
    : emulator_(emulator), options_(options) {
  instruments_.push_back(std::make_unique<Instrument>(Instrument::Source, 0));
  for (int dac = 0; dac < 2; ++dac)
    instruments_.push_back(std::make_unique<Instrument>(Instrument::Meter, dac));
}

BenchServer::~BenchServer() { Stop(); }

bool BenchServer::Start(std::string& error) {
  const int wanted[3] = {options_.sourcePort, options_.dac0Port, options_.dac1Port};
  // Nothing has to be undone on a failure here or below: the thread does not run yet, so Stop
  // returns at once.
  for (int i = 0; i < 3; ++i) {
    listeners_[i] = Listen(options_.ipv6, wanted[i], ports_[i], error);
    if (!listeners_[i]) return false;
  }
  int wake[2];
  if (pipe2(wake, O_CLOEXEC) != 0) {
    error = std::string("cannot make a pipe: ") + std::strerror(errno);
    return false;
  }
  wakeRead_.Reset(wake[0]);
  wakeWrite_.Reset(wake[1]);
  thread_ = std::thread([this] { Run(); });
  return true;
}

void BenchServer::Stop() {
  // Makes a second call harmless, such as the destructor's after an explicit Stop.
  if (!thread_.joinable()) return;
  // One byte in the pipe wakes the poll in Run, which waits without a timeout.
  const char stop = 1;
  (void)!write(wakeWrite_.Get(), &stop, 1);
  thread_.join();
}

void BenchServer::Run() {
  std::vector<Connection> connections;
  for (;;) {
    // The order is fixed: the wake pipe at 0, the listeners at 1 to 3, the connections from 4 on.
    // The indexes below depend on it.
    std::vector<pollfd> polled{{wakeRead_.Get(), POLLIN, 0}};
    for (const UniqueFd& l : listeners_) polled.push_back({l.Get(), POLLIN, 0});
    for (const Connection& c : connections) polled.push_back({c.fd.Get(), POLLIN, 0});
    if (poll(polled.data(), polled.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (polled[0].revents) return;
    for (int i = 0; i < 3; ++i) {
      if (!polled[1 + i].revents) continue;
      UniqueFd client(accept4(listeners_[i].Get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
      // A client over the limit is accepted first and then closed as `client` goes out of scope.
      // Left in the backlog, it would keep the listener readable and the loop spinning.
      if (!client || connections.size() >= kMaxClients) continue;
      const int yes = 1;
      setsockopt(client.Get(), IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
      connections.push_back({std::move(client), instruments_[i].get(), {}});
    }
    // Connections accepted above were not polled yet: only the first ones are.
    const std::size_t polledConnections = polled.size() - 4;
    // Runs backwards because erase moves the later connections down: the ones still to be visited
    // keep their index and stay in step with `polled`.
    for (std::size_t i = polledConnections; i-- > 0;) {
      if (!polled[4 + i].revents) continue;
      Connection& c = connections[i];
      char buffer[4096];
      const ssize_t n = recv(c.fd.Get(), buffer, sizeof buffer, 0);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      // Zero bytes mean that the client has closed its side.
      bool drop = n <= 0;
      if (!drop) {
        c.pending.append(buffer, static_cast<std::size_t>(n));
        // One read may hold several commands, and they are answered in the order sent.
        for (std::size_t end; (end = c.pending.find('\n')) != std::string::npos;) {
          std::string line = c.pending.substr(0, end);
          c.pending.erase(0, end + 1);
          if (!line.empty() && line.back() == '\r') line.pop_back();
          Answer(c, line);
          // The remaining lines of a dropped connection are not carried out.
          if (c.dropped) break;
        }
        // What is left in `pending` has no newline, so the limit applies to an unfinished line.
        drop = c.dropped || c.pending.size() > kMaxLine;
      }
      if (drop) connections.erase(connections.begin() + static_cast<long>(i));
    }
  }
}

// Blank lines are not counted. The options are tested in a fixed order: drop, stop, then, after
// the command has been carried out, mute before garbage.
void BenchServer::Answer(Connection& connection, const std::string& line) {
  if (line.find_first_not_of(" \t") == std::string::npos) return;
  ++commands_;
  // Equality makes the drop happen once. With dropAfter 3 the fourth command, from whichever
  // connection, closes its connection; the fifth is handled as usual.
  if (options_.dropAfter >= 0 && commands_ == options_.dropAfter + 1) {
    connection.dropped = true;
    return;
  }
  if (options_.stopAfter >= 0 && commands_ > options_.stopAfter) return;
  bool query = false;
  // Carried out before the mute test, so a muted command still changes the instrument; a muted
  // error query still takes its entry off the queue.
  std::string reply = Execute(*connection.instrument, line, query);
  if (!query || (options_.muteAfter >= 0 && commands_ > options_.muteAfter)) return;
  if (options_.garbageAfter >= 0 && commands_ > options_.garbageAfter) reply = kGarbage;
  reply += "\n";
  // A client that does not read its replies loses them rather than stall
  // the bench for every other client.
  (void)!send(connection.fd.Get(), reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

// Needs a line that is not blank, which Answer ensures. " SOUR:VOLT?" gives the header "SOUR:VOLT"
// with `query` set; "outp  on " gives "outp" and the argument "ON".
std::string BenchServer::Execute(Instrument& in, const std::string& line, bool& query) {
  const auto start = line.find_first_not_of(" \t");
  const auto split = line.find_first_of(" \t", start);
  std::string header = line.substr(start, split == std::string::npos ? std::string::npos : split - start);
  std::string argument;
  if (split != std::string::npos) {
    const auto a = line.find_first_not_of(" \t", split);
    const auto b = line.find_last_not_of(" \t");
    if (a != std::string::npos) argument = Upper(line.substr(a, b - a + 1));
  }
  query = !header.empty() && header.back() == '?';
  if (query) header.pop_back();
  const bool source = in.role == Instrument::Source;
  const int board = options_.board;
  auto bad = [&](const char* error) {
    in.Push(error);
    return std::string();
  };

  if (query && Matches(header, "*IDN"))
    return source ? "KELM,boardsim source,board " + std::to_string(board) + ",1.0"
                  : "KELM,boardsim meter,board " + std::to_string(board) + ",1.0";
  // Commands run one after the other on one thread, so the earlier ones are complete by now.
  if (query && Matches(header, "*OPC")) return "1";
  if (query && MatchesAny(header, {"SYSTem:ERRor", "SYSTem:ERRor:NEXT"})) {
    if (in.errors.empty()) return "0,\"No error\"";
    std::string error = in.errors.front();
    in.errors.pop_front();
    return error;
  }
  if (!query && Matches(header, "*CLS")) {
    in.errors.clear();
    return "";
  }
  // The route returns to the DAC of the meter's own port. The error queue stays; *CLS empties it.
  if (!query && Matches(header, "*RST")) {
    in.volts = 0.0;
    in.output = false;
    in.dac = in.initialDac;
    if (source) emulator_.SetSourceVolts(board, 0.0);
    return "";
  }

  if (source && MatchesAny(header, {"SOURce:VOLTage", "SOURce:VOLTage:LEVel", "VOLTage"})) {
    if (query) return Reading(in.volts);
    const auto volts = Number(argument);
    if (!volts) return bad("-224,\"Illegal parameter value\"");
    // 12 V itself is accepted. A refused value leaves the old level in place.
    if (std::fabs(*volts) > kSourceRangeVolts) return bad("-222,\"Data out of range\"");
    in.volts = *volts;
    if (in.output) emulator_.SetSourceVolts(board, in.volts);
    return "";
  }
  if (source && Matches(header, "OUTPut")) {
    if (query) return in.output ? "1" : "0";
    if (argument != "ON" && argument != "OFF" && argument != "1" && argument != "0")
      return bad("-224,\"Illegal parameter value\"");
    in.output = argument == "ON" || argument == "1";
    // Off puts 0 V on the board but keeps the level, so the next ON brings it back.
    emulator_.SetSourceVolts(board, in.output ? in.volts : 0.0);
    return "";
  }

  if (!source && !query && Matches(header, "CONFigure:VOLTage:DC")) return "";
  if (!source && query && MatchesAny(header, {"READ", "MEASure:VOLTage:DC"})) {
    const auto volts = emulator_.MeterVolts(board, in.dac);
    if (!volts) {
      // The query still gets a number, so a waiting client does not hang; the queue holds the
      // reason.
      in.Push("-241,\"Hardware missing\"");
      return "+9.900000000E+37";
    }
    return Reading(*volts);
  }
  if (!source && Matches(header, "ROUTe:CLOSe")) {
    if (query) return "(@" + std::to_string(in.dac) + ")";
    if (argument != "(@0)" && argument != "(@1)") return bad("-224,\"Illegal parameter value\"");
    // The digit follows "(@", so "(@1)" gives 1; the test above admits no other digit than 0 or 1.
    in.dac = argument[2] - '0';
    return "";
  }
  // A query the instrument does not know gets no reply, as on a real one;
  // the error queue tells why.
  in.Push("-113,\"Undefined header\"");
  // Tells Answer to send nothing, not even garbage.
  query = false;
  return "";
}

std::string Serve(Emulator& emulator, const ServeOptions& options, std::ostream& out) {
  if (!emulator.HasBoard(options.board))
    return "there is no board " + std::to_string(options.board);
  // The signals are taken by sigwait below; the server thread, started
  // with them blocked, never sees them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  sigset_t previous;
  // Must come before Start, because a new thread inherits the signal mask of its creator.
  pthread_sigmask(SIG_BLOCK, &stopSignals, &previous);
  std::string error;
  {
    BenchServer server(emulator, options);
    if (server.Start(error)) {
      // The endl at the end flushes, so a program reading these lines through a pipe has the ports
      // before sigwait blocks.
      out << "source " << server.Host() << " " << server.SourcePort() << "\n"
          << "dac0 " << server.Host() << " " << server.MeterPort(0) << "\n"
          << "dac1 " << server.Host() << " " << server.MeterPort(1) << std::endl;
      int signal = 0;
      sigwait(&stopSignals, &signal);
    }
  }
  // Restored after the inner block has ended the server, so a further signal cannot interrupt the
  // shutdown.
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return error;
}

}  // namespace kelm::emu
