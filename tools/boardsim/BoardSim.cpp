/*
 * Runs one boardsim command line against an emulator. RunBoardSim finds the first word in a static
 * command table and hands the remaining words, as a cursor, to the handler together with the
 * emulator, the diagnostics folder and the output stream. Handlers take their words strictly from
 * left to right, and they finish checking them before they change a board. Anything wrong is
 * thrown from wherever it is noticed and becomes one line on the error stream and an exit code.
 * Creating and removing a board also rewrites the .con files, and the order of those two steps
 * differs between the two commands.
 */
#include "tools/boardsim/BoardSim.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "common/device/CalibrationImage.h"
#include "common/device/DriverRequests.h"
#include "emulator/AnalogModel.h"
#include "tools/boardsim/ConFiles.h"
#include "tools/boardsim/Serve.h"

namespace kelm::emu {
namespace {

// Thrown inside the tool only; RunBoardSim turns it into the one-line message.
struct CommandError : std::runtime_error {
  CommandError(int code, const std::string& message) : std::runtime_error(message), code(code) {}
  // Returned by RunBoardSim as the exit code, so it must be one of the two constants below.
  int code;
};

// 2 means the words themselves are wrong; 1 means they were understood but could not be carried
// out, for example because the board does not exist.
constexpr int kUsage = 2;
constexpr int kFailed = 1;

// Neither of these returns, and callers rely on it: Choice ends in Usage without a return value,
// and ExistingBoard dereferences its record right after a conditional Fail.
[[noreturn]] void Usage(const std::string& message) { throw CommandError(kUsage, message); }
[[noreturn]] void Fail(const std::string& message) { throw CommandError(kFailed, message); }

// The digits of a number as from_chars takes them: one leading plus sign
// goes, since the programs' own prompts print voltages with it ("+5.000000")
// and a technician copies them. A sign after it stays, and spoils the number.
std::string_view WithoutPlus(const std::string& text) {
  // The result is a view into the argument, so the caller must hold the string in a named variable
  // for as long as it uses the digits.
  std::string_view digits = text;
  // "+5" becomes "5", while a lone "+" and "+-5" stay whole. from_chars accepts no leading plus,
  // so it then refuses them.
  if (digits.size() > 1 && digits[0] == '+' && digits[1] != '+' && digits[1] != '-')
    digits.remove_prefix(1);
  return digits;
}

// The words of a command line, taken from the front.
class Words {
 public:
  // Keeps a reference to the vector and the bare command pointer, copying neither; both must
  // outlive this object.
  Words(const std::vector<std::string>& words, const char* command)
      : words_(words), command_(command) {}
  bool Empty() const { return next_ >= words_.size(); }
  // Call only when Empty() is false; there is no bounds check here.
  const std::string& Peek() const { return words_[next_]; }
  // Returns a copy and moves on by one word. When nothing is left it ends the command with exit
  // code 2, and `what` names the missing argument in the message.
  std::string Take(const char* what) {
    if (Empty()) Usage(std::string(command_) + ": missing " + what);
    return words_[next_++];
  }
  // Handlers with a fixed argument list call this before they change anything, so a stray extra
  // word stops the command while it has had no effect. The option loops of create and serve run
  // until Empty() and need no such call.
  void End() {
    if (!Empty()) Usage(std::string(command_) + ": unexpected '" + Peek() + "'");
  }

  // T decides what is accepted: from_chars takes no minus sign for an unsigned type, so "-1" is
  // refused as a SEED, INDEX or COUNT without a range check of its own.
  template <typename T>
  T Number(const char* what) {
    const std::string text = Take(what);
    const std::string_view digits = WithoutPlus(text);
    T value{};
    const char* end = digits.data() + digits.size();
    auto [ptr, ec] = std::from_chars(digits.data(), end, value);
    // The whole word must be used up: for an int, "12x" stops at the x and "1.5" at the point, and
    // both are refused. A value too large for T arrives here as an error code, not as a wrapped
    // number.
    if (ec != std::errc() || ptr != end || digits.empty())
      Usage(std::string(command_) + ": '" + text + "' is not a valid " + what);
    // from_chars reads "inf" and "nan" as valid floating-point numbers, so they have to be turned
    // away separately.
    if constexpr (std::is_floating_point_v<T>)
      if (!std::isfinite(value)) Usage(std::string(command_) + ": " + what + " must be finite");
    return value;
  }

  // Checks the number only. Whether such a board exists is left to the handler, since create takes
  // a number that may still be free.
  int Board() {
    const int board = Number<int>("BOARD");
    if (board < 0 || board > kMaxBoard) Usage(std::string(command_) + ": BOARD must be 0 to 255");
    return board;
  }

  // A choice among fixed words, by its index.
  int Choice(const char* what, std::initializer_list<const char*> choices) {
    // The order of the choices is part of each call's meaning, because callers use the index as an
    // array subscript or a case label. With {"eeprom", "ram", "both"}, the word "ram" gives 1. The
    // match is exact, including case.
    const std::string word = Take(what);
    int index = 0;
    for (const char* choice : choices) {
      if (word == choice) return index;
      ++index;
    }
    // Reached only when no choice matched; builds the alternatives for the message, such as
    // "eeprom|ram".
    std::string list;
    for (const char* choice : choices) list += (list.empty() ? "" : "|") + std::string(choice);
    Usage(std::string(command_) + ": " + what + " must be " + list + ", not '" + word + "'");
  }

  const char* Command() const { return command_; }

 private:
  // Refers to the vector of arguments that RunBoardSim keeps on its stack while the handler runs.
  const std::vector<std::string>& words_;
  const char* command_;
  // Index of the next word to take; only Take advances it, so a word is never read twice.
  std::size_t next_ = 0;
};

// What a handler may work on besides its words. It holds references only and lives for a single
// RunBoardSim call.
struct Context {
  Emulator& emulator;
  const std::string& diagnosticsDir;
  std::ostream& out;
};

// The format must contain exactly one conversion, for a double. snprintf cuts the text at 63
// characters, so a huge value under "%.6f" loses its tail instead of overrunning the buffer.
std::string Format(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// The board's record, or the command fails saying why there is none (a file
// that is no board is named with what is wrong in it).
BoardShared ExistingBoard(Context& c, int board) {
  // The caller gets its own copy of the record, so later changes to the board do not show in it.
  // Some handlers ignore the result and call this only for the check.
  const auto record = c.emulator.Snapshot(board);
  if (!record) Fail(c.emulator.Problem(board));
  return *record;
}

// The command line gives a gain code, whereas the error arrays are indexed by gain index. The code
// is checked against the model before it is converted, so the model must have been read first.
int GainIndexOfModel(Words& w, int model) {
  const int gainCode = w.Number<int>("GAIN");
  if (!ModelHasGain(model, gainCode))
    Usage(std::string(w.Command()) + ": model " + std::to_string(model) + " has no gain " +
          std::to_string(gainCode));
  return GainIndex(gainCode);
}

void Create(Words& w, Context& c) {
  const int board = w.Board();
  const int model = w.Number<int>("MODEL");
  if (model < 7300 || model > 7304) Usage("create: MODEL must be 7300 to 7304");
  // Starts from typical values and lets the options overwrite them in the order given. Order
  // therefore matters: --ideal clears errors set before it, while errors given after it remain.
  BoardDescription d = BoardDescription::Typical(model, false);
  while (!w.Empty()) {
    const std::string option = w.Take("option");
    if (option == "-V") {
      d.variantV = true;
    } else if (option == "--return-at-once") {
      d.returnsAtOnce = true;
    } else if (option == "--ideal") {
      d.ClearErrors();
    } else if (option == "--level") {
      // Read as an int and checked before the cast to eight bits; otherwise 256 would silently
      // become 0.
      const int level = w.Number<int>("LEVEL");
      if (level < 0 || level > 255) Usage("create: LEVEL must be 0 to 255");
      d.boardLevel = static_cast<std::uint8_t>(level);
    } else if (option == "--offset" || option == "--amplifier-error") {
      // The two options take the same words, RANGE GAIN VALUE, and differ only in the array they
      // fill. Range 0 is bipolar and 1 unipolar, as in the arrays.
      const int range = w.Choice("RANGE", {"bipolar", "unipolar"});
      const int gain = GainIndexOfModel(w, model);
      // Gain index 0 is the gain of 1, which takes no amplifier error, so the option is refused
      // there instead of being ignored.
      if (option == "--amplifier-error" && gain == 0)
        Usage("create: the amplifier error is that of a gain above 1");
      (option == "--offset" ? d.adcOffsetCodes : d.adcAmplifierError)[range][gain] =
          w.Number<double>(option == "--offset" ? "CODES" : "FRACTION");
    } else if (option == "--gain-error") {
      const int range = w.Choice("RANGE", {"bipolar", "unipolar"});
      d.adcGainError[range] = w.Number<double>("FRACTION");
    } else if (option == "--dac-offset" || option == "--dac-gain-error") {
      // The words "0" and "1" are matched as choices, so the index returned is the DAC number
      // itself.
      const int dac = w.Choice("DAC", {"0", "1"});
      const int range = w.Choice("RANGE", {"bipolar", "unipolar"});
      (option == "--dac-offset" ? d.dacOffsetCodes : d.dacGainError)[dac][range] =
          w.Number<double>(option == "--dac-offset" ? "CODES" : "FRACTION");
    } else if (option == "--noise") {
      d.adcNoiseCodes = w.Number<double>("CODES");
    } else if (option == "--meter-noise") {
      d.meterNoiseVolts = w.Number<double>("VOLTS");
    } else if (option == "--meter-resolution") {
      d.meterResolutionVolts = w.Number<double>("VOLTS");
    } else if (option == "--seed") {
      d.seed = w.Number<std::uint32_t>("SEED");
    } else if (option == "--time-scale") {
      d.timeScale = w.Number<double>("SCALE");
    } else {
      Usage("create: unknown option '" + option + "'");
    }
  }
  // The description is judged as a whole only now, because an option can come after the ones it
  // has to agree with. A problem still counts as a usage error, and no file or board has been
  // touched yet.
  if (const std::string problem = d.Problem(); !problem.empty()) Usage("create: " + problem);
  // The .con files are written before the board is made and put in place
  // after it; when either fails, nothing of the create remains (a board it
  // replaced stays replaced).
  BoardList boards = EmulatedBoards(c.emulator);
  // Must be worked out before the new entry is stored, since afterwards the number is always in
  // the list. It decides whether a failed Commit may remove the board.
  const bool replaces = boards.count(board) > 0;
  // The list given to Prepare already contains the new board although the emulator does not have
  // it yet.
  boards[board] = d;
  ConFileUpdate update;
  std::string error;
  if (!update.Prepare(c.diagnosticsDir, boards, error)) Fail(error);
  if (!c.emulator.CreateBoard(board, d)) Fail("cannot create board " + std::to_string(board));
  if (!update.Commit(error)) {
    if (!replaces) c.emulator.RemoveBoard(board);
    Fail(error);
  }
}

void Remove(Words& w, Context& c) {
  const int board = w.Board();
  w.End();
  BoardList boards = EmulatedBoards(c.emulator);
  // erase returns 0 when the number is not among the emulated boards; the emulator's own
  // explanation then becomes the message and no .con file is touched.
  if (boards.erase(board) == 0) Fail(c.emulator.Problem(board));
  // The .con files go first: a board that stays for a moment unlisted is
  // offered by no program, a listed board that is gone would be.
  ConFileUpdate update;
  std::string error;
  // The short circuit matters: Commit runs only after Prepare has succeeded, and whichever of them
  // fails leaves its reason in error.
  if (!update.Prepare(c.diagnosticsDir, boards, error) || !update.Commit(error)) Fail(error);
  if (!c.emulator.RemoveBoard(board)) Fail("cannot remove board " + std::to_string(board));
}

void List(Words& w, Context& c) {
  w.End();
  for (int board : c.emulator.Boards()) {
    const auto d = c.emulator.Description(board);
    // A board without a readable description is skipped, so one bad entry does not end the
    // listing.
    if (!d) continue;
    // The level is converted to int because an eight-bit integer would be streamed as a character:
    // 65 would print as "A".
    c.out << board << "\t" << d->FamilyBoardName() << "\tboardLevel "
          << int(d->boardLevel) << "\n";
  }
}

// The driver requests by name, as the fault command takes them.
const std::map<std::string, std::uint32_t>& RequestNames() {
  // Built on the first call and kept, so the returned reference and iterators into the map stay
  // valid. The names must match the REQUEST list in the help of the fail command.
  static const std::map<std::string, std::uint32_t> names{
      {"get-board-info", IOCTL_GET_BOARD_INFO},    {"read-word", IOCTL_READ_CAL_WORD},
      {"write-word", IOCTL_WRITE_CAL_WORD},        {"read-adc", IOCTL_READ_ADC_TABLE},
      {"write-adc", IOCTL_WRITE_ADC_TABLE},        {"read-dac0", IOCTL_READ_DAC0_TABLE},
      {"write-dac0", IOCTL_WRITE_DAC0_TABLE},      {"read-dac1", IOCTL_READ_DAC1_TABLE},
      {"write-dac1", IOCTL_WRITE_DAC1_TABLE},      {"read-gain-offsets", IOCTL_READ_GAIN_OFFSETS},
      {"write-gain-offsets", IOCTL_WRITE_GAIN_OFFSETS}};
  return names;
}

// The reverse of the name lookup, by linear search. A code without a name is printed as eight
// hexadecimal digits, so 26 gives 0x0000001A.
std::string RequestName(std::uint32_t code) {
  for (const auto& [name, known] : RequestNames())
    if (known == code) return name;
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08X", code);
  return hex;
}

void Show(Words& w, Context& c) {
  const int board = w.Board();
  w.End();
  // Everything printed below comes from this one snapshot, so the lines agree with each other even
  // if another program changes the board meanwhile.
  const BoardShared shared = ExistingBoard(c, board);
  const BoardDescription d = FromStored(shared.description);
  std::ostream& o = c.out;
  o << "board " << board << ": " << d.FamilyBoardName() << "\n";
  o << "model " << d.model << "\nvariantV " << (d.variantV ? "yes" : "no") << "\nboardLevel "
    << int(d.boardLevel) << "\noptionFlags " << int(d.OptionFlags()) << "\nreturnsAtOnce "
    << (d.returnsAtOnce ? "yes" : "no") << "\n";
  // Same order as the RANGE choices of create: index 0 is bipolar, 1 unipolar.
  const char* ranges[] = {"bipolar", "unipolar"};
  // Prints every gain index, not the gain codes that create takes on its command line.
  for (int r = 0; r < kRanges; ++r)
    for (int g = 0; g < kGainIndices; ++g)
      o << "adc " << ranges[r] << " gain index " << g << ": offset "
        << Format("%.3f", d.adcOffsetCodes[r][g]) << " codes, gain error "
        << Format("%.7f", d.AdcGainError(r, g)) << " (amplifier "
        << Format("%.7f", d.adcAmplifierError[r][g]) << ")\n";
  for (int dac = 0; dac < kDacs; ++dac)
    for (int r = 0; r < kRanges; ++r)
      o << "dac" << dac << " " << ranges[r] << ": offset " << Format("%.3f", d.dacOffsetCodes[dac][r])
        << " codes, gain error " << Format("%.6f", d.dacGainError[dac][r]) << "\n";
  o << "adc noise " << Format("%.3f", d.adcNoiseCodes) << " codes\nmeter noise "
    << Format("%.6f", d.meterNoiseVolts) << " V\nmeter resolution "
    << Format("%.6f", d.meterResolutionVolts) << " V\nseed " << d.seed << "\ntime scale "
    << Format("%g", d.timeScale) << "\nsource " << Format("%.6f", SourceVoltsOf(shared))
    << " V\n";
  // The fault arrays have unused slots, marked by FaultMode::None; they are passed over here and
  // in the library faults below.
  for (const RequestFault& f : shared.requestFaults)
    if (f.mode != FaultMode::None)
      o << "fault request " << RequestName(f.code)
        << (f.mode == FaultMode::Once ? " once" : " always") << "\n";
  for (const LibraryFault& f : shared.libraryFaults)
    if (f.mode != FaultMode::None)
      o << "fault library " << FaultFunction(f) << " " << f.error
        << (f.mode == FaultMode::Once ? " once" : " always") << "\n";
  if (shared.neverDeliver) o << "fault no-buffer\n";
  // A count of 0 prints no line.
  if (shared.shortBufferCount)
    o << "fault short-buffer " << shared.shortBufferCount << " " << shared.shortBufferStatus << "\n";
}

void Dump(Words& w, Context& c) {
  const int board = w.Board();
  const int what = w.Choice("MEMORY", {"eeprom", "ram"});
  w.End();
  // Called for its check alone: the memory reads below return plain words with no way to say that
  // the board is missing.
  ExistingBoard(c, board);
  const CalibrationWords words = what == 0 ? c.emulator.Eeprom(board) : c.emulator.Ram(board);
  // Eight digits, the line feed and the terminating zero need 10 bytes.
  char line[16];
  for (std::uint32_t word : words) {
    // One zero-padded word per line in index order, so the first line is the word that poke
    // addresses as INDEX 0.
    std::snprintf(line, sizeof line, "%08X\n", word);
    c.out << line;
  }
}

// A stored constant changed behind the programs' back, as a worn or
// disturbed board would hold it; "both" also changes the working copy the
// board corrects with, so that the next conversion shows it.
void Poke(Words& w, Context& c) {
  const int board = w.Board();
  const int what = w.Choice("MEMORY", {"eeprom", "ram", "both"});
  const auto index = w.Number<std::size_t>("INDEX");
  // The words are numbered through both parts: 768 table words and 8 gain offsets make 776, so 775
  // is the last index.
  if (index >= kCalibrationWordCount) Usage("poke: INDEX must be 0 to 775");
  const std::string text = w.Take("VALUE");
  // Parsed here instead of through Number because the value is hexadecimal. Base 16 in from_chars
  // knows no prefix: "0x1F" stops at the x after reading 0 and is refused.
  const std::string_view digits = WithoutPlus(text);
  std::uint32_t value = 0;
  const char* end = digits.data() + digits.size();
  auto [ptr, ec] = std::from_chars(digits.data(), end, value, 16);
  // The length limit also refuses padded values such as "000000001", which would fit in 32 bits.
  if (ec != std::errc() || ptr != end || digits.empty() || digits.size() > 8)
    Usage("poke: '" + text + "' is not a VALUE of at most 8 hexadecimal digits");
  w.End();
  ExistingBoard(c, board);
  // Each half is skipped by its first operand when the other memory was chosen. With what == 1 the
  // EEPROM half is true without a write and only the RAM is set; with 2 the EEPROM is written
  // first, and the RAM only if that succeeded.
  const bool done = (what == 1 || c.emulator.SetEepromWord(board, index, value)) &&
                    (what == 0 || c.emulator.SetRamWord(board, index, value));
  if (!done) Fail("cannot write word " + std::to_string(index) + " of board " + std::to_string(board));
}

void Source(Words& w, Context& c) {
  const int board = w.Board();
  const BoardShared shared = ExistingBoard(c, board);
  // Without VOLTS the command only reads: it prints the voltage in the snapshot and changes
  // nothing.
  if (w.Empty()) {
    c.out << Format("%.6f", SourceVoltsOf(shared)) << "\n";
    return;
  }
  const double volts = w.Number<double>("VOLTS");
  w.End();
  // Infinite values and NaN have already been refused by Number, so this is purely a limit on the
  // size of the voltage.
  if (!IsSourceVolts(volts))
    Usage("source: VOLTS must be " + Format("%g", -kMaxSourceVolts) + " to " +
          Format("%g", kMaxSourceVolts));
  if (!c.emulator.SetSourceVolts(board, volts)) Fail(c.emulator.Problem(board));
}

void Meter(Words& w, Context& c) {
  const int board = w.Board();
  const int dac = w.Choice("OUTPUT", {"dac0", "dac1"});
  w.End();
  ExistingBoard(c, board);
  // The board was there a moment ago, but the reading can still fail, so the result is tested
  // again before it is printed.
  const auto volts = c.emulator.MeterVolts(board, dac);
  if (!volts) Fail(c.emulator.Problem(board));
  c.out << Format("%.6f", *volts) << "\n";
}

// Takes exactly one word, so callers place it where MODE stands in the usage line, just before
// End().
FaultMode ModeOf(Words& w) {
  return w.Choice("MODE", {"once", "always"}) == 0 ? FaultMode::Once : FaultMode::Always;
}

void FailCommand(Words& w, Context& c) {
  const int board = w.Board();
  // Comes before KIND is read, so a missing board gives exit code 1 even if the words after it are
  // wrong too.
  ExistingBoard(c, board);
  const int kind = w.Choice("KIND", {"request", "library", "no-buffer", "short-buffer", "clear"});
  bool done = false;
  // The labels are positions in the KIND list above: 0 request, 1 library, 2 no-buffer, 3
  // short-buffer, and 4, clear, falls to the default. Adding a kind in the middle would shift
  // them.
  switch (kind) {
    case 0: {
      const std::string name = w.Take("REQUEST");
      auto known = RequestNames().find(name);
      if (known == RequestNames().end()) Usage("fail: unknown request '" + name + "'");
      const FaultMode mode = ModeOf(w);
      w.End();
      done = c.emulator.FailRequest(board, known->second, mode);
      break;
    }
    case 1: {
      const std::string function = w.Take("FUNCTION");
      // rfind with position 0 can match only at the start, which makes this a prefix test.
      if (function.rfind("QX_", 0) != 0) Usage("fail: FUNCTION must be a QX_ function name");
      // The name is stored in a fixed array that also needs room for the terminating zero, hence
      // >=. An array of 32 bytes would take at most 31 characters.
      if (function.size() >= sizeof(LibraryFault::function))
        Usage("fail: FUNCTION '" + function + "' is longer than " +
              std::to_string(sizeof(LibraryFault::function) - 1) + " characters");
      const auto error = w.Number<std::int32_t>("ERROR");
      if (error >= 0) Usage("fail: ERROR must be negative");
      const FaultMode mode = ModeOf(w);
      w.End();
      done = c.emulator.FailLibraryCall(board, function, error, mode);
      break;
    }
    case 2:
      w.End();
      done = c.emulator.SetNeverDeliver(board, true);
      break;
    case 3: {
      // Unsigned, so a negative COUNT is already refused as a number and only the upper limit
      // needs checking. STATUS is signed and may be any 32-bit value.
      const auto count = w.Number<std::uint32_t>("COUNT");
      if (count > kBufferSamples)
        Usage("fail: COUNT must be 0 to " + std::to_string(kBufferSamples));
      const auto status = w.Number<std::int32_t>("STATUS");
      w.End();
      done = c.emulator.SetShortBuffer(board, count, status);
      break;
    }
    default:
      w.End();
      done = c.emulator.ClearFaults(board);
  }
  if (!done) Fail("cannot set the fault on board " + std::to_string(board) + " (too many faults?)");
}

void ServeCommand(Words& w, Context& c) {
  ServeOptions options;
  options.board = w.Board();
  while (!w.Empty()) {
    const std::string option = w.Take("option");
    // This and the next lambda take a word only when called, which happens inside the matching
    // branch below. An option without a value, such as --ipv6, therefore leaves the following word
    // for the next round.
    auto port = [&] {
      const int port = w.Number<int>("PORT");
      // 0 is allowed and asks for any free port.
      if (port < 0 || port > 65535) Usage("serve: PORT must be 0 to 65535");
      return port;
    };
    auto count = [&] {
      const long n = w.Number<long>("N");
      if (n < 0) Usage("serve: N must be 0 or more");
      return n;
    };
    if (option == "--source-port") options.sourcePort = port();
    else if (option == "--dac0-port") options.dac0Port = port();
    else if (option == "--dac1-port") options.dac1Port = port();
    else if (option == "--ipv6") options.ipv6 = true;
    else if (option == "--stop-after") options.stopAfter = count();
    else if (option == "--garbage-after") options.garbageAfter = count();
    else if (option == "--mute-after") options.muteAfter = count();
    else if (option == "--drop-after") options.dropAfter = count();
    else Usage("serve: unknown option '" + option + "'");
  }
  // An empty string means that serving ended without an error; any other text is the reason for
  // the failure.
  if (const std::string error = Serve(c.emulator, options, c.out); !error.empty()) Fail(error);
}

// One entry of the command table: the summary goes into the general help, the help text answers
// --help after the command's name.
struct Command {
  const char* summary;
  const char* help;
  std::function<void(Words&, Context&)> run;
};

const std::map<std::string, Command>& Commands() {
  // Built once and never changed, so the key text that RunBoardSim passes to Words stays valid.
  // The map sorts by name, which makes the general help alphabetical whatever the order of the
  // entries here.
  static const std::map<std::string, Command> commands{
      {"create",
       {"create a board and write the .con files",
        "usage: boardsim create BOARD MODEL [OPTION]...\n"
        "Creates board BOARD (0-255) of MODEL (7300-7304) with realistic errors, an\n"
        "unprogrammed EEPROM and RAM, and writes emulated.con and the model's default\n"
        ".con file (of board 0) into the diagnostics folder. A board of that number is\n"
        "replaced. Options:\n"
        "  -V                               the -V variant (DAC tables; not 7300)\n"
        "  --level N                        boardLevel (default 17: gain offsets)\n"
        "  --ideal                          no errors and no noise; options after it add some\n"
        "  --offset RANGE GAIN CODES        ADC offset error, RANGE bipolar|unipolar,\n"
        "                                   GAIN a gain code of the model\n"
        "  --gain-error RANGE FRACTION      ADC gain error of the converter's reference,\n"
        "                                   common to the range's gains (0.002 reads 0.2%\n"
        "                                   high)\n"
        "  --amplifier-error RANGE GAIN FRACTION\n"
        "                                   the amplifier's own gain error at a gain above 1,\n"
        "                                   added to the reference's (default a few ppm;\n"
        "                                   more and that gain cannot be calibrated)\n"
        "  --dac-offset DAC RANGE CODES     DAC 0|1 offset error in DAC codes\n"
        "  --dac-gain-error DAC RANGE FRACTION\n"
        "  --noise CODES                    ADC noise (0: a steady input reads one code)\n"
        "  --meter-noise VOLTS              bench meter noise\n"
        "  --meter-resolution VOLTS         bench meter resolution\n"
        "  --seed N                         noise seed\n"
        "  --time-scale X                   1 real time (default), 0 at once\n"
        "  --return-at-once                 the library's buffer call answers at once\n"
        "                                   instead of waiting up to 5 ms for a buffer\n",
        Create}},
      {"remove", {"remove a board", "usage: boardsim remove BOARD\nRemoves the board and rewrites the .con files.\n", Remove}},
      {"list", {"list the boards", "usage: boardsim list\nOne line per board: number, board name, boardLevel.\n", List}},
      {"show",
       {"show a board's description, bench and faults",
        "usage: boardsim show BOARD\nPrints the board's description, source voltage and injected faults.\n",
        Show}},
      {"dump",
       {"print a board's EEPROM or RAM",
        "usage: boardsim dump BOARD eeprom|ram\nPrints 776 lines of %08X: tableWords 0..767, then gainOffsets 0..7.\n",
        Dump}},
      {"poke",
       {"change one word of a board's EEPROM or RAM",
        "usage: boardsim poke BOARD eeprom|ram|both INDEX VALUE\n"
        "Writes VALUE (hexadecimal, as dump prints it) into word INDEX (0-775, numbered\n"
        "as dump numbers them) of the EEPROM, the RAM or both; the other words stay.\n"
        "Running programs see a RAM word at once, an EEPROM word at their next read.\n",
        Poke}},
      {"source",
       {"set the voltage at input channel 0",
        "usage: boardsim source BOARD [VOLTS]\nApplies VOLTS to input channel 0; without VOLTS prints the voltage applied.\n",
        Source}},
      {"meter",
       {"read a DAC output with the bench meter",
        "usage: boardsim meter BOARD dac0|dac1\nPrints the voltage the bench meter reads at the output, in volts.\n",
        Meter}},
      {"serve",
       {"answer SCPI on loopback as the bench's source and meter",
        "usage: boardsim serve BOARD [OPTION]...\n"
        "Serves the board's bench as network instruments on loopback (127.0.0.1) until\n"
        "interrupted, speaking SCPI lines over raw TCP (TCPIP::127.0.0.1::PORT::SOCKET):\n"
        "  source port  a DC source into input channel 0: SOUR:VOLT V, SOUR:VOLT?,\n"
        "               OUTP ON|OFF, OUTP? (channel 0 sees V only while the output is on)\n"
        "  dac0 port    a DC voltmeter at DAC 0: CONF:VOLT:DC [RANGE], READ?,\n"
        "               MEAS:VOLT:DC?, ROUT:CLOS (@0)|(@1) to move it to DAC 0 or 1\n"
        "  dac1 port    the same, routed to DAC 1 at first\n"
        "All answer *IDN?, *RST, *CLS, *OPC? and SYST:ERR?; readings come from the\n"
        "board's bench meter with its noise and resolution. An unknown command is\n"
        "queued as error -113 and a query of it gets no reply. The ports taken are\n"
        "printed first: 'source HOST PORT', 'dac0 HOST PORT', 'dac1 HOST PORT'. Options:\n"
        "  --source-port PORT   default 5025 (0: any free port)\n"
        "  --dac0-port PORT     default 5026\n"
        "  --dac1-port PORT     default 5027\n"
        "  --ipv6               listen on ::1 instead\n"
        "  --stop-after N       after N commands read everything and answer nothing\n"
        "  --garbage-after N    after N commands answer every query with garbage\n"
        "  --mute-after N       after N commands carry out every command, answer no query\n"
        "  --drop-after N       close the connection that sends command N+1, once\n",
        ServeCommand}},
      {"fail",
       {"inject or clear faults",
        "usage: boardsim fail BOARD request REQUEST once|always\n"
        "       boardsim fail BOARD library FUNCTION ERROR once|always\n"
        "       boardsim fail BOARD no-buffer\n"
        "       boardsim fail BOARD short-buffer COUNT STATUS\n"
        "       boardsim fail BOARD clear\n"
        "REQUEST: get-board-info, read-word, write-word, read-adc, write-adc, read-dac0,\n"
        "write-dac0, read-dac1, write-dac1, read-gain-offsets, write-gain-offsets.\n"
        "FUNCTION is a library function (QX_InitDevice); ERROR a negative number.\n"
        "no-buffer: acquisitions never complete; short-buffer: buffers carry COUNT\n"
        "samples and STATUS. Faults reach running programs at once.\n",
        FailCommand}},
  };
  return commands;
}

std::string GeneralHelp() {
  std::string help =
      "usage: boardsim COMMAND [ARGUMENT]...\n"
      "Emulated 73xx boards and their bench, kept in $ZOV73ER_EMULATOR_DIR.\n"
      "Commands:\n";
  for (const auto& [name, command] : Commands()) {
    // Pads the name to 8 columns: "list" gets 4 spaces, "create" 2. A name longer than 8
    // characters would make the unsigned subtraction wrap and the string constructor throw.
    help += "  " + name + std::string(8 - name.size(), ' ') + command.summary + "\n";
  }
  help += "'boardsim COMMAND --help' describes a command. Exit codes: 0 done, 1 failed,\n"
          "2 a command line that cannot be understood.\n";
  return help;
}

}  // namespace

// Returns the exit code instead of ending the process, and writes only to the two streams it is
// given.
int RunBoardSim(const std::vector<std::string>& args, Emulator& emulator,
                const std::string& diagnosticsDir, std::ostream& out, std::ostream& err) {
  if (args.empty()) {
    err << "boardsim: missing COMMAND (see boardsim --help)\n";
    return kUsage;
  }
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    out << GeneralHelp();
    return 0;
  }
  const auto command = Commands().find(args[0]);
  if (command == Commands().end()) {
    err << "boardsim: unknown command '" << args[0] << "' (see boardsim --help)\n";
    return kUsage;
  }
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  // Help is looked for among all the words before the handler runs, so "create 0 7303 --help"
  // prints the usage and creates nothing.
  for (const std::string& word : rest) {
    if (word == "--help" || word == "-h") {
      out << command->second.help;
      return 0;
    }
  }
  // Declared after rest and used only within this function, so the vector it refers to outlives
  // it.
  Words words(rest, command->first.c_str());
  Context context{emulator, diagnosticsDir, out};
  try {
    command->second.run(words, context);
  } catch (const CommandError& e) {
    err << "boardsim: " << e.what() << "\n";
    return e.code;
  }
  return 0;
}

}  // namespace kelm::emu
