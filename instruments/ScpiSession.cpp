/*
 * Runs SCPI commands and queries over a link and turns a failure into one error text that names
 * the instrument. Connect parses the address, opens the link and asks for the identity before it
 * hands a session out. A query is judged by its reply; a command has none, so it is followed by a
 * reading of the instrument's error queue.
 */
#include "instruments/ScpiSession.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace kelm::instruments {
namespace {

// An error queue that never empties would keep a session asking for ever.
constexpr int kMaxQueuedErrors = 16;

bool Printable(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) {
    return c >= 0x20 && c < 0x7F;
  });
}

// What an instrument sent, shown safely: control bytes as escapes, cut short.
std::string Shown(const std::string& reply) {
  // Escapes are added after the cut at 40 bytes, so the text may grow to four times that length.
  std::string shown;
  for (unsigned char c : reply.substr(0, 40)) {
    if (c >= 0x20 && c < 0x7F) {
      shown += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      shown += hex;
    }
  }
  return "'" + shown + (reply.size() > 40 ? "...'" : "'");
}

}  // namespace

std::optional<double> ParseNumber(const std::string& reply) {
  const auto first = reply.find_first_not_of(" \t");
  const auto last = reply.find_last_not_of(" \t");
  if (first == std::string::npos) return std::nullopt;
  const std::string text = reply.substr(first, last - first + 1);
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // Nothing may follow the number: "1.5 V" is refused, as are "nan" and "inf", which strtod
  // accepts.
  if (end != text.c_str() + text.size() || !std::isfinite(value)) return std::nullopt;
  // SCPI sends 9.9E37 for infinity and 9.91E37 for not-a-number; both are finite doubles, so
  // isfinite does not catch them.
  if (std::fabs(value) >= 9.9e37) return std::nullopt;
  return value;
}

std::unique_ptr<ScpiSession> ScpiSession::Connect(const std::string& name,
                                                  const std::string& resource,
                                                  std::chrono::milliseconds timeout,
                                                  std::string& error) {
  const auto parsed = ParseResource(resource, error);
  if (!parsed) {
    error = name + ": " + error;
    return nullptr;
  }
  auto link = OpenLink(*parsed, timeout, error);
  if (!link) {
    error = name + " at " + resource + ": " + error;
    return nullptr;
  }
  auto session = std::make_unique<ScpiSession>(name, resource, std::move(link));
  if (!session->Identify()) {
    // The reason has to be copied out here, since the failed session is destroyed on return.
    error = session->Error();
    return nullptr;
  }
  return session;
}

bool ScpiSession::Fail(const std::string& command, const std::string& what) {
  error_ = name_ + " at " + resource_ + ", command \"" + command + "\": " + what;
  return false;
}

bool ScpiSession::Identify() {
  std::string reply;
  if (!Query("*IDN?", reply)) return false;
  if (!Printable(reply)) return Fail("*IDN?", "the identity " + Shown(reply) + " is not text");
  identity_ = reply;
  return true;
}

bool ScpiSession::Query(const std::string& query, std::string& reply) {
  std::string what;
  if (!link_->Send(query, what) || !link_->Receive(reply, what)) return Fail(query, what);
  return true;
}

bool ScpiSession::QueryNumber(const std::string& query, double& value) {
  std::string reply;
  if (!Query(query, reply)) return false;
  const auto number = ParseNumber(reply);
  if (!number) return Fail(query, "the reply " + Shown(reply) + " is not a reading");
  value = *number;
  return true;
}

bool ScpiSession::Command(const std::string& command) {
  std::string what;
  if (!link_->Send(command, what)) return Fail(command, what);
  return CheckErrorQueue(command);
}

// Empties the queue and reports its first entry, naming `after` as the command. With the replies
// -113,"Undefined header" and then 0,"No error", the first is kept, the 0 ends the loop and the
// result is false with the -113 text; a 0 straight away is success.
bool ScpiSession::CheckErrorQueue(const std::string& after) {
  std::string first;
  for (int i = 0; i < kMaxQueuedErrors; ++i) {
    std::string reply;
    std::string what;
    if (!link_->Send("SYST:ERR?", what) || !link_->Receive(reply, what))
      return Fail(after, "SYST:ERR?: " + what);
    char* end = nullptr;
    const long code = std::strtol(reply.c_str(), &end, 10);
    // The code may be the whole reply or end at a comma; without this test a reply with no digits
    // would parse as 0 and pass for no error.
    if (end == reply.c_str() || (*end != ',' && *end != '\0') || !Printable(reply))
      return Fail(after, "SYST:ERR? gave " + Shown(reply) + ", not an error number and text");
    if (code == 0) {
      if (first.empty()) return true;
      return Fail(after, "the instrument reported " + first);
    }
    if (first.empty()) first = reply;
  }
  // Reached after 16 nonzero replies, so `first` is set.
  return Fail(after, "the instrument reported " + first + " and its error queue did not empty");
}

}  // namespace kelm::instruments
