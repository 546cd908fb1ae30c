/*
 * Checks the text format of calibration files and how a backup reaches the disk, by way of
 * ParseCalWord, CalFileWriter and CalFileReader. The fixture gives the disk tests a folder of
 * their own, and its helpers go around the writer and reader with plain streams, so neither class
 * is judged by the other. A writer is opened first and written once. Until that write succeeds the
 * target must keep its old content, which the tests confirm by rereading the file and listing the
 * folder. Reader tests put down a text and ask for a fixed count of words, expecting either that
 * many or nullopt.
 */
#include "common/device/CalFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/common/device/DiskFull.h"
#include "tests/emulator/TempFolder.h"

namespace kelm {
namespace {

// An empty `word` means the token must be refused; zero can't serve for that, since "00000000" is
// a proper word.
struct TokenCase {
  const char* token;
  std::optional<std::uint32_t> word;
};

TEST(CalFile, TokenIsAWordOnlyWhenItIsHexDigitsOfA32BitValue) {
  // The value decides, not the digit count: "000000001" has nine digits and is 1, while
  // "0000000100000000" is 2^32 and one too large. A prefix without digits is no number.
  const TokenCase cases[] = {
      {"0000ABCD", 0x0000ABCDu}, {"FFFFFFFB", 0xFFFFFFFBu}, {"ffffFffb", 0xFFFFFFFBu},
      {"1", 1u},                 {"0x1F", 0x1Fu},           {"0XdeadBEEF", 0xDEADBEEFu},
      {"00000000", 0u},          {"", std::nullopt},        {"0x", std::nullopt},
      {"123456789", std::nullopt}, {"0x123456789", std::nullopt}, {"12G4", std::nullopt},
      {"-5", std::nullopt},      {"+5", std::nullopt},      {"0xG", std::nullopt},
      {"1F,", std::nullopt},     {"000000001", 1u},         {"0x0000000FFFFFFFFF", std::nullopt},
      {"00000000FFFFFFFF", 0xFFFFFFFFu}, {"0x000000000DEADBEEF", 0xDEADBEEFu},
      {"0000000100000000", std::nullopt}, {"-00000005", std::nullopt},
  };
  for (const TokenCase& c : cases)
    EXPECT_EQ(ParseCalWord(c.token), c.word) << '"' << c.token << '"';
}

class CalFileOnDisk : public testing::Test {
 protected:
  std::string Path(const std::string& name) const { return folder.Path() + "/" + name; }
  // The stream is a temporary, closed at the end of the statement, so the text is on disk before a
  // test opens the file. Binary mode keeps "\r\n" as given.
  void Put(const std::string& name, const std::string& text) const {
    std::ofstream(Path(name), std::ios::binary) << text;
  }
  std::string Contents(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // The names in the folder: a backup leaves no temporary file behind.
  std::vector<std::string> Names() const { return folder.Names(); }
  std::optional<std::vector<std::uint32_t>> ReadWords(const std::string& name, std::size_t count) {
    CalFileReader reader(Path(name));
    EXPECT_TRUE(reader.IsOpen());
    return reader.Read(count);
  }

  emu::test::TempFolder folder;
};

TEST_F(CalFileOnDisk, WritesEightUpperCaseDigitsAndALineFeedPerWord) {
  CalFileWriter writer(Path("out.cal"));
  ASSERT_TRUE(writer.IsOpen());
  const std::vector<std::uint32_t> words{0xABCDu, 0xFFFFFFFBu, 0u};
  EXPECT_TRUE(writer.Write(words));
  EXPECT_EQ(Contents("out.cal"), "0000ABCD\nFFFFFFFB\n00000000\n");
}

TEST_F(CalFileOnDisk, WriterReplacesAnOldFileOnlyWhenTheNewOneIsWhole) {
  // Far longer than the 9 bytes written below, so a tail left by overwriting in place would show.
  Put("old.cal", std::string(5000, 'x'));
  {
    CalFileWriter abandoned(Path("old.cal"));
    ASSERT_TRUE(abandoned.IsOpen());
  }
  EXPECT_EQ(Contents("old.cal"), std::string(5000, 'x')) << "a backup given up changes nothing";
  EXPECT_EQ(Names(), std::vector<std::string>{"old.cal"});

  CalFileWriter writer(Path("old.cal"));
  ASSERT_TRUE(writer.IsOpen());
  EXPECT_EQ(Contents("old.cal"), std::string(5000, 'x')) << "nothing changes before the write";
  EXPECT_TRUE(writer.Write(std::vector<std::uint32_t>{1u}));
  EXPECT_EQ(Contents("old.cal"), "00000001\n");
  EXPECT_EQ(Names(), std::vector<std::string>{"old.cal"});
}

TEST_F(CalFileOnDisk, WriterKeepsTheModeAndWritesThroughASymlink) {
  Put("real.cal", "old\n");
  // Neither the 0600 of a mkstemp file nor the 0644 that a umask of 022 leaves, so a mode not
  // carried over shows.
  ASSERT_EQ(chmod(Path("real.cal").c_str(), 0640), 0);
  std::filesystem::create_symlink(Path("real.cal"), Path("link.cal"));
  CalFileWriter writer(Path("link.cal"));
  ASSERT_TRUE(writer.IsOpen());
  EXPECT_TRUE(writer.Write(std::vector<std::uint32_t>{2u}));
  // A rename onto the link's own path would turn the link into a regular file and leave real.cal
  // old.
  EXPECT_TRUE(std::filesystem::is_symlink(Path("link.cal")));
  EXPECT_EQ(Contents("real.cal"), "00000002\n");
  struct stat st {};
  ASSERT_EQ(stat(Path("real.cal").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(CalFileOnDisk, WriterCannotCreateInAMissingFolderOrOverSomethingThatIsNoFile) {
  EXPECT_FALSE(CalFileWriter(Path("missing/new.cal")).IsOpen());
  std::filesystem::create_directory(Path("folder.cal"));
  EXPECT_FALSE(CalFileWriter(Path("folder.cal")).IsOpen());
  if (std::filesystem::exists("/dev/null")) {
    EXPECT_FALSE(CalFileWriter("/dev/null").IsOpen()) << "a device is never replaced";
  }
}

TEST_F(CalFileOnDisk, FullDiskLeavesTheOldFileAndNoTemporary) {
  Put("old.cal", "00000009\n");
  CalFileWriter writer(Path("old.cal"));
  ASSERT_TRUE(writer.IsOpen());
  {
    test::DiskFull full(4000);  // a backup of 776 lines takes 6984 bytes
    EXPECT_FALSE(writer.Write(std::vector<std::uint32_t>(776, 0x12345678u)));
  }
  EXPECT_EQ(Contents("old.cal"), "00000009\n");
  EXPECT_EQ(Names(), std::vector<std::string>{"old.cal"});
}

TEST_F(CalFileOnDisk, ReaderTakesWordsOfEitherCaseAndAnySpacingAndIgnoresTheRest) {
  const std::vector<std::uint32_t> expected{0xABCDu, 0xFFFFFFFBu, 0x1u, 0x0u};
  const std::string texts[] = {
      "0000ABCD\nFFFFFFFB\n00000001\n00000000\n",
      "0000abcd\r\nfffffffb\r\n00000001\r\n00000000\r\n",
      "  0000ABCD fffffffb\t1\n\n0x0",
      "0000ABCD\nFFFFFFFB\n00000001\n00000000\nnot a word, and more\n",
      "0000000000000000ABCD\n0x0FFFFFFFB\n000000001\n" + std::string(200, '0') + "\n",
  };
  for (const std::string& text : texts) {
    // Words after the count are never judged, which is why the text ending in prose passes.
    Put("in.cal", text);
    EXPECT_EQ(ReadWords("in.cal", expected.size()), expected) << text;
  }
}

TEST_F(CalFileOnDisk, ReaderRefusesAShortFileOrAJunkTokenBeforeTheCount) {
  // The last text would be 2 by value, yet its token of 301 digits is refused, while 200 zeros
  // pass above: token length has a bound too.
  const std::string texts[] = {
      "00000001\n00000002\n00000003\n",
      "",
      "00000001\n0000000G\n00000003\n00000004\n",
      "00000001\n100000000\n00000003\n00000004\n",
      "00000001 -5 00000003 00000004",
      "00000001 +00000002 00000003 00000004",
      "00000001 " + std::string(300, '0') + "2 00000003 00000004",
  };
  for (const std::string& text : texts) {
    Put("in.cal", text);
    EXPECT_EQ(ReadWords("in.cal", 4), std::nullopt) << text;
  }
}

TEST_F(CalFileOnDisk, ReaderOfAMissingFileIsNotOpenAndOfAnythingButAFileIsRefusedAtOnce) {
  EXPECT_EQ(CalFileReader(Path("missing.cal")).State(), CalFileReader::Opened::No);
  // A FIFO without a writer would hold a blocking open forever.
  ASSERT_EQ(mkfifo(Path("fifo.cal").c_str(), 0600), 0);
  for (const std::string& path : {Path("fifo.cal"), folder.Path(), std::string("/dev/zero")}) {
    // exists() only looks the path up and doesn't open it, so it can't hang on the FIFO.
    if (!std::filesystem::exists(path)) continue;
    CalFileReader reader(path);
    EXPECT_EQ(reader.State(), CalFileReader::Opened::NotAFile) << path;
    EXPECT_FALSE(reader.IsOpen()) << path;
  }
}

}  // namespace
}  // namespace kelm
