// SCPI over a raw TCP socket: commands and replies are lines ending in "\n".
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "instruments/ScpiLink.h"
#include "instruments/TcpConnect.h"
#include "platform/UniqueFd.h"

namespace kelm::instruments {

// Defined in Vxi11Link.cpp and declared here for OpenLink, which chooses between the two
// transports.
std::unique_ptr<IScpiLink> OpenVxi11Link(const Resource& resource,
                                         std::chrono::milliseconds timeout, std::string& error);

namespace {

using Clock = std::chrono::steady_clock;
// A reply longer than this is not a reading or an identity: the peer is not
// speaking SCPI, and waiting for its line end could take forever.
constexpr std::size_t kMaxReply = 64 * 1024;

// Clamped at zero because poll takes a negative timeout as a wait without end.
int RemainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

// Waits for `events` on the socket until the deadline; false at the deadline.
bool WaitFor(int fd, short events, Clock::time_point deadline) {
  pollfd p{fd, events, 0};
  for (;;) {
    // The time left is worked out anew each round, so signals that interrupt the wait cannot
    // stretch it past the deadline.
    const int ready = poll(&p, 1, RemainingMs(deadline));
    // Ready can also mean an error or a hang-up; the caller's next send, recv or getsockopt finds
    // out which.
    if (ready > 0) return true;
    if (ready == 0) return false;
    if (errno != EINTR) return false;
  }
}

// Tries the socket first and waits only when it would block, which needs the non-blocking
// descriptor ConnectTcp returns: on a blocking one, send and recv could outlast the timeout.
class SocketLink final : public IScpiLink {
 public:
  SocketLink(UniqueFd fd, std::chrono::milliseconds timeout)
      : fd_(std::move(fd)), timeout_(timeout) {}

  bool Send(const std::string& command, std::string& error) override {
    const std::string line = command + "\n";
    // One deadline covers the whole line, however many pieces it is sent in.
    const auto deadline = Clock::now() + timeout_;
    std::size_t sent = 0;
    while (sent < line.size()) {
      // The kernel may take only part of the line, so `sent` marks where to go on. MSG_NOSIGNAL
      // turns a closed connection into an error return instead of a SIGPIPE, which by default
      // would end the program.
      const ssize_t n = send(fd_.Get(), line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
      if (n > 0) {
        sent += static_cast<std::size_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        if (!WaitFor(fd_.Get(), POLLOUT, deadline)) {
          error = "could not send within " + std::to_string(timeout_.count()) + " ms";
          return false;
        }
      } else {
        error = std::string("the connection broke (") + std::strerror(errno) + ")";
        return false;
      }
    }
    return true;
  }

  bool Receive(std::string& reply, std::string& error) override {
    const auto deadline = Clock::now() + timeout_;
    for (;;) {
      // Buffered bytes come before the socket: if "1.0\n2.0\n" arrives at once, the first call
      // returns "1.0" and the next "2.0" without a recv. Waiting first could time out on a reply
      // already here.
      if (TakeLine(reply)) return true;
      // Tested after TakeLine, so only bytes without a line end count. They are dropped so that
      // the next reply does not start with them.
      if (pending_.size() > kMaxReply) {
        error = "the reply has no line end within " + std::to_string(kMaxReply) + " bytes";
        pending_.clear();
        return false;
      }
      // A reply cut off by the deadline stays in pending_, where later bytes can complete it or
      // TakeWaiting can clear it.
      if (!WaitFor(fd_.Get(), POLLIN, deadline)) {
        error = "no answer within " + std::to_string(timeout_.count()) + " ms";
        return false;
      }
      char buffer[4096];
      const ssize_t n = recv(fd_.Get(), buffer, sizeof buffer, 0);
      if (n > 0) {
        pending_.append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0) {
        error = "the instrument closed the connection";
        return false;
      } else if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
        error = std::string("the connection broke (") + std::strerror(errno) + ")";
        return false;
      }
    }
  }

  std::vector<std::string> TakeWaiting() override {
    char buffer[4096];
    // Stops when nothing more is there, or once the buffer exceeds kMaxReply, so an instrument
    // that sends without pause cannot hold the caller here. A closed or broken connection also
    // ends the loop; it is not reported from here.
    for (ssize_t n; pending_.size() <= kMaxReply &&
                    (n = recv(fd_.Get(), buffer, sizeof buffer, MSG_DONTWAIT)) > 0;)
      pending_.append(buffer, static_cast<std::size_t>(n));
    std::vector<std::string> waiting;
    for (std::string line; TakeLine(line);) waiting.push_back(line);
    // A line begun without its end is no reply either.
    if (!pending_.empty()) waiting.push_back(std::exchange(pending_, {}));
    return waiting;
  }

 private:
  // Cuts the first line off pending_: "1.5\r\n2" gives "1.5" and leaves "2". Without a line end,
  // both strings stay as they are.
  bool TakeLine(std::string& line) {
    const auto end = pending_.find('\n');
    if (end == std::string::npos) return false;
    line = pending_.substr(0, end);
    pending_.erase(0, end + 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
  }

  UniqueFd fd_;
  std::chrono::milliseconds timeout_;
  std::string pending_;  // received bytes past the last reply
};

}  // namespace

// Tries the host's addresses in turn and returns the first that connects. Each failed attempt adds
// its reason to `error`, so a host with two addresses can end with two reasons after the common
// opening.
UniqueFd ConnectTcp(const std::string& host, int portNumber, std::chrono::milliseconds timeout,
                    std::string& error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(portNumber);
  if (const int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &found); rc != 0) {
    error = "cannot find host " + host + " (" + gai_strerror(rc) + ")";
    return UniqueFd();
  }
  std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> addresses(found, freeaddrinfo);
  // Shared by all addresses, so a slow first one leaves less time for the rest.
  const auto deadline = Clock::now() + timeout;
  error = "cannot connect to " + host + " port " + port;
  for (const addrinfo* a = found; a; a = a->ai_next) {
    UniqueFd fd(socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol));
    if (!fd) continue;
    if (connect(fd.Get(), a->ai_addr, a->ai_addrlen) != 0) {
      // EINPROGRESS is the normal answer of a non-blocking connect; another error rules out this
      // address at once.
      if (errno != EINPROGRESS) {
        error += std::string(" (") + std::strerror(errno) + ")";
        continue;
      }
      if (!WaitFor(fd.Get(), POLLOUT, deadline)) {
        error += " within " + std::to_string(timeout.count()) + " ms";
        continue;
      }
      int result = 0;
      socklen_t length = sizeof result;
      // Writable means only that the attempt has ended; SO_ERROR tells whether it succeeded.
      getsockopt(fd.Get(), SOL_SOCKET, SO_ERROR, &result, &length);
      if (result != 0) {
        error += std::string(" (") + std::strerror(result) + ")";
        continue;
      }
    }
    // A setting and its error query go out back to back; without this the
    // second waits for the first one's delayed acknowledgement.
    const int yes = 1;
    setsockopt(fd.Get(), IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    // Removes the prepared opening and the reasons of addresses that failed before this one.
    error.clear();
    return fd;
  }
  return UniqueFd();
}

std::unique_ptr<IScpiLink> OpenLink(const Resource& resource, std::chrono::milliseconds timeout,
                                    std::string& error) {
  if (resource.protocol == Resource::Protocol::Vxi11)
    return OpenVxi11Link(resource, timeout, error);
  UniqueFd fd = ConnectTcp(resource.host, resource.port, timeout, error);
  if (!fd) return nullptr;
  // The link takes over the descriptor and applies the same timeout to each later send and
  // receive.
  return std::make_unique<SocketLink>(std::move(fd), timeout);
}

}  // namespace kelm::instruments
