#pragma once
// A TCP connection made within a time limit (the socket stays non-blocking).

#include <chrono>
#include <string>

#include "platform/UniqueFd.h"

namespace kelm::instruments {

// An invalid descriptor, with `error`, when no address of `host` answered on
// `port` within `timeout`.
UniqueFd ConnectTcp(const std::string& host, int port, std::chrono::milliseconds timeout,
                    std::string& error);

}  // namespace kelm::instruments
