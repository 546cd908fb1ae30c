// SCPI over VXI-11 through liblxi, which speaks the RPC protocol of LAN
// instruments that have no raw socket port.
#include <lxi.h>

#include <mutex>
#include <vector>

#include "instruments/ScpiLink.h"
#include "instruments/TcpConnect.h"

namespace kelm::instruments {
namespace {

constexpr int kMaxReply = 64 * 1024;

class Vxi11Link final : public IScpiLink {
 public:
  Vxi11Link(int device, std::chrono::milliseconds timeout) : device_(device), timeout_(timeout) {}
  ~Vxi11Link() override { lxi_disconnect(device_); }
  Vxi11Link(const Vxi11Link&) = delete;
  Vxi11Link& operator=(const Vxi11Link&) = delete;

  bool Send(const std::string& command, std::string& error) override {
    const std::string line = command + "\n";
    if (lxi_send(device_, line.c_str(), static_cast<int>(line.size()), Timeout()) < 0) {
      error = "could not send within " + std::to_string(timeout_.count()) + " ms";
      return false;
    }
    return true;
  }

  bool Receive(std::string& reply, std::string& error) override {
    std::vector<char> buffer(kMaxReply);
    const int n = lxi_receive(device_, buffer.data(), kMaxReply, Timeout());
    if (n < 0) {
      error = "no answer within " + std::to_string(timeout_.count()) + " ms";
      return false;
    }
    reply.assign(buffer.data(), static_cast<std::size_t>(n));
    while (!reply.empty() && (reply.back() == '\n' || reply.back() == '\r')) reply.pop_back();
    return true;
  }

 private:
  int Timeout() const { return static_cast<int>(timeout_.count()); }
  int device_;
  std::chrono::milliseconds timeout_;
};

}  // namespace

std::unique_ptr<IScpiLink> OpenVxi11Link(const Resource& resource,
                                         std::chrono::milliseconds timeout, std::string& error) {
  // liblxi 1.18 can hang for ever in lxi_connect when the host refuses at
  // once; a look at the host's RPC port mapper, within the timeout, first
  // tells an instrument that is not there without calling it.
  constexpr int kPortMapper = 111;
  if (!ConnectTcp(resource.host, kPortMapper, timeout, error)) {
    error = "cannot connect to " + resource.host + " device " + resource.device +
            " by VXI-11: " + error;
    return nullptr;
  }
  static std::once_flag initialised;
  std::call_once(initialised, [] { lxi_init(); });
  const int device = lxi_connect(resource.host.c_str(), 0, resource.device.c_str(),
                                 static_cast<int>(timeout.count()), VXI11);
  if (device < 0) {
    error = "cannot connect to " + resource.host + " device " + resource.device + " by VXI-11";
    return nullptr;
  }
  return std::make_unique<Vxi11Link>(device, timeout);
}

}  // namespace kelm::instruments
