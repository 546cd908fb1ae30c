// Resource strings as technicians write them, and the ones that must be refused.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "instruments/Resource.h"

namespace kelm::instruments {
namespace {

using Protocol = Resource::Protocol;

// The test compares whole Resource values, so the fields an address does not use are pinned too:
// the port is 0 for a VXI-11 address, and the last string is empty for a socket one.
struct GoodCase {
  const char* text;
  Resource expected;
};

TEST(Resource, ParsesSocketAndVxi11Addresses) {
  // Keywords match in either case, and a digit may follow TCPIP. Brackets keep the "::" inside an
  // IPv6 host from splitting it and are dropped from the result. Without a device the address gets
  // inst0.
  const GoodCase cases[] = {
      {"TCPIP::127.0.0.1::5025::SOCKET", {Protocol::Socket, "127.0.0.1", 5025, ""}},
      {"tcpip0::bench-meter.lab::5026::socket", {Protocol::Socket, "bench-meter.lab", 5026, ""}},
      {"TCPIP::[::1]::65535::SOCKET", {Protocol::Socket, "::1", 65535, ""}},
      {"TCPIP::192.168.1.20::INSTR", {Protocol::Vxi11, "192.168.1.20", 0, "inst0"}},
      {"TCPIP1::meter::gpib0,22::INSTR", {Protocol::Vxi11, "meter", 0, "gpib0,22"}},
      {"TCPIP::[fe80::1%eth0]::inst1::Instr", {Protocol::Vxi11, "fe80::1%eth0", 0, "inst1"}},
  };
  for (const auto& c : cases) {
    std::string error;
    const auto parsed = ParseResource(c.text, error);
    // Stops here on failure, because the next line dereferences the result.
    ASSERT_TRUE(parsed) << c.text << ": " << error;
    EXPECT_EQ(*parsed, c.expected) << c.text;
  }
}

TEST(Resource, RefusesWhatIsNotAnAddressSayingWhy) {
  // Each row pins which check refuses the text. The ports 0 and 65536 lie just outside 1 to 65535,
  // and "50x" must not be read as 50.
  const std::pair<const char*, const char*> cases[] = {
      {"", "is not a TCPIP"},
      {"GPIB0::22::INSTR", "is not a TCPIP"},
      {"TCPIPX::host::INSTR", "is not a TCPIP"},
      {"TCPIP::host", "is not a TCPIP"},
      {"TCPIP::::5025::SOCKET", "is not a host"},
      {"TCPIP::host name::5025::SOCKET", "is not a host"},
      {"TCPIP::a;rm -rf::5025::SOCKET", "is not a host"},
      {"TCPIP::host::0::SOCKET", "port must be"},
      {"TCPIP::host::65536::SOCKET", "port must be"},
      {"TCPIP::host::50x::SOCKET", "port must be"},
      {"TCPIP::host::SOCKET", "must end in"},
      {"TCPIP::host::5025::RAW", "must end in"},
      {"TCPIP::host::a::b::INSTR", "must end in"},
      {"TCPIP::host::in:st::INSTR", "not a device"},
  };
  for (const auto& [text, why] : cases) {
    std::string error;
    EXPECT_FALSE(ParseResource(text, error)) << text;
    EXPECT_THAT(error, testing::HasSubstr(why)) << text;
  }
}

}  // namespace
}  // namespace kelm::instruments
