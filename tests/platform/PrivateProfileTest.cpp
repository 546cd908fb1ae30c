/*
 * Holds the ini readers and writers to one set of rules for finding, trimming, cutting and editing
 * values. Tables of cases go through the ReaderCases fixture, which runs them once against the
 * in-memory reader and once against the reader of real files, so the two cannot drift apart. The
 * writer tests compare the whole text after an edit and read the value back, which ties the
 * writer's quoting to the reader's unquoting. The tests on disk work in a TempDir and cover what
 * memory cannot show: pipes, permissions, missing folders and two threads writing one file.
 */
#include "platform/PrivateProfile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <fstream>
#include <random>
#include <thread>

#include "tests/platform/TestSupport.h"

namespace kelm {
namespace {

using test::TempDir;

struct StringCase {
  std::string label;
  std::string text;
  std::string section;
  std::string key;
  std::string defaultValue;
  // Counts the terminating zero as a C buffer does: a size of 4 leaves room for "abc" of "abcdef",
  // and sizes 1 and 0 both give an empty string.
  std::size_t bufferSize;
  std::string expected;
};

// The fixed seed makes the same 4000 bytes on every run, so a failure can be repeated. About a
// third of them are drawn from the characters that mean something in an ini file, which plain
// random bytes would seldom hit. The caller adds a line break, so that the section after the junk
// starts on its own line.
std::string BinaryJunk() {
  std::minstd_rand random(7300);
  std::string junk;
  const char special[] = {'[', ']', '=', '\n', '\r', '\0', ';', ' ', '\xff'};
  for (int i = 0; i < 4000; ++i) {
    junk += random() % 3 == 0 ? special[random() % sizeof special]
                              : static_cast<char>(random() % 256);
  }
  return junk;
}

// The sections are numbered from 0, so a count of 300 ends with Board299 and Board300 is missing.
std::string ManySections(int count) {
  std::string text;
  for (int n = 0; n < count; ++n) {
    text += "[Board" + std::to_string(n) + "]\nBoardName=Name" + std::to_string(n) + "\n";
  }
  return text;
}

const std::string kLong(10000, 'x');

std::vector<StringCase> StringCases() {
  using namespace std::string_literals;
  // The s suffix on the texts with \0 keeps what follows the NUL; as plain literals they would end
  // there. In the long-line cases, text after 10000 spaces still belongs to the value of k: a
  // reader that took long lines in pieces would find a key BoardName or a section [T] that is not
  // there. LongValueIsCut asks with a size of 260 and so gets 259 characters.
  return {
      {"Plain", "[Board0]\nBoardName=Pci7301MF\n", "Board0", "BoardName", "", 256, "Pci7301MF"},
      {"NamesInOtherCase", "[bOARD0]\nBOARDNAME=Pci7301MF\n", "Board0", "boardname", "", 256,
       "Pci7301MF"},
      {"ValueKeepsItsCase", "[Board0]\nBoardName=pci7301mf\n", "Board0", "BoardName", "", 256,
       "pci7301mf"},
      {"FirstKeyWins", "[S]\nk=first\nK=second\n", "S", "k", "", 256, "first"},
      {"FirstSectionWins", "[S]\nk=1\n[T]\nk=2\n[s]\nk=3\n", "S", "k", "", 256, "1"},
      {"LaterSectionOfTheSameNameIsSearched", "[S]\na=1\n[T]\n[S]\nk=3\n", "S", "k", "", 256,
       "3"},
      {"MissingSection", "[Board0]\nBoardName=Pci7301MF\n", "Board1", "BoardName", "", 256, ""},
      {"MissingKey", "[Environment]\nOther=1\n", "Environment", "BoardIniFile", "None", 260,
       "None"},
      {"KeyBeforeAnySectionIsInNone", "BoardName=Pci7301MF\n[Board0]\n", "Board0", "BoardName",
       "", 256, ""},
      {"EmptyValueIsNotMissing", "[Board0]\nBoardName=\n", "Board0", "BoardName", "dflt", 256,
       ""},
      {"ValueCutToTheBuffer", "[S]\nk=abcdef\n", "S", "k", "", 4, "abc"},
      {"DefaultCutToTheBuffer", "", "S", "k", "None", 3, "No"},
      {"BufferOfOneHoldsNothing", "[S]\nk=abc\n", "S", "k", "", 1, ""},
      {"BufferOfNothing", "[S]\nk=abc\n", "S", "k", "dflt", 0, ""},
      {"SpacesAroundTrimmed", "  [S]  \n  k  =  a value  \n", "S", "k", "", 256, "a value"},
      {"IndentedKeysAreKeys", "[S]\n  a=1\n  k=2\n", "S", "k", "", 256, "2"},
      {"SemicolonInValueKept", "[S]\nk=c:\\a ; b\n", "S", "k", "", 256, "c:\\a ; b"},
      {"CommentLinesIgnored", "[S]\n;k=1\nk=2\n", "S", "k", "", 256, "2"},
      {"WindowsPathValue", "[S]\nk=c:\\KELM\\zov73er\\Diagnostics\\pci7301.con\n", "S", "k", "",
       260, "c:\\KELM\\zov73er\\Diagnostics\\pci7301.con"},
      {"CrLfLineEnds", "[Board0]\r\nBoardName=Pci7301MF\r\nBoardString=Lab\r\n", "Board0",
       "BoardString", "", 256, "Lab"},
      {"ByteOrderMark", "\xEF\xBB\xBF[S]\nk=1\n", "S", "k", "", 256, "1"},
      {"NulEndsItsLine", "[S]\nk=ab\0cd\nm=2\n"s, "S", "k", "", 256, "ab"},
      {"LineAfterNulIsRead", "[S]\nk=ab\0cd=ef\nm=2\n"s, "S", "m", "", 256, "2"},
      {"LongValueIsCut", "[S]\nk=" + kLong + "\n", "S", "k", "", 260, std::string(259, 'x')},
      {"LineAfterLongLineIsRead", "[S]\nk=" + kLong + "\nm=2\n", "S", "m", "", 256, "2"},
      {"TailOfLongLineIsNoKey", "[S]\nk=" + std::string(10000, ' ') + "BoardName=Evil\n", "S",
       "BoardName", "none", 256, "none"},
      {"LongSectionLineIsNoSection", "[S]\nk=" + std::string(10000, ' ') + "[T]\nm=2\n", "T",
       "m", "none", 256, "none"},
      {"BinaryJunkThenValue", BinaryJunk() + "\n[Target]\nKey=ok\n", "Target", "Key", "", 256,
       "ok"},
      {"UnclosedSectionIsNoSection", "[S\nk=1\n", "S", "k", "none", 256, "none"},
      {"MoreThan256Sections", ManySections(300), "Board299", "BoardName", "", 256, "Name299"},
  };
}

// Quotes around a value and what separates a key from its value.
std::vector<StringCase> QuoteAndSeparatorCases() {
  // The order of the steps shows in the results: outer spaces go first, then one matching pair of
  // quotes, then the cut to the buffer. "abcdef" in quotes with a size of 4 gives abc; cutting
  // first would leave the opening quote and ab. Spaces inside the quotes stay, which is how a
  // value can keep its outer spaces.
  return {
      {"DoubleQuotesDropped", "[Board0]\nBoardName=\"Pci7301MF\"\n", "Board0", "BoardName", "",
       256, "Pci7301MF"},
      {"SingleQuotesDropped", "[S]\nk='Lab bench 2'\n", "S", "k", "", 256, "Lab bench 2"},
      {"QuotesInsideSpacesDropped", "[S]\nk =  \" a b \"  \n", "S", "k", "", 256, " a b "},
      {"OnlyOnePairDropped", "[S]\nk=\"\"x\"\"\n", "S", "k", "", 256, "\"x\""},
      {"EmptyQuotesGiveEmpty", "[S]\nk=\"\"\n", "S", "k", "dflt", 256, ""},
      {"UnmatchedQuotesKept", "[S]\nk=\"abc'\n", "S", "k", "", 256, "\"abc'"},
      {"LoneQuoteKept", "[S]\nk=\"\n", "S", "k", "", 256, "\""},
      {"OpeningQuoteOnlyKept", "[S]\nk=\"abc\n", "S", "k", "", 256, "\"abc"},
      {"QuotesInsideKept", "[S]\nk=a \"b\" c\n", "S", "k", "", 256, "a \"b\" c"},
      {"QuotedValueCutAfterTheQuotesGo", "[S]\nk=\"abcdef\"\n", "S", "k", "", 4, "abc"},
      {"ColonIsNoSeparator", "[Board0]\nBoardName: Pci7301MF\n", "Board0", "BoardName", "none",
       256, "none"},
      {"ColonBelongsToTheKey", "[S]\na:k=1\nk=2\n", "S", "k", "", 256, "2"},
      {"KeyWithColonIsFound", "[S]\na:k=1\n", "S", "a:k", "", 256, "1"},
      {"ColonInValueKept", "[S]\nk=c:\\KELM\n", "S", "k", "", 256, "c:\\KELM"},
      {"FirstEqualsSeparates", "[S]\nk=a=b\n", "S", "k", "", 256, "a=b"},
      {"ByteOrderMarkBeforeAKey", "\xEF\xBB\xBFk=1\n[S]\nk=2\n", "", "k", "", 256, "1"},
  };
}

// The GetInt test puts text as a whole line under [S], so it holds the key as well as the value,
// and other=1 leaves k missing.
struct IntCase {
  std::string label;
  std::string text;  // the value of k in section S; "" for a missing key
  int expected;      // with default 77
};

// The number is an optional sign and the digits up to the first other character, so 42abc gives 42
// and 0x10 gives 0. The default of 77 stands only where no digit is found; a number too large or
// too small for an int stops at INT_MAX or INT_MIN.
std::vector<IntCase> IntCases() {
  return {
      {"Digits", "k=12", 12},
      {"Negative", "k=-5", -5},
      {"Plus", "k=+7", 7},
      {"LeadingDigitsOnly", "k=42abc", 42},
      {"HexIsItsLeadingZero", "k=0x10", 0},
      {"SpaceAfterEqualsTrimmed", "k=   9", 9},
      {"NoDigits", "k=abc", 77},
      {"Empty", "k=", 77},
      {"SignOnly", "k=-", 77},
      {"TooLargeSaturates", "k=99999999999", INT_MAX},
      {"TooSmallSaturates", "k=-99999999999", INT_MIN},
      {"Missing", "other=1", 77},
      {"Quoted", "k=\"12\"", 12},
      {"ColonIsNoSeparator", "k:12", 77},
  };
}

// Both readers run every case: in memory, and from a file on disk.
class ReaderCases : public ::testing::TestWithParam<bool> {
 protected:
  // Puts the text at path_, replacing what was there, and returns the reader under test. The
  // temporary stream is closed at the end of its statement, so the file is complete before anyone
  // reads it. Binary mode writes line ends and NULs as they are in the case.
  IPrivateProfileReader& ReaderWith(const std::string& text) {
    if (GetParam()) {
      std::ofstream(path_, std::ios::binary | std::ios::trunc) << text;
      return files_;
    }
    memory_.SetFile(path_, text);
    return memory_;
  }

  void ExpectStrings(const std::vector<StringCase>& cases) {
    for (const StringCase& c : cases) {
      IPrivateProfileReader& reader = ReaderWith(c.text);
      EXPECT_EQ(reader.GetString(path_, c.section, c.key, c.defaultValue, c.bufferSize),
                c.expected)
          << c.label;
    }
  }

  // Must stay above path_: members are initialised in the order of their declaration, and path_ is
  // made from this folder.
  TempDir dir_;
  std::string path_ = dir_.File("pci7301.con");
  IniFileReader files_;
  MemoryIniReader memory_;
};

TEST_P(ReaderCases, GetString) { ExpectStrings(StringCases()); }

TEST_P(ReaderCases, GetStringDropsQuotesAndSplitsAtEqualsOnly) {
  ExpectStrings(QuoteAndSeparatorCases());
}

TEST_P(ReaderCases, GetInt) {
  for (const IntCase& c : IntCases()) {
    IPrivateProfileReader& reader = ReaderWith("[S]\n" + c.text + "\n");
    // Asks for s and K where the text has S and k, so each number is also found regardless of
    // case.
    EXPECT_EQ(reader.GetInt(path_, "s", "K", 77), c.expected) << c.label;
  }
}

TEST_P(ReaderCases, MissingFileGivesDefaults) {
  IPrivateProfileReader& reader = ReaderWith("[S]\nk=1\n");
  const std::string missing = dir_.File("missing.con");
  EXPECT_TRUE(reader.CanOpen(path_));
  EXPECT_FALSE(reader.CanOpen(missing));
  EXPECT_EQ(reader.GetString(missing, "S", "k", "None", 260), "None");
  EXPECT_EQ(reader.GetInt(missing, "S", "k", -1), -1);
}

// A file read once answers every key as the file was then.
TEST_P(ReaderCases, ReadFileAnswersFromWhatWasRead) {
  // The 256 sections are Board0 to Board255, so Board256 below must give its default, and
  // [Environment] comes after all of them.
  IPrivateProfileReader& reader = ReaderWith(ManySections(256) + "[Environment]\nk=1\n");
  const std::optional<ProfileFile> file = reader.Read(path_);
  ASSERT_TRUE(file);
  // Changes the source after the read: the ProfileFile in hand must still answer 1, while a new
  // Read answers 2.
  ReaderWith("[Environment]\nk=2\n");
  EXPECT_EQ(file->GetString("board0", "boardname", "", 256), "Name0");
  EXPECT_EQ(file->GetString("Board255", "BoardName", "", 256), "Name255");
  EXPECT_EQ(file->GetInt("Environment", "k", 0), 1);
  EXPECT_EQ(file->GetString("Board256", "BoardName", "none", 256), "none");
  EXPECT_EQ(reader.Read(path_)->GetInt("Environment", "k", 0), 2);
  EXPECT_FALSE(reader.Read(dir_.File("missing.con")));
}

// Names the two runs after the parameter, which ReaderWith takes as true for the disk and false
// for memory.
INSTANTIATE_TEST_SUITE_P(Readers, ReaderCases, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "File" : "Memory"; });

TEST(IniFileReader, PathsThatAreNoReadableFileGiveDefaults) {
  TempDir dir;
  // Opening a pipe for reading normally waits for a writer, and none ever comes here. A reader
  // that opened it like a plain file would hang the test instead of failing it.
  const std::string pipe = dir.File("pipe.con");
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  std::vector<std::string> paths = {dir.Path(), pipe, ""};
  if (geteuid() != 0) {  // root reads any file
    const std::string locked = dir.File("locked.con");
    std::ofstream(locked) << "[S]\nk=1\n";
    // The file is locked only after it has been written. It holds k=1, so getting the defaults
    // shows that it was not read.
    ASSERT_EQ(chmod(locked.c_str(), 0), 0);
    paths.push_back(locked);
  }
  IniFileReader reader;
  for (const std::string& path : paths) {
    EXPECT_FALSE(reader.CanOpen(path)) << path;
    EXPECT_EQ(reader.GetString(path, "S", "k", "None", 260), "None") << path;
    EXPECT_EQ(reader.GetInt(path, "S", "k", 5), 5) << path;
  }
}

TEST(MemoryIniReader, RemovedFileIsGone) {
  MemoryIniReader reader;
  reader.SetFile("a.con", "[S]\nk=1\n");
  reader.RemoveFile("a.con");
  EXPECT_FALSE(reader.CanOpen("a.con"));
  EXPECT_EQ(reader.GetString("a.con", "S", "k", "None", 260), "None");
}

// Setting a key edits the one line the reader finds it on, or adds it where
// a person would, and the value reads back as given.
TEST(PrivateProfileWriter, SetsTheKeyTheReaderFindsAndKeepsEveryOtherLine) {
  // What stands left of the equals sign is kept as typed, so "  k = 1" becomes "  k =9", while ";
  // old" goes because it is part of the old value. A new key follows the last key of its section,
  // or the header if there is none, and takes over the file's line ends. Values with outer spaces
  // or quotes of their own get a pair of double quotes, since the reader would otherwise strip
  // them.
  const struct {
    const char* label;
    std::string before;
    std::string section, key, value;
    std::string after;
  } cases[] = {
      {"ReplacesInPlaceKeepingComments", "; bench\n[Details]\nOperator=ann ; old\n[X]\nk=1\n", "details",
       "OPERATOR", "Bob", "; bench\n[Details]\nOperator=Bob\n[X]\nk=1\n"},
      {"FirstOfTwoKeysAndSectionsOfOneName", "[S]\n  k = 1\n[T]\nk=2\n[s]\nk=3\n", "S", "k", "9",
       "[S]\n  k =9\n[T]\nk=2\n[s]\nk=3\n"},
      {"KeyOnlyInALaterOccurrence", "[S]\na=1\n[T]\n[S]\nk=3\n", "S", "k", "4", "[S]\na=1\n[T]\n[S]\nk=4\n"},
      {"AddedAfterTheSectionsLastKeyNotItsTrailingComment", "[A]\nx=1\n\n; about B\n[B]\ny=2\n", "A", "Board3",
       "LAB-7", "[A]\nx=1\nBoard3=LAB-7\n\n; about B\n[B]\ny=2\n"},
      {"CommentedKeyIsNoKey", "[A]\n;Board0=old\n", "A", "Board0", "new", "[A]\nBoard0=new\n;Board0=old\n"},
      {"SectionAddedAtTheEnd", "[A]\nx=1", "Assets", "Board0", "LAB-1", "[A]\nx=1\n\n[Assets]\nBoard0=LAB-1\n"},
      {"EmptyFile", "", "Assets", "Board0", "LAB-1", "[Assets]\nBoard0=LAB-1\n"},
      {"WindowsLineEnds", "[A]\r\nx=1\r\n", "A", "y", "2", "[A]\r\nx=1\r\ny=2\r\n"},
      {"LastLineWithoutItsEnd", "[A]\nx=1", "A", "y", "2", "[A]\nx=1\ny=2\n"},
      {"ByteOrderMark", "\xEF\xBB\xBF[A]\nx=1\n", "A", "x", "2", "\xEF\xBB\xBF[A]\nx=2\n"},
      {"OuterSpacesQuoted", "[A]\n", "A", "x", " two words ", "[A]\nx=\" two words \"\n"},
      {"QuotedValueQuotedAgain", "[A]\n", "A", "x", "'it'", "[A]\nx=\"'it'\"\n"},
      {"SemicolonKept", "[A]\n", "A", "x", "a;b=c", "[A]\nx=a;b=c\n"},
  };
  for (const auto& c : cases) {
    MemoryIniReader files;
    files.SetFile("f.ini", c.before);
    std::string error;
    ASSERT_TRUE(files.WriteString("f.ini", c.section, c.key, c.value, error)) << c.label << ": " << error;
    EXPECT_EQ(files.Text("f.ini"), c.after) << c.label;
    EXPECT_EQ(files.GetString("f.ini", c.section, c.key, "none", 1024), c.value) << c.label;
  }
}

TEST(PrivateProfileWriter, RefusesAValueThatWouldBreakItsLine) {
  MemoryIniReader files;
  files.SetFile("f.ini", "[A]\nx=1\n");
  // The length of 5 keeps the NUL and the x after it; without it the string would end at "nul",
  // which is a valid value.
  for (const std::string& value : {std::string("two\nlines"), std::string("cr\r"), std::string("nul\0x", 5)}) {
    std::string error;
    EXPECT_FALSE(files.WriteString("f.ini", "A", "x", value, error));
    EXPECT_EQ(error, "f.ini: a value cannot hold a line break or a NUL");
    EXPECT_EQ(files.Text("f.ini"), "[A]\nx=1\n");
  }
}

TEST(IniFileWriter, EditsTheFileOnDiskMakingItsFolderWhenMissing) {
  TempDir dir;
  const std::string path = dir.File("KELM/bench.ini");
  IniFileWriter writer;
  std::string error;
  ASSERT_TRUE(writer.WriteString(path, "Details", "Operator", "Ann", error)) << error;
  struct stat st {};
  ASSERT_EQ(stat(dir.File("KELM").c_str(), &st), 0);
  // The mask drops the file type bits. The folder the writer makes is open to its owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  {
    std::ofstream(path, std::ios::app) << "; the lab's own note\n[Tolerances]\nOutput=3\n";
  }
  // The same writer object is used again after the file was changed behind its back. It must start
  // from the text on disk, or the note and the [Tolerances] section would be lost.
  ASSERT_TRUE(writer.WriteString(path, "Details", "Operator", "Bob", error)) << error;
  ASSERT_TRUE(writer.WriteString(path, "Tolerances", "Input12Bit", "1", error)) << error;
  std::ifstream in(path);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "[Details]\nOperator=Bob\n; the lab's own note\n[Tolerances]\nOutput=3\nInput12Bit=1\n");
}

// Two programs of the suite setting keys of one file at the same time lose
// none of them: each edit starts from the file the one before left.
TEST(IniFileWriter, WritersAtTheSameTimeKeepEachOthersKeys) {
  TempDir dir;
  const std::string path = dir.File("bench.ini");
  constexpr int kKeys = 40;
  // Each thread has a writer of its own, as two programs would, so nothing in a shared object can
  // keep their edits apart. Both refer to path and kKeys in this test, so they must be joined
  // before it ends.
  auto writeAll = [&](const char* section) {
    IniFileWriter writer;
    for (int i = 0; i < kKeys; ++i) {
      std::string error;
      EXPECT_TRUE(writer.WriteString(path, section, "Board" + std::to_string(i), "x", error)) << error;
    }
  };
  std::thread trimin(writeAll, "A");
  std::thread trimout(writeAll, "B");
  trimin.join();
  trimout.join();
  IniFileReader reader;
  // One read after both joins answers for all 80 keys; a key that an overlapping edit had dropped
  // would read "lost".
  const std::optional<ProfileFile> file = reader.Read(path);
  ASSERT_TRUE(file);
  for (const char* section : {"A", "B"})
    for (int i = 0; i < kKeys; ++i)
      EXPECT_EQ(file->GetString(section, "Board" + std::to_string(i), "lost", 16), "x") << section << i;
}

TEST(IniFileWriter, SaysWhyTheFileCouldNotBeWritten) {
  TempDir dir;
  IniFileWriter writer;
  std::string error;
  // A folder where the file should be: nothing is put in its place.
  ASSERT_EQ(mkdir(dir.File("bench.ini").c_str(), 0700), 0);
  EXPECT_FALSE(writer.WriteString(dir.File("bench.ini"), "A", "x", "1", error));
  EXPECT_EQ(error, dir.File("bench.ini") + ": is not a regular file");
  // A folder of the path that is a file: the file cannot be made.
  { std::ofstream(dir.File("plain")) << "x"; }
  // The folder to be made lies below a plain file, so the system's own reason is expected after
  // the path.
  EXPECT_FALSE(writer.WriteString(dir.File("plain/bench.ini"), "A", "x", "1", error));
  EXPECT_EQ(error, dir.File("plain/bench.ini") + ": Not a directory");
}

}  // namespace
}  // namespace kelm
