#pragma once
// One SCPI instrument on the bench. The identity is asked at connect and
// kept for the record; every setting is followed by a look into the
// instrument's error queue, so a command it refused is not taken as done.
// Every failure leaves one message that names the instrument, its address
// and the command, for the operator.

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "instruments/ScpiLink.h"

namespace kelm::instruments {

class ScpiSession {
 public:
  // `name` is the instrument's role as the operator knows it ("source").
  ScpiSession(std::string name, std::string resource, std::unique_ptr<IScpiLink> link)
      : name_(std::move(name)), resource_(std::move(resource)), link_(std::move(link)) {}

  // Parses the resource, connects and asks "*IDN?"; null with `error`.
  static std::unique_ptr<ScpiSession> Connect(const std::string& name, const std::string& resource,
                                              std::chrono::milliseconds timeout,
                                              std::string& error);

  bool Identify();
  // A setting, then "SYST:ERR?" until the queue is empty.
  bool Command(const std::string& command);
  bool Query(const std::string& query, std::string& reply);
  // A query whose reply must be one finite number.
  bool QueryNumber(const std::string& query, double& value);

  const std::string& Identity() const { return identity_; }
  const std::string& Name() const { return name_; }
  const std::string& Resource() const { return resource_; }
  // What went wrong last, ready to be shown.
  const std::string& Error() const { return error_; }

 private:
  bool Fail(const std::string& command, const std::string& what);
  bool CheckErrorQueue(const std::string& after);

  std::string name_;
  std::string resource_;
  std::unique_ptr<IScpiLink> link_;
  std::string identity_;
  std::string error_;
};

// A reply as one finite number ("+1.234560E+00"); nullopt for anything else,
// an instrument's overload value 9.9E37 included.
std::optional<double> ParseNumber(const std::string& reply);

}  // namespace kelm::instruments
