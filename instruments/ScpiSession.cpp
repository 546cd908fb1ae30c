/*
 * Runs the text exchange with an instrument over an IScpiLink and turns raw replies into checked
 * results. Connect parses the address, opens the link and lets a session out only once Identify
 * has stored a printable identity. Query, Command and the error queue check all go out through
 * Send, which first empties the link of stale lines, so a reply can be matched to its query.
 * Failures meet in Fail, whose text stays in error_ until the next failure; read Error() only
 * after a call has returned false.
 */
#include "instruments/ScpiSession.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace kelm::instruments {
namespace {

// An error queue that never empties would keep a session asking for ever.
constexpr int kMaxQueuedErrors = 16;
// What SCPI instruments send for a reading out of range.
constexpr double kOverload = 9.9e37;

// Empty text counts as not printable, so Identify refuses an empty identity without a test of its
// own.
bool Printable(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) {
    return c >= 0x20 && c < 0x7F;
  });
}

// What an instrument sent, shown safely: control bytes as escapes, cut short.
std::string Shown(const std::string& reply) {
  std::string shown;
  // The limit counts bytes of the reply, not of the result: an escape takes four characters, so 40
  // control bytes show as 160. The unsigned type keeps a byte such as 0xFF from being
  // sign-extended and printed as FFFFFFFF.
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

std::optional<double> ParseNumber(const std::string& reply, std::string* why) {
  // Each reason is worded to follow "it", because QueryNumber appends it to such a sentence.
  auto refuse = [why](const char* what) -> std::optional<double> {
    if (why) *why = what;
    return std::nullopt;
  };
  const auto first = reply.find_first_not_of(" \t");
  if (first == std::string::npos) return refuse("is empty");
  const std::string_view text =
      std::string_view(reply).substr(first, reply.find_last_not_of(" \t") - first + 1);
  // The form itself, before any conversion: from_chars alone would take
  // "inf" and "nan".
  std::size_t at = 0;
  // Moves `at` past a run of digits and returns its length. For "+1.25E+00" the mantissa counts 1
  // and then 2 digits, so "5." and ".5" pass while a lone "." does not.
  auto digits = [&] {
    const std::size_t from = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    return at - from;
  };
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
  const std::size_t mantissaStart = at;
  std::size_t mantissa = digits();
  if (at < text.size() && text[at] == '.') {
    ++at;
    mantissa += digits();
  }
  // The mantissa alone, without sign or exponent, so that the zero test below is not misled by
  // exponent digits: "0.00E+12" is a true zero.
  const std::string_view written = text.substr(mantissaStart, at - mantissaStart);
  bool form = mantissa > 0;
  if (form && at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    form = digits() > 0;
  }
  // Anything left over refuses the whole reply, so "1.5V" is not read as 1.5.
  if (!form || at != text.size()) return refuse("is not a decimal number");
  // from_chars reads the same in every locale; it takes no '+'.
  const std::string_view number = text.front() == '+' ? text.substr(1) : text;
  double value = 0;
  const auto [end, failure] = std::from_chars(number.data(), number.data() + number.size(), value);
  // A zero result is believed only if the mantissa has no digit from 1 to 9: "0.000" passes, a
  // nonzero number too small for a double does not.
  const bool zeroWritten = written.find_first_of("123456789") == std::string_view::npos;
  if (failure == std::errc::result_out_of_range || (value == 0 && !zeroWritten))
    return refuse("is beyond the range of a reading (it overflows, or underflows to zero)");
  if (failure != std::errc() || end != number.data() + number.size()) return refuse("is not a decimal number");
  if (std::fabs(value) >= kOverload)
    return refuse("is the overload value 9.9E37 or beyond it: the input is out of the meter's range");
  return value;
}

std::unique_ptr<ScpiSession> ScpiSession::Connect(const std::string& name,
                                                  const std::string& resource,
                                                  std::chrono::milliseconds timeout,
                                                  std::string& error, Log log) {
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
  auto session = std::make_unique<ScpiSession>(name, resource, std::move(link), std::move(log));
  // On failure the message is copied out before the session, which owns it, is destroyed on
  // return.
  if (!session->Identify()) {
    error = session->Error();
    return nullptr;
  }
  return session;
}

// Returns false so that callers can record the message and leave in one statement.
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

bool ScpiSession::Send(const std::string& command, std::string& what) {
  // The lines are dropped even without a log; the test is there because calling an empty
  // std::function throws.
  for (const std::string& line : link_->TakeWaiting())
    if (log_) log_(name_ + " at " + resource_ + ": discarded " + Shown(line) + ", sent unasked before \"" + command + "\"");
  return link_->Send(command, what);
}

bool ScpiSession::Query(const std::string& query, std::string& reply) {
  std::string what;
  // Receive runs only after a successful Send, so `what` holds the reason of the step that failed.
  if (!Send(query, what) || !link_->Receive(reply, what)) return Fail(query, what);
  return true;
}

bool ScpiSession::QueryNumber(const std::string& query, double& value) {
  std::string reply;
  if (!Query(query, reply)) return false;
  std::string why;
  const auto number = ParseNumber(reply, &why);
  if (!number) return Fail(query, "the reply " + Shown(reply) + " is not a reading: it " + why);
  // Written only on success; after a failure the caller's value is unchanged.
  value = *number;
  return true;
}

bool ScpiSession::Command(const std::string& command) {
  std::string what;
  if (!Send(command, what)) return Fail(command, what);
  return CheckErrorQueue(command);
}

// Reads entries until one has code 0. With replies -113,"Undefined header" and then 0,"No error",
// the first is kept, the second ends the loop, and the command fails with the -113 text.
bool ScpiSession::CheckErrorQueue(const std::string& after) {
  std::string first;
  for (int i = 0; i < kMaxQueuedErrors; ++i) {
    std::string reply;
    std::string what;
    if (!Send("SYST:ERR?", what) || !link_->Receive(reply, what))
      return Fail(after, "SYST:ERR?: " + what);
    char* end = nullptr;
    const long code = std::strtol(reply.c_str(), &end, 10);
    // The number must be followed by a comma or the end of the reply, so a bare "0" is accepted
    // and "0x1" is not. Without this test, text with no number would give code 0 and pass for an
    // empty queue.
    if (end == reply.c_str() || (*end != ',' && *end != '\0') || !Printable(reply))
      return Fail(after, "SYST:ERR? gave " + Shown(reply) + ", not an error number and text");
    if (code == 0) {
      if (first.empty()) return true;
      return Fail(after, "the instrument reported " + first);
    }
    // Later entries are read only to empty the queue, so that they are not blamed on the next
    // command.
    if (first.empty()) first = reply;
  }
  return Fail(after, "the instrument reported " + first + " and its error queue did not empty");
}

}  // namespace kelm::instruments
