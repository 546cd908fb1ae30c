/*
 * Turns the arguments after the program's name into an AutoCommandLine, or into one error text
 * that begins with the argument concerned. A single pass looks up an argument's name, finds its
 * value and has Take check and store it, and the first refusal ends the pass. Whether --auto and
 * --board were given is asked after the last argument, so options may come in any order. One
 * Parser holds the half-filled result, the names seen so far and a reference to the caller's error
 * string. The same option table decides whether a command line asks for a run without a window at
 * all.
 */
#include "autocal/AutoCommandLine.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <string_view>

#include "instruments/Resource.h"
#include "records/DetailsText.h"

namespace kelm::autocal {
namespace {

// A new option belongs here and in Take, or among the flags in Parse. Listed here alone it would
// be accepted and its value dropped, because Take returns true for a name it has no branch for.
constexpr std::string_view kOptions[] = {"--auto", "--board", "--ranges", "--gains", "--dacs",
                                         "--source", "--meter", "--report", "--con", "--json",
                                         "--allow-overdue-reference", "--operator", "--asset", "--ambient"};

// The option's name without an "=value" part.
std::string_view OptionName(std::string_view arg) { return arg.substr(0, arg.find('=')); }

bool IsOurs(std::string_view arg) {
  return std::find(std::begin(kOptions), std::end(kOptions), OptionName(arg)) != std::end(kOptions);
}

// The whole text must be the number: "12" gives 12, while "", "12x", "+3" and a number too large
// for int give nothing. A minus sign is read, so "-1" gives -1 and callers check the range
// themselves.
std::optional<int> WholeNumber(std::string_view text) {
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

bool EndsWithPdf(const std::string& path) {
  if (path.size() < 5) return false;  // a name before the extension
  std::string ext = path.substr(path.size() - 4);
  // The lambda takes unsigned char because std::tolower is undefined for a negative char, which a
  // byte of a non-ASCII path can be.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext == ".pdf" && path[path.size() - 5] != '/';
}

// Good for one Parse: seen_ and line_ are not reset, so a second call would find its options given
// twice.
class Parser {
 public:
  Parser(AutoProgram program, std::string& error) : program_(program), error_(error) {}

  std::optional<AutoCommandLine> Parse(const std::vector<std::string>& args) {
    bool automatic = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
      const std::string& arg = args[i];
      const std::string name(OptionName(arg));
      if (!IsOurs(arg)) return Fail(arg, "is not an option of a run without a window");
      // Names are compared without their values, so "--board 1 --board=2" is refused too.
      if (std::find(seen_.begin(), seen_.end(), name) != seen_.end()) return Fail(name, "is given twice");
      seen_.push_back(name);
      if (name == "--auto" || name == "--json" || name == "--allow-overdue-reference") {
        if (arg != name) return Fail(name, "takes no value");
        (name == "--auto" ? automatic : name == "--json" ? line_.json : line_.plan.allowOverdueReference) = true;
        continue;
      }
      std::string value;
      // An "=" makes the argument longer than its name even with nothing behind it: "--asset="
      // goes to Take with an empty value instead of counting as a missing one.
      if (arg.size() > name.size()) {
        value = arg.substr(name.size() + 1);
      } else if (i + 1 < args.size() && !args[i + 1].starts_with("--")) {
        // The next argument is used up as the value. One that starts with two dashes is not taken,
        // so "--board --json" lacks a value, but "--ambient -5" works.
        value = args[++i];
      } else {
        return Fail(name, "needs a value");
      }
      if (!Take(name, value)) return std::nullopt;
    }
    if (!automatic) return Fail(seen_.empty() ? "--auto" : seen_.front(), "needs --auto");
    // AutoPlan starts with board -1 and Take stores 0 to 255, so a negative number here means
    // --board was not given.
    if (line_.plan.board < 0) return Fail("--board", "is missing: which board is to be calibrated?");
    return line_;
  }

 private:
  std::nullopt_t Fail(const std::string& argument, const std::string& what) {
    Refuse(argument, what);
    return std::nullopt;
  }
  bool Refuse(const std::string& argument, const std::string& what) {
    error_ = argument + ": " + what;
    return false;
  }

  // Stores one checked value; false means error_ is set. A refused value may leave line_ partly
  // filled, which does no harm because Parse then returns nothing.
  bool Take(const std::string& name, const std::string& value) {
    AutoPlan& plan = line_.plan;
    if (name == "--board") {
      const std::optional<int> board = WholeNumber(value);
      if (!board || *board < 0 || *board > 255)
        return Refuse(name, "\"" + value + "\" is no board number (0 to 255)");
      plan.board = *board;
    } else if (name == "--ranges") {
      return List(name, value, plan.ranges, [](std::string_view item) -> std::optional<int> {
        if (item == "bipolar") return 0;
        if (item == "unipolar") return 1;
        return std::nullopt;
      }, "bipolar or unipolar");
    } else if (name == "--gains") {
      if (program_ != AutoProgram::Trimin) return Refuse(name, "is for trimin; trimout calibrates DACs (--dacs)");
      return List(name, value, plan.gains, [](std::string_view item) -> std::optional<int> {
        // The board's model is not known here, so the gains of both model groups are accepted.
        const std::optional<int> gain = WholeNumber(item);
        constexpr int kGains[] = {1, 2, 4, 8, 10, 100, 1000};
        if (gain && std::find(std::begin(kGains), std::end(kGains), *gain) != std::end(kGains)) return gain;
        return std::nullopt;
      }, "1, 2, 4, 8 (7301, 7303) or 1, 10, 100, 1000 (7302, 7304)");
    } else if (name == "--dacs") {
      if (program_ != AutoProgram::Trimout) return Refuse(name, "is for trimout; trimin calibrates gains (--gains)");
      return List(name, value, plan.dacs, [](std::string_view item) -> std::optional<int> {
        if (item == "0") return 0;
        if (item == "1") return 1;
        return std::nullopt;
      }, "0 or 1");
    } else if (name == "--source" || name == "--meter") {
      std::string why;
      if (!instruments::ParseResource(value, why)) return Refuse(name, why);
      (name == "--source" ? plan.sourceResource : plan.meterResource) = value;
    } else if (name == "--report") {
      if (!EndsWithPdf(value)) return Refuse(name, "\"" + value + "\" must name a .pdf file (the HTML goes beside it)");
      plan.reportPath = value;
    } else if (name == "--operator" || name == "--asset") {
      if (!records::IsDetailText(value)) return Refuse(name, "needs one line of text of at most 255 characters");
      (name == "--operator" ? line_.operatorName : line_.assetId) = value;
    } else if (name == "--ambient") {
      // "21.5,45" is split into "21.5" and "45". Without a comma, find gives npos, the whole value
      // is the temperature and the humidity stays unset.
      const std::size_t comma = value.find(',');
      line_.ambient.celsius = records::CelsiusOf(std::string_view(value).substr(0, comma));
      if (!line_.ambient.celsius)
        return Refuse(name, "\"" + value + "\" is not CELSIUS[,HUMIDITY]: a temperature from -40 to 85 degrees");
      if (comma != std::string::npos) {
        line_.ambient.humidityPercent = records::HumidityOf(std::string_view(value).substr(comma + 1));
        if (!line_.ambient.humidityPercent)
          return Refuse(name, "\"" + value + "\" is not CELSIUS[,HUMIDITY]: a relative humidity from 0 to 100 %");
      }
    } else if (name == "--con") {
      if (value.empty()) return Refuse(name, "needs a file name");
      line_.conFile = value;
    }
    return true;
  }

  template <typename Item>
  bool List(const std::string& name, const std::string& value, std::vector<int>& into, Item item,
            const std::string& allowed) {
    // Takes the items between commas from left to right. At least one item is stored before
    // success, which matters because an empty list in the plan means everything; an empty value is
    // one empty item, and the item parsers refuse it.
    std::string_view rest = value;
    for (;;) {
      const std::size_t comma = rest.find(',');
      const std::string_view text = rest.substr(0, comma);
      const std::optional<int> parsed = item(text);
      if (!parsed) return Refuse(name, "\"" + std::string(text) + "\" is not " + allowed);
      // The parsed values are compared, so the gains "1,01" count as a repeat.
      if (std::find(into.begin(), into.end(), *parsed) != into.end())
        return Refuse(name, "\"" + std::string(text) + "\" is listed twice");
      into.push_back(*parsed);
      if (comma == std::string_view::npos) return true;
      rest.remove_prefix(comma + 1);
    }
  }

  AutoProgram program_;
  std::string& error_;
  AutoCommandLine line_;
  // In command-line order, so the first option given is the one named when --auto is missing.
  std::vector<std::string> seen_;
};

}  // namespace

bool MentionsAutomaticRun(const std::vector<std::string>& args) {
  // One known option is enough, even without --auto; Parse then says that --auto is needed.
  return std::any_of(args.begin(), args.end(), [](const std::string& a) { return IsOurs(a); });
}

std::optional<AutoCommandLine> ParseAutoCommandLine(AutoProgram program, const std::vector<std::string>& args,
                                                    std::string& error) {
  return Parser(program, error).Parse(args);
}

std::string AutoSynopsis(AutoProgram program) {
  const bool trimin = program == AutoProgram::Trimin;
  return std::string(trimin ? "trimin" : "trimout") + " --auto --board N [--ranges bipolar,unipolar] " +
         (trimin ? "[--gains 1,2,4,8]" : "[--dacs 0,1]") +
         " [--source RES] [--meter RES] [--report FILE.pdf] [--con FILE] [--json] [--allow-overdue-reference]"
         " [--operator NAME] [--asset ID] [--ambient CELSIUS[,HUMIDITY]]";
}

}  // namespace kelm::autocal
