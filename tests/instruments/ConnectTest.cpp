// Connects that cannot start a session, with no server on either side. Apart
// from the bench tests: liblxi runs threads of its own that ThreadSanitizer
// cannot follow.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "instruments/ScpiSession.h"

namespace kelm::instruments {
namespace {

using testing::HasSubstr;

TEST(Connect, ABadResourceOrAMissingVxi11InstrumentIsToldByItsRole) {
  std::string error;
  EXPECT_FALSE(ScpiSession::Connect("meter", "TCPIP::127.0.0.1::5025", std::chrono::milliseconds(150), error));
  EXPECT_THAT(error, HasSubstr("meter: 'TCPIP::127.0.0.1::5025' must end in"));
  // Nothing serves VXI-11 on loopback here; the port mapper refuses at once.
  EXPECT_FALSE(ScpiSession::Connect("meter", "TCPIP::127.0.0.1::INSTR", std::chrono::milliseconds(150), error));
  EXPECT_THAT(error, HasSubstr("meter at TCPIP::127.0.0.1::INSTR: cannot connect to 127.0.0.1 "
                               "device inst0 by VXI-11"));
}

}  // namespace
}  // namespace kelm::instruments
