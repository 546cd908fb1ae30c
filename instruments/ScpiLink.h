#pragma once
// The wire under a SCPI session: one command line out, one reply line in,
// each bounded by the link's timeout, so a silent instrument never hangs
// the caller.

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "instruments/Resource.h"

namespace kelm::instruments {

class IScpiLink {
 public:
  virtual ~IScpiLink() = default;
  // Sends one command; the line end is added here.
  virtual bool Send(const std::string& command, std::string& error) = 0;
  // One reply without its line end; false, with `error`, when none came in
  // time or the link broke.
  virtual bool Receive(std::string& reply, std::string& error) = 0;
  // What has come in unasked and waits unread (a reply that came after its
  // query timed out, a line the instrument sent of itself), taken off the
  // link without waiting, so that the next reply is the answer to the next
  // query. A link whose replies come only when asked has none.
  virtual std::vector<std::string> TakeWaiting() { return {}; }
};

// A raw TCP socket or a VXI-11 link, by the resource's protocol; null with
// `error` when the instrument cannot be reached within `timeout`.
std::unique_ptr<IScpiLink> OpenLink(const Resource& resource, std::chrono::milliseconds timeout,
                                    std::string& error);

}  // namespace kelm::instruments
