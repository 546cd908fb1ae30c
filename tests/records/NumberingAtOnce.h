#pragma once
// Two programs issuing certificate numbers from one database at once, each
// through a store of its own: every certificate gets a number no other
// has, and a run both report at the same moment ends with one number.

#include <gtest/gtest.h>

#include <latch>
#include <map>
#include <set>
#include <thread>

#include "records/RecordStore.h"
#include "tests/records/RecordSamples.h"

namespace kelm::records::test {

inline void ExpectDistinctNumbersAtOnce(IRecordStore& first, IRecordStore& second) {
  constexpr int kEach = 20;
  const auto run = [](const std::string& name) {
    CalibrationRecord r = FullRecord();
    r.run = name;
    return r;
  };
  std::string error;
  for (const char* who : {"a", "b", "shared"})
    for (int n = 0; n < kEach; ++n) ASSERT_TRUE(first.Put(run(who + std::to_string(n)), true, error)) << error;

  struct Issued {
    std::map<std::string, std::string> numbers;  // run: number
    std::vector<std::string> errors;
  };
  Issued issued[2];
  std::latch start(2);
  const auto issue = [&](IRecordStore& store, const char* own, Issued& out) {
    start.arrive_and_wait();
    // The shared runs first, in the same order: both programs ask for each
    // of them at once.
    for (const std::string& who : {std::string("shared"), std::string(own)})
      for (int n = 0; n < kEach; ++n) {
        const std::string name = who + std::to_string(n);
        std::string number, why;
        if (store.Certify({name}, "KL-", number, why))
          out.numbers[name] = number;
        else
          out.errors.push_back(why);
      }
  };
  std::thread other([&] { issue(second, "b", issued[1]); });
  issue(first, "a", issued[0]);
  other.join();

  for (const Issued& i : issued) EXPECT_TRUE(i.errors.empty()) << i.errors.front();
  std::set<std::string> distinct;
  for (const Issued& i : issued)
    for (const auto& [name, number] : i.numbers)
      if (name.rfind("shared", 0) != 0) {
        EXPECT_TRUE(distinct.insert(number).second) << number << " was issued twice";
      }
  for (int n = 0; n < kEach; ++n) {
    const std::string shared = "shared" + std::to_string(n);
    EXPECT_EQ(issued[0].numbers[shared], issued[1].numbers[shared]) << shared << " has two certificates";
    EXPECT_TRUE(distinct.insert(issued[0].numbers[shared]).second) << shared << "'s number is another's too";
    EXPECT_EQ(first.Run(shared)->certificateNumber, issued[0].numbers[shared]);
  }
}

}  // namespace kelm::records::test
