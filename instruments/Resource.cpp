/*
 * Parses an instrument address by splitting it into fields: the first must name the board, the
 * second the host, and the last decides whether a field between them is a port or a device name.
 * Every refusal puts the quoted text and the reason into `error`.
 */
#include "instruments/Resource.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <vector>

namespace kelm::instruments {
namespace {

std::string Upper(std::string_view text) {
  std::string upper(text);
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return upper;
}

// Splits at "::" outside brackets, so "[fe80::1]" stays one field.
std::vector<std::string_view> Fields(std::string_view text) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  int depth = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '[') ++depth;
    if (text[i] == ']') --depth;
    if (depth == 0 && text.compare(i, 2, "::") == 0) {
      fields.push_back(text.substr(start, i - start));
      start = i + 2;
      ++i;
    }
  }
  // Adds the rest even when it is empty, so the list holds at least one field and ParseResource
  // may take front() and back() for any text.
  fields.push_back(text.substr(start));
  return fields;
}

bool ValidHost(std::string_view host) {
  if (host.empty()) return false;
  return std::all_of(host.begin(), host.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '.' || c == '-' || c == '_' || c == ':' || c == '%';
  });
}

// VXI-11 device names: "inst0", or "gpib0,22" behind a gateway.
bool ValidDevice(std::string_view device) {
  return !device.empty() && std::all_of(device.begin(), device.end(), [](unsigned char c) {
    return std::isalnum(c) || c == ',' || c == '_' || c == '.' || c == '-';
  });
}

// Colons are accepted only inside a pair of brackets, which is taken off; a bare address with
// colons or a lone bracket is refused.
std::optional<std::string> Host(std::string_view field) {
  if (field.size() >= 2 && field.front() == '[' && field.back() == ']')
    field = field.substr(1, field.size() - 2);
  else if (field.find_first_of("[]:") != std::string_view::npos)
    return std::nullopt;
  if (!ValidHost(field)) return std::nullopt;
  return std::string(field);
}

}  // namespace

std::optional<Resource> ParseResource(std::string_view text, std::string& error) {
  const std::string quoted = "'" + std::string(text) + "'";
  const auto fields = Fields(text);
  const std::string board = Upper(fields.front());
  // The prefix test comes first, since begin() + 5 needs those five characters; TCPIP alone passes
  // with no digits to check, TCPIP0 with one.
  const bool tcpip = board.rfind("TCPIP", 0) == 0 &&
                     std::all_of(board.begin() + 5, board.end(),
                                 [](unsigned char c) { return std::isdigit(c); });
  if (!tcpip || fields.size() < 3) {
    error = quoted + " is not a TCPIP::HOST::PORT::SOCKET or TCPIP::HOST::INSTR resource";
    return std::nullopt;
  }
  Resource resource;
  const auto host = Host(fields[1]);
  if (!host) {
    error = quoted + ": '" + std::string(fields[1]) + "' is not a host name or address";
    return std::nullopt;
  }
  resource.host = *host;
  const std::string kind = Upper(fields.back());
  if (kind == "SOCKET" && fields.size() == 4) {
    resource.protocol = Resource::Protocol::Socket;
    const std::string_view port = fields[2];
    // The number must use up the whole field: "5025x" stops at the x and is refused, and so is an
    // empty port.
    auto [ptr, ec] = std::from_chars(port.data(), port.data() + port.size(), resource.port);
    if (ec != std::errc() || ptr != port.data() + port.size() || resource.port < 1 ||
        resource.port > 65535) {
      error = quoted + ": the port must be a number from 1 to 65535";
      return std::nullopt;
    }
    return resource;
  }
  if (kind == "INSTR" && fields.size() <= 4) {
    resource.protocol = Resource::Protocol::Vxi11;
    // With three fields no device was given and inst0 is used; with four the third is the device,
    // so TCPIP::HOST::gpib0,22::INSTR gives gpib0,22.
    resource.device = fields.size() == 4 ? std::string(fields[2]) : "inst0";
    if (!ValidDevice(resource.device)) {
      error = quoted + ": '" + resource.device + "' is not a device name";
      return std::nullopt;
    }
    return resource;
  }
  // Also reached by a known ending with the wrong number of fields, such as TCPIP::HOST::SOCKET
  // without a port.
  error = quoted + " must end in ::PORT::SOCKET or [::DEVICE]::INSTR";
  return std::nullopt;
}

}  // namespace kelm::instruments
