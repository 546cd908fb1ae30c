#pragma once
// One SCPI instrument on the bench. The identity is asked at connect and
// kept for the record; every setting is followed by a look into the
// instrument's error queue, so a command it refused is not taken as done.
// Every failure leaves one message that names the instrument, its address
// and the command, for the operator. Lines that come unasked are taken off
// the link before each command and logged, so that a reply is always the
// answer to the query just sent.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "instruments/ScpiLink.h"

namespace kelm::instruments {

class ScpiSession {
 public:
  // Hears what the session threw away (on the thread the session runs on).
  using Log = std::function<void(const std::string& line)>;

  // `name` is the instrument's role as the operator knows it ("source").
  ScpiSession(std::string name, std::string resource, std::unique_ptr<IScpiLink> link, Log log = {})
      : name_(std::move(name)), resource_(std::move(resource)), link_(std::move(link)), log_(std::move(log)) {}

  // Parses the resource, connects and asks "*IDN?"; null with `error`.
  static std::unique_ptr<ScpiSession> Connect(const std::string& name, const std::string& resource,
                                              std::chrono::milliseconds timeout,
                                              std::string& error, Log log = {});

  bool Identify();
  // A setting, then "SYST:ERR?" until the queue is empty.
  bool Command(const std::string& command);
  bool Query(const std::string& query, std::string& reply);
  // A query whose reply must be one reading: a decimal number.
  bool QueryNumber(const std::string& query, double& value);

  const std::string& Identity() const { return identity_; }
  const std::string& Name() const { return name_; }
  const std::string& Resource() const { return resource_; }
  // What went wrong last, ready to be shown.
  const std::string& Error() const { return error_; }

 private:
  bool Fail(const std::string& command, const std::string& what);
  bool CheckErrorQueue(const std::string& after);
  // Sends a line after taking off what came unasked.
  bool Send(const std::string& command, std::string& what);

  std::string name_;
  std::string resource_;
  std::unique_ptr<IScpiLink> link_;
  Log log_;
  std::string identity_;
  std::string error_;
};

// A reply as one reading: a decimal number in the SCPI form (an optional
// sign, digits with an optional point, an optional exponent:
// "+1.234560E+00"), blanks around it allowed. Nullopt, with `why` when
// given, for anything else: hexadecimal or named values ("0x1p3", "INF"),
// a number beyond a double's range or one that underflows to zero, and an
// instrument's overload value 9.9E37 or beyond (its input is out of range).
std::optional<double> ParseNumber(const std::string& reply, std::string* why = nullptr);

}  // namespace kelm::instruments
