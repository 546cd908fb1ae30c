#pragma once
// VISA-style addresses of bench instruments on the network:
//   TCPIP[n]::HOST::PORT::SOCKET         SCPI over a raw TCP socket
//   TCPIP[n]::HOST[::DEVICE]::INSTR      SCPI over VXI-11 (DEVICE: inst0)
// Keywords are compared without case; an IPv6 host is written in brackets
// ("[::1]") since its colons would otherwise split the address.

#include <optional>
#include <string>
#include <string_view>

namespace kelm::instruments {

struct Resource {
  enum class Protocol { Socket, Vxi11 };
  Protocol protocol = Protocol::Socket;
  std::string host;    // without the brackets of an IPv6 address
  int port = 0;        // Socket only
  std::string device;  // Vxi11 only
  bool operator==(const Resource&) const = default;
};

// The resource, or nullopt with `error` saying what is wrong with the text.
std::optional<Resource> ParseResource(std::string_view text, std::string& error);

}  // namespace kelm::instruments
