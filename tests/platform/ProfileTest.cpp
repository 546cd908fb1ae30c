/*
 * Checks stored program settings through two implementations of one profile interface, one kept in
 * an ini file and one in memory. The file tests point XDG_CONFIG_HOME at a scratch folder, write
 * through one profile object, and then look through a second object or at the raw text to see what
 * reached the file. A suite run over both implementations pins down how stored text becomes an
 * integer. The last test covers the memory profile's list of writes.
 */
#include "platform/Profile.h"

#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <sstream>

#include "tests/platform/TestSupport.h"

namespace kelm {
namespace {

using test::ScopedEnv;
using test::TempDir;

struct StoredString {
  std::string section, entry, value;
};

// Values the programs store and names that QSettings treats specially.
const StoredString kStrings[] = {
    {"Vemko", "ConFile", "c:\\KELM\\zov73er\\Diagnostics\\pci7301-V.con"},
    {"Files", "CalArraySave", "/home/operator/backups/board 0, gain 1;old.cal"},
    {"Files", "TrimoutArraySave", ""},
    {"General", "ConFile", "in a section called General"},
    {"a/b", "c", "slash in the section"},
    {"a", "b/c", "slash in the entry"},
    {"a\\b", "c\\d", "backslashes in the names"},
    {"Quirks", "Leading", "  spaces kept  "},
    {"Quirks", "Variant", "@Variant(not one)"},
    {"Quirks", "Latin1", "d\xe9j\xe0 vu"},
    {"Quirks", "Utf8", "d\xc3\xa9j\xc3\xa0 vu"},
    {"Quirks", "Quotes", "\"quoted\" = x"},
    {"Quirks", "Lines", "two\nlines"},
};

struct StoredInt {
  std::string section, entry;
  int value;
};

const StoredInt kInts[] = {
    {"Vemko", "BoardID", -1},        {"Vemko", "Panel1", 0},
    {"WindowPostion-66", "X", 20},   {"WindowPostion-84", "Y", -300},
    {"Quirks", "Min", INT_MIN},      {"Quirks", "Max", INT_MAX},
};

class IniFileProfileTest : public ::testing::Test {
 protected:
  TempDir home_;
  // Declared after home_, whose path it needs. Members are destroyed in reverse order, so the old
  // variable is back before the folder is removed.
  ScopedEnv config_{"XDG_CONFIG_HOME", home_.Path()};
};

TEST_F(IniFileProfileTest, ValuesRoundTripThroughTheFile) {
  {
    IniFileProfile profile("Trimin");
    EXPECT_EQ(profile.FileName(), home_.Path() + "/KELM/Trimin.ini");
    // Everything is written before the first read, so entries that fell together would show: a/b
    // with c and a with b/c both join to a/b/c, and the later value would replace the earlier one.
    for (const auto& s : kStrings) {
      EXPECT_TRUE(profile.WriteProfileString(s.section, s.entry, s.value));
    }
    for (const auto& i : kInts) EXPECT_TRUE(profile.WriteProfileInt(i.section, i.entry, i.value));
  }
  // A new profile reads only what reached the file.
  IniFileProfile profile("Trimin");
  for (const auto& s : kStrings) {
    // The default ? is none of the stored values, so a lost entry cannot pass for a stored empty
    // string.
    EXPECT_EQ(profile.GetProfileString(s.section, s.entry, "?"), s.value)
        << s.section << " / " << s.entry;
  }
  for (const auto& i : kInts) {
    EXPECT_EQ(profile.GetProfileInt(i.section, i.entry, 12345), i.value) << i.section;
  }
  // An integer is stored as its decimal text and can be read back as a string.
  EXPECT_EQ(profile.GetProfileString("Vemko", "BoardID", ""), "-1");
}

TEST_F(IniFileProfileTest, WritesReachTheFileAtOnceUnderTheProgramsNames) {
  IniFileProfile profile("Trimout");
  ASSERT_TRUE(profile.WriteProfileString("Vemko", "ConFile", "/con/pci7302.con"));
  ASSERT_TRUE(profile.WriteProfileInt("Vemko", "BoardID", 2));
  std::stringstream text;
  // The profile is still alive here, so the text must come from the write calls themselves and not
  // from its destructor.
  text << std::ifstream(profile.FileName()).rdbuf();
  EXPECT_NE(text.str().find("[Vemko]"), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("ConFile=/con/pci7302.con"), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("BoardID=2"), std::string::npos) << text.str();
}

TEST_F(IniFileProfileTest, ProgramsKeepSeparateFiles) {
  IniFileProfile trimin("Trimin");
  IniFileProfile trimout("Trimout");
  ASSERT_TRUE(trimin.WriteProfileInt("Vemko", "BoardID", 1));
  EXPECT_EQ(trimout.GetProfileInt("Vemko", "BoardID", 0), 0);
}

TEST_F(IniFileProfileTest, FailedWriteIsReported) {
  // A plain file where the path needs a folder makes the write fail for root too, which permission
  // bits would not.
  std::ofstream(home_.File("not-a-folder")) << "x";
  IniFileProfile profile("Trimin", home_.File("not-a-folder/Trimin.ini"));
  EXPECT_FALSE(profile.WriteProfileString("Vemko", "ConFile", "x"));
}

// Both profiles read integers the same way.
class ProfileInts : public ::testing::TestWithParam<bool> {
 protected:
  std::unique_ptr<IProfile> MakeProfile() {
    if (GetParam()) return std::make_unique<IniFileProfile>("Trimin", home_.File("Trimin.ini"));
    return std::make_unique<MemoryProfile>();
  }
  TempDir home_;
};

// Stricter than GetInt of the ini readers: the whole text must be a number that fits int, or the
// default comes back. So 12abc gives 20 and not 12, and 99999999999 gives 20 and not INT_MAX.
TEST_P(ProfileInts, OnlyAWholeNumberIsAnInteger) {
  const struct {
    const char* stored;
    int expected;  // with default 20
  } cases[] = {
      {"7", 7},      {"-1", -1},   {"+3", 3},    {"", 20},           {"12abc", 20},
      {" 5", 20},    {"abc", 20},  {"+-4", 20},  {"99999999999", 20}, {"0x10", 20},
  };
  auto profile = MakeProfile();
  // Must run before the first write, while the entry is still missing.
  EXPECT_EQ(profile->GetProfileInt("WindowPostion-66", "X", 20), 20) << "missing";
  EXPECT_EQ(profile->GetProfileString("Vemko", "ConFile", "none"), "none") << "missing";
  for (const auto& c : cases) {
    ASSERT_TRUE(profile->WriteProfileString("WindowPostion-66", "X", c.stored));
    EXPECT_EQ(profile->GetProfileInt("WindowPostion-66", "X", 20), c.expected) << c.stored;
  }
}

INSTANTIATE_TEST_SUITE_P(Profiles, ProfileInts, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "IniFile" : "Memory"; });

TEST(MemoryProfile, RecordsWritesButNotSeeds) {
  MemoryProfile profile;
  profile.Set("Vemko", "ConFile", "/con/seeded.con");
  EXPECT_EQ(profile.GetProfileString("Vemko", "ConFile", ""), "/con/seeded.con");
  EXPECT_TRUE(profile.Writes().empty());

  EXPECT_TRUE(profile.WriteProfileInt("Vemko", "BoardID", -1));
  EXPECT_TRUE(profile.WriteProfileString("Vemko", "ConFile", "/con/new.con"));
  // Writes are listed in call order, with integers as text.
  const std::vector<MemoryProfile::Write> expected = {{"Vemko", "BoardID", "-1"},
                                                      {"Vemko", "ConFile", "/con/new.con"}};
  EXPECT_EQ(profile.Writes(), expected);
  EXPECT_EQ(profile.GetProfileInt("Vemko", "BoardID", 0), -1);

  // Empties only the list; the stored values stay, as the last check shows.
  profile.ClearWrites();
  EXPECT_TRUE(profile.Writes().empty());
  EXPECT_EQ(profile.GetProfileString("Vemko", "ConFile", ""), "/con/new.con");
}

}  // namespace
}  // namespace kelm
