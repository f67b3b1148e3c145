/*
 * Turns a command line into a ParseOutcome and renders help, usage and error text from the same
 * Command tree. CLI11 splits the words: declare sets up one CLI::App for each command the line
 * reaches and stores what it receives in a RawApp. ParseCommandLine then follows the chain of
 * selected commands, rejects leftover words, fills the Invocation with defaults and then with
 * typed values, and checks argument count, UTF-8 and required flags in that order. The first
 * problem found ends the parse with its message in error, while usageMistake says whether the
 * usage text belongs with it. Actions read the result through the Invocation getters, which answer
 * with empty or zero values for names they do not hold.
 */
#include "cli/command.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <set>
#include <string_view>

#include "core/base/gofmt.h"
#include "core/base/utf8.h"
#include "core/model/time.h"

namespace vostrel::cli {

namespace {

// Has static lifetime because str() and list() return references; a local value would dangle as
// soon as the getter returned.
const FlagValue& emptyValue() {
  static const FlagValue v;
  return v;
}

// The empty name for Bool makes flagUsages print no type word after a switch.
std::string typeName(FlagType t) {
  switch (t) {
    case FlagType::Bool: return "";
    case FlagType::String: return "string";
    case FlagType::Int: return "int";
    case FlagType::Int64: return "int64";
    case FlagType::Float: return "float64";
    case FlagType::Strings: return "strings";
  }
  return "";
}

// Reads a flag's text into its typed value; the message names the flag, the
// value as typed and what the flag takes.
std::optional<std::string> convert(const FlagSpec& spec, const std::string& text, FlagValue& v) {
  // The returned string is the error message; nullopt means success.
  const std::string flag = "--" + spec.name;
  switch (spec.type) {
    case FlagType::Bool: {
      if (text == "1" || text == "t" || text == "T" || text == "true" || text == "TRUE" || text == "True") {
        v.on = true;
      } else if (text == "0" || text == "f" || text == "F" || text == "false" || text == "FALSE" || text == "False") {
        v.on = false;
      } else {
        return base::Sprintf("%s 的取值 %q 不是开关值：只收 true 或 false", flag, text);
      }
      return std::nullopt;
    }
    case FlagType::Int:
    case FlagType::Int64: {
      auto n = model::ParseInt64(text);
      if (!n) {
        // The two failures are told apart by the wording of ParseInt64's message. If that text
        // changes, an overflowing number falls through to the "not an integer" reply below.
        if (n.error().message().find("out of range") != std::string::npos)
          return base::Sprintf("%s 的取值 %q 超出整数范围", flag, text);
        return base::Sprintf("%s 的取值 %q 不是整数", flag, text);
      }
      v.integer = *n;
      return std::nullopt;
    }
    case FlagType::Float: {
      // strtod sets errno on a range error but does not clear it on success, so a stale ERANGE
      // would reject a good number.
      errno = 0;
      char* end = nullptr;
      const double d = text.empty() ? 0 : std::strtod(text.c_str(), &end);
      // The end pointer catches trailing text: "1.5x" stops at the x. The whitespace search is
      // needed as well, because strtod skips leading blanks and would take " 1.5". Empty text is
      // tested first, since strtod is not called for it and end stays null.
      if (text.empty() || end != text.c_str() + text.size() || text.find_first_of(" \t\n") != std::string::npos)
        return base::Sprintf("%s 的取值 %q 不是数字", flag, text);
      if (errno == ERANGE) return base::Sprintf("%s 的取值 %q 超出数值范围", flag, text);
      v.real = d;
      return std::nullopt;
    }
    case FlagType::String: v.text = text; return std::nullopt;
    // List items are not converted here; apply in ParseCommandLine copies them into v.list.
    case FlagType::Strings: return std::nullopt;
  }
  return std::nullopt;
}

std::string needsValue(std::string_view name) {
  return base::Sprintf("--%s 缺少取值", std::string(name));
}

// Edits (insert, delete, replace, swap of two neighbours) between two
// words, counted in bytes.
size_t editDistance(std::string_view a, std::string_view b) {
  // d[i][j] holds the distance between the first i bytes of a and the first j bytes of b, so row 0
  // and column 0 are plain insertions and deletions.
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i)
    for (size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      // Counts a swap of neighbours as one edit instead of two replacements. For "lsit" and
      // "list", at i = 3 and j = 3 the pairs cross, so d[3][3] becomes d[1][1] + 1 = 1, and the
      // matching t keeps the result at 1.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return d[a.size()][b.size()];
}

// The names a mistyped word most likely meant: those it begins, then those
// within an edit of it (two for longer words).
std::vector<std::string> closest(std::string_view typed, const std::vector<std::string>& names) {
  std::vector<std::string> out;
  if (typed.empty()) return out;
  // A beginning counts however much is left to type: "rem" finds "remark", although three edits
  // lie between them.
  for (const auto& n : names)
    if (n.size() > typed.size() && n.rfind(typed, 0) == 0) out.push_back(n);
  // Flags arrive here with their dashes, which count towards the length: "--jsno" has six bytes
  // and is allowed two edits, while the command word "lsit" has four and is allowed one.
  const size_t allowed = typed.size() >= 6 ? 2 : 1;
  // The search in out keeps a name from appearing twice: "lis" both begins "list" and is one edit
  // away from it.
  for (const auto& n : names)
    if (std::find(out.begin(), out.end(), n) == out.end() && editDistance(typed, n) <= allowed) out.push_back(n);
  return out;
}

std::string suggestion(const std::vector<std::string>& names) {
  // Returning nothing for no names lets callers append the result without a check.
  if (names.empty()) return "";
  std::string out = "\n\n你是不是想输入：";
  for (const auto& n : names) out += "\n  " + n;
  return out;
}

FlagValue defaultOf(const FlagSpec& spec) {
  FlagValue v;
  // A list flag starts out empty; its def is not read.
  if (spec.type == FlagType::Strings) return v;
  if (spec.type == FlagType::Bool) {
    v.on = spec.def == "true";
    return v;
  }
  // An empty default of a numeric flag is read as "0", because convert rejects empty text for
  // numbers.
  const std::string def = spec.def.empty() && spec.type != FlagType::String ? "0" : spec.def;
  (void)convert(spec, def, v);
  // Set after the conversion so that text holds the default as declared, for numbers too: an Int
  // flag with an empty default has integer 0 and text "".
  v.text = spec.def;
  return v;
}

// Raw storage of one CLI11 app: what each flag received.
struct RawApp {
  CLI::App* app = nullptr;
  Command* cmd = nullptr;
  bool help = false;
  std::vector<std::string> positional;
  // CLI11 keeps references to the entries of values and switches and writes through them while
  // parsing. Entries must therefore stay at their address as more flags are added, which std::map
  // guarantees.
  std::map<std::string, std::vector<std::string>> values;  // non-bool flags
  std::map<std::string, bool> switches;
  std::map<std::string, CLI::Option*> options;
};

void addFlags(RawApp& raw, const std::vector<FlagSpec>& specs) {
  for (const auto& f : specs) {
    std::string names = "--" + f.name;
    // CLI11 takes the short and long form as one comma-separated list, such as "-n,--name".
    if (f.shorthand) names = std::string("-") + f.shorthand + "," + names;
    CLI::Option* opt = nullptr;
    if (f.type == FlagType::Bool) {
      opt = raw.app->add_flag(names, raw.switches[f.name]);
    } else {
      opt = raw.app->add_option(names, raw.values[f.name]);
      if (f.type == FlagType::Strings) {
        // Splits each value at commas, and repeated uses add up: "--tag a,b --tag c" gives a, b
        // and c.
        opt->delimiter(',');
      } else {
        opt->expected(1);
        // When a single-value flag is repeated at one level, the last one counts: "--limit 5
        // --limit 9" yields 9. CLI11 would otherwise raise an error for the repeat.
        opt->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
      }
      // One use of the flag takes one word. Without this, a list flag would also swallow the
      // positional words that follow it.
      opt->allow_extra_args(false);
    }
    raw.options[f.name] = opt;
  }
}

// What the declarations of each level read of the command line.
struct Words {
  // Both members are references, and the callbacks in declare keep a pointer to this object, so it
  // and what it refers to must outlive the parse.
  const std::vector<FlagSpec>& persistent;
  const std::vector<std::string>& args;
  // No "--" or "++": CLI11 hands no word back from a command to its parent.
  bool oneWay = true;
  [[nodiscard]] bool names(const Command& c) const {
    // Position is ignored, so a flag value that happens to equal a child's name gets that child
    // declared too. The surplus costs only a little work, whereas a child left undeclared could
    // not be recognised by CLI11.
    for (const auto& a : args) {
      if (a == c.name()) return true;
      for (const auto& alias : c.aliases)
        if (a == alias) return true;
    }
    return false;
  }
};

// Declares one command's flags and names its children. A child's own flags are
// declared only when the line reaches it (CLI11 calls back before parsing its
// words, with the count of the words after the child's name), and only the
// children the line names can be met: declaring every command's flags up front
// took most of the start-up. A command whose first word names its child sees
// no word of its own: it declares that child alone.
void declare(Command& cmd, CLI::App* app, const Words& line, size_t first, std::vector<std::unique_ptr<RawApp>>& raws) {
  // Held by unique_ptr so that the record stays put when raws grows: nested callbacks append to
  // raws while CLI11 still holds references into earlier records.
  auto raw = std::make_unique<RawApp>();
  raw->app = app;
  raw->cmd = &cmd;
  // Removes CLI11's built-in help flag, which would end the parse with an exception. The plain
  // -h,--help switch below only records the request.
  app->set_help_flag();
  // Leaves unknown words and flags in remaining() instead of throwing, so ParseCommandLine can
  // word the error and offer suggestions.
  app->allow_extras();
  app->require_subcommand(0, 1);
  const Command* next = line.oneWay && first < line.args.size() ? cmd.find(line.args[first]) : nullptr;
  if (!next) {
    app->add_flag("-h,--help", raw->help);
    addFlags(*raw, line.persistent);
    addFlags(*raw, cmd.flags);
    // A group gets no positional option, so a stray word stays in remaining() and is reported as
    // an unknown command.
    if (cmd.runnable()) app->add_option("args", raw->positional);
  }
  raws.push_back(std::move(raw));
  for (auto& child : cmd.children) {
    if (next ? child.get() != next : !line.names(*child)) continue;
    CLI::App* sub = app->add_subcommand(child->name(), child->shortHelp);
    for (const auto& a : child->aliases) sub->alias(a);
    Command* c = child.get();
    // The count of words still to come gives the index of the child's first word. For "teammate
    // list --json", reaching teammate leaves 2 of 3 words, so first is 1 and points at "list".
    // Capturing line and raws by reference is sound only because app.parse runs while both are
    // alive in ParseCommandLine.
    sub->preparse_callback(
        [c, sub, &line, &raws](std::size_t after) { declare(*c, sub, line, line.args.size() - after, raws); });
  }
}

// ParseCommandLine dereferences the result. It relies on declare having run for each selected
// command through its preparse callback, which creates the record before the command's words are
// read.
RawApp* rawOf(std::vector<std::unique_ptr<RawApp>>& raws, const CLI::App* app) {
  for (auto& r : raws)
    if (r->app == app) return r.get();
  return nullptr;
}

// An empty helpName leaves out the --help line; UsageText uses this for the global section, so
// help is listed once.
std::string flagUsages(const std::vector<const FlagSpec*>& flags, std::string_view helpName) {
  struct Line {
    std::string left, usage;
  };
  std::vector<Line> lines;
  std::vector<const FlagSpec*> sorted = flags;
  FlagSpec help{"help", FlagType::Bool, "", "help for " + std::string(helpName), false, 'h'};
  if (!helpName.empty()) sorted.push_back(&help);
  std::sort(sorted.begin(), sorted.end(), [](const FlagSpec* a, const FlagSpec* b) { return a->name < b->name; });
  size_t maxlen = 0;
  for (const FlagSpec* f : sorted) {
    // Both prefixes are eight characters wide, so long names line up with or without a shorthand.
    std::string left = f->shorthand ? std::string("  -") + f->shorthand + ", --" + f->name : "      --" + f->name;
    const std::string t = typeName(f->type);
    if (!t.empty()) left += " " + t;
    std::string usage = f->help;
    // A default is shown only where it tells something: non-empty text, or a number other than
    // "0". Switches and lists show none.
    if (f->type == FlagType::String && !f->def.empty()) {
      usage += " (default " + base::Quote(f->def) + ")";
    } else if ((f->type == FlagType::Int || f->type == FlagType::Int64 || f->type == FlagType::Float) &&
               !f->def.empty() && f->def != "0") {
      usage += " (default " + f->def + ")";
    }
    maxlen = std::max(maxlen, left.size());
    lines.push_back({std::move(left), std::move(usage)});
  }
  std::string out;
  for (const auto& l : lines) {
    std::string usage;
    for (char c : l.usage) {
      usage += c;
      // Further lines of a multi-line help text are indented to the usage column, which starts two
      // spaces after the longest left part.
      if (c == '\n') usage += std::string(maxlen + 2, ' ');
    }
    out += l.left + std::string(maxlen - l.left.size() + 2, ' ') + usage + "\n";
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

}  // namespace

// Returns the complaint, or nullopt when the count is acceptable.
std::optional<std::string> CheckArgs(const ArgRule& rule, size_t count) {
  const int n = static_cast<int>(count);
  switch (rule.kind) {
    case ArgKind::Any: return std::nullopt;
    case ArgKind::None:
      if (n > 0) return base::Sprintf("accepts %d arg(s), received %d", 0, n);
      return std::nullopt;
    case ArgKind::Exact:
      if (n != rule.n) return base::Sprintf("accepts %d arg(s), received %d", rule.n, n);
      return std::nullopt;
    case ArgKind::Min:
      if (n < rule.n) return base::Sprintf("requires at least %d arg(s), only received %d", rule.n, n);
      return std::nullopt;
    case ArgKind::Max:
      if (n > rule.n) return base::Sprintf("accepts at most %d arg(s), received %d", rule.n, n);
      return std::nullopt;
  }
  return std::nullopt;
}

std::string Command::name() const {
  // The use string may carry an argument pattern after the name: "remark <uuid|昵称>" yields
  // "remark".
  const auto sp = use.find(' ');
  return sp == std::string::npos ? use : use.substr(0, sp);
}

std::string Command::path() const {
  return parent ? parent->path() + " " + name() : name();
}

Command& Command::add(std::unique_ptr<Command> child) {
  // The child keeps a raw pointer to this command, so a command must not be moved once it has
  // children. The returned reference survives growth of the vector, because the child itself lives
  // on the heap.
  child->parent = this;
  children.push_back(std::move(child));
  return *children.back();
}

// Hidden commands are found as well; hiding affects only listings and suggestions. If two children
// share a word, the one added first wins.
Command* Command::find(std::string_view word) const {
  for (const auto& c : children) {
    if (c->name() == word) return c.get();
    for (const auto& a : c->aliases)
      if (a == word) return c.get();
  }
  return nullptr;
}

// A name that was never declared reads like an unset flag, here and in the getters below, so a
// misspelt name in an action goes unnoticed.
const std::string& Invocation::str(const std::string& name) const {
  auto it = flags.find(name);
  return it == flags.end() ? emptyValue().text : it->second.text;
}
bool Invocation::on(const std::string& name) const {
  auto it = flags.find(name);
  return it != flags.end() && it->second.on;
}
int64_t Invocation::integer(const std::string& name) const {
  auto it = flags.find(name);
  return it == flags.end() ? 0 : it->second.integer;
}
double Invocation::real(const std::string& name) const {
  auto it = flags.find(name);
  return it == flags.end() ? 0 : it->second.real;
}
const std::vector<std::string>& Invocation::list(const std::string& name) const {
  auto it = flags.find(name);
  return it == flags.end() ? emptyValue().list : it->second.list;
}
// Tells a typed value from a default: --remark "" has empty text, yet changed is true.
bool Invocation::changed(const std::string& name) const {
  auto it = flags.find(name);
  return it != flags.end() && it->second.changed;
}

ParseOutcome ParseCommandLine(Command& root, const std::vector<FlagSpec>& persistent,
                              const std::vector<std::string>& args) {
  ParseOutcome out;
  CLI::App app(root.shortHelp, root.name());
  std::vector<std::unique_ptr<RawApp>> raws;
  Words line{persistent, args};
  for (const auto& a : args)
    if (a == "--" || a == "++") line.oneWay = false;
  declare(root, &app, line, 0, raws);

  // This overload of CLI11's parse takes words from the back of the vector, so they go in
  // reversed.
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  std::optional<std::string> parseError;
  try {
    app.parse(reversed);
  } catch (const CLI::ParseError& e) {
    // Kept instead of returned at once, because the selected command must be known first: it goes
    // into the outcome, and its flags help to word the message.
    parseError = e.what();
  }

  // The chain of commands named on the line.
  std::vector<RawApp*> chain{rawOf(raws, &app)};
  // require_subcommand(0, 1) allows at most one child per level, so front() is the whole
  // selection.
  while (true) {
    auto subs = chain.back()->app->get_subcommands();
    if (subs.empty()) break;
    chain.push_back(rawOf(raws, subs.front()));
  }
  RawApp* last = chain.back();
  out.inv.cmd = last->cmd;

  if (parseError) {
    std::string msg = *parseError;
    // CLI11 reads "--flag=value" of a switch itself: "Could not convert: --json = maybe".
    if (constexpr std::string_view kConvert = "Could not convert: "; msg.rfind(kConvert, 0) == 0) {
      const std::string rest = msg.substr(kConvert.size());
      const auto eq = rest.find(" = ");
      // Without " = " in the message, eq is npos: the flag takes the whole rest and the value
      // stays empty.
      const std::string flag = rest.substr(0, eq), value = eq == std::string::npos ? "" : rest.substr(eq + 3);
      msg = base::Sprintf("%s 的取值 %q 不合法", flag, value);
      std::vector<const FlagSpec*> specs;
      for (const auto& f : persistent) specs.push_back(&f);
      for (const auto* r : chain)
        for (const auto& f : r->cmd->flags) specs.push_back(&f);
      // Runs the value through convert again to get the specific message, so "--json=maybe" is
      // answered with the values a switch accepts. The general wording above stays if no flag
      // matches.
      for (const FlagSpec* f : specs) {
        FlagValue ignored;
        if ("--" + f->name == flag)
          if (auto e = convert(*f, value, ignored)) msg = *e;
      }
    }
    // CLI11 names the option at the start: "--limit: 1 required TEXT missing".
    for (const auto* r : chain)
      for (const auto& [name, opt] : r->options)
        if (msg.rfind(opt->get_name(), 0) == 0 || msg.find("--" + name) != std::string::npos) {
          if (msg.find("missing") != std::string::npos || msg.find("required") != std::string::npos)
            msg = needsValue(name);
        }
    out.error = msg;
    out.usageMistake = true;
    return out;
  }

  // Every usage mistake below shows the command's usage with its message.
  out.usageMistake = true;
  // Shared by all levels of the chain, so that a "--" left over at one level also covers the words
  // of deeper ones.
  bool afterDashes = false;
  for (RawApp* r : chain) {
    for (const auto& extra : r->app->remaining()) {
      // Just the first "--" is a separator; a later one is kept as an ordinary word.
      if (extra == "--" && !afterDashes) {
        afterDashes = true;
        continue;
      }
      // A lone "-" counts as a word, not as a flag.
      if (!afterDashes && !extra.empty() && extra[0] == '-' && extra != "-") {
        const auto eq = extra.find('=');
        const std::string flag = eq == std::string::npos ? extra : extra.substr(0, eq);
        // A single dash means a group of short flags, and the first letter is named: "-xyz" is
        // reported as -x.
        if (flag.size() > 1 && flag[1] != '-') {
          out.error = base::Sprintf("未知的短旗标 -%s（在 %s 中）", flag.substr(1, 1), flag);
        } else {
          std::vector<std::string> known{"--help"};
          for (const auto& f : persistent) known.push_back("--" + f.name);
          for (const auto& f : last->cmd->flags) known.push_back("--" + f.name);
          out.error = base::Sprintf("未知的旗标 %s（%s 没有这个旗标）", flag, last->cmd->path()) +
                      suggestion(closest(flag, known));
        }
        return out;
      }
      if (!r->cmd->runnable()) {
        out.error = UnknownCommandMessage(*r->cmd, extra);
        // Its message says where to look; the group's usage would bury it.
        out.usageMistake = false;
        return out;
      }
      last->positional.push_back(extra);
    }
  }

  // Defaults, then values; persistent flags may appear at any level.
  for (const auto& f : persistent) out.inv.flags[f.name] = defaultOf(f);
  for (const auto& f : last->cmd->flags) out.inv.flags[f.name] = defaultOf(f);
  // Moves what one level received for one flag into the Invocation and returns an error message or
  // nullopt. A flag with no occurrences returns early, so it keeps its default and changed stays
  // false.
  auto apply = [&](RawApp* r, const FlagSpec& f) -> std::optional<std::string> {
    auto declared = r->options.find(f.name);
    if (declared == r->options.end()) return std::nullopt;  // a command that saw no word of its own
    CLI::Option* opt = declared->second;
    if (opt->count() == 0) return std::nullopt;
    FlagValue& v = out.inv.flags[f.name];
    v.changed = true;
    if (f.type == FlagType::Bool) {
      v.on = r->switches[f.name];
      return std::nullopt;
    }
    const auto& vals = r->values[f.name];
    if (f.type == FlagType::Strings) {
      // Appends, so a persistent list flag given at several levels collects the items of them all.
      v.list.insert(v.list.end(), vals.begin(), vals.end());
      return std::nullopt;
    }
    if (vals.empty()) return needsValue(f.name);
    v.text = vals.back();
    return convert(f, vals.back(), v);
  };
  // Goes from the root down, so when a single-value persistent flag appears at two levels, the
  // deeper one overwrites the other.
  for (RawApp* r : chain)
    for (const auto& f : persistent)
      if (auto e = apply(r, f)) {
        out.error = *e;
        return out;
      }
  for (const auto& f : last->cmd->flags)
    if (auto e = apply(last, f)) {
      out.error = *e;
      return out;
    }

  // Looked at before the argument and required-flag checks, so "create --help" works without
  // --nickname.
  for (RawApp* r : chain)
    if (r->help) out.help = true;
  if (out.help) return out;

  out.inv.args = last->positional;
  // A group named without a subcommand is answered with its help, not with an error.
  if (!last->cmd->runnable()) {
    out.usageMistake = false;
    out.help = true;
    return out;
  }
  if (auto e = CheckArgs(last->cmd->args, out.inv.args.size())) {
    out.error = *e;
    return out;
  }
  // Every word becomes text in the database or in a reply: bytes that are not
  // UTF-8 are refused here, before anything is stored.
  // File paths are the system's bytes, whatever they are.
  static const std::set<std::string_view> kPathFlags = {"db", "cfg-file", "output-dir", "from", "rollback"};
  for (const auto& [name, v] : out.inv.flags) {
    // Only typed values are examined. Path flags are recognised by name, so a new flag that takes
    // a path must be added to kPathFlags to be exempt.
    if (!v.changed || kPathFlags.contains(name)) continue;
    bool valid = base::utf8::Valid(v.text);
    for (const auto& item : v.list) valid = valid && base::utf8::Valid(item);
    if (!valid) {
      out.error = "--" + name + " 的值含有不是 UTF-8 文字的字节，请改成正常文字后重试";
      return out;
    }
  }
  for (size_t i = 0; i < out.inv.args.size(); ++i) {
    if (!base::utf8::Valid(out.inv.args[i])) {
      out.error =
          base::Sprintf("第 %d 个参数含有不是 UTF-8 文字的字节，请改成正常文字后重试", static_cast<int64_t>(i + 1));
      return out;
    }
  }
  std::vector<std::string> missing;
  // Presence is what counts here: a required flag given as an empty string passes, and rejecting
  // empty text is left to the action.
  for (const auto& f : last->cmd->flags)
    if (f.required && !out.inv.flags[f.name].changed) missing.push_back(f.name);
  if (!missing.empty()) {
    std::string names;
    // The separator closes one quote and opens the next, so a and b come out as "a", "b" between
    // the outer quotes.
    for (const auto& m : missing) names += (names.empty() ? "" : "\", \"") + m;
    out.error = "required flag(s) \"" + names + "\" not set";
  }
  // Cleared only after the last check, so the early returns above keep it set unless they reset it
  // themselves.
  if (!out.error) out.usageMistake = false;
  return out;
}

std::string UnknownCommandMessage(const Command& group, const std::string& word) {
  std::vector<std::string> names;
  for (const auto& c : group.children) {
    if (c->hidden) continue;
    names.push_back(c->name());
    for (const auto& a : c->aliases) names.push_back(a);
  }
  std::vector<std::string> near;
  for (const auto& n : closest(word, names)) {
    // Aliases are turned into the path of their command, and the check below drops repeats, so a
    // command whose name and alias are both close is suggested once.
    const Command* c = group.find(n);
    const std::string full = c ? c->path() : group.path() + " " + n;
    if (std::find(near.begin(), near.end(), full) == near.end()) near.push_back(full);
  }
  return base::Sprintf("未知命令 %q（%s 下没有这个命令）", word, group.path()) + suggestion(near) +
         base::Sprintf("\n\n运行 %s --help 查看可用的命令", group.path());
}

std::string UsageText(const Command& cmd, const std::vector<FlagSpec>& persistent) {
  std::string out = "Usage:";
  if (cmd.runnable()) {
    std::string useLine = cmd.parent ? cmd.parent->path() + " " + cmd.use : cmd.use;
    // Skipped when the use string already places [flags] itself.
    if (useLine.find("[flags]") == std::string::npos) useLine += " [flags]";
    out += "\n  " + useLine;
  }
  std::vector<const Command*> visible;
  for (const auto& c : cmd.children)
    if (!c->hidden) visible.push_back(c.get());
  std::sort(visible.begin(), visible.end(), [](const Command* a, const Command* b) { return a->name() < b->name(); });
  // A group whose subcommands are all hidden still has a way to be called.
  if (!visible.empty() || (!cmd.runnable() && !cmd.children.empty())) out += "\n  " + cmd.path() + " [command]";
  if (!cmd.aliases.empty()) {
    out += "\n\nAliases:\n  " + cmd.name();
    for (const auto& a : cmd.aliases) out += ", " + a;
  }
  if (!visible.empty()) {
    // The name column is at least 11 wide: "list" is followed by 11 - 4 + 1 = 8 spaces, and a
    // longer name widens the column for all rows.
    size_t pad = 11;
    for (const Command* c : visible) pad = std::max(pad, c->name().size());
    out += "\n\nAvailable Commands:";
    for (const Command* c : visible)
      out += "\n  " + c->name() + std::string(pad - c->name().size() + 1, ' ') + c->shortHelp;
  }
  std::vector<const FlagSpec*> local;
  for (const auto& f : cmd.flags) local.push_back(&f);
  // At the root the persistent flags are its own and go under Flags; for other commands they
  // appear under Global Flags instead.
  if (!cmd.parent)
    for (const auto& f : persistent) local.push_back(&f);
  out += "\n\nFlags:\n" + flagUsages(local, cmd.name());
  if (cmd.parent) {
    std::vector<const FlagSpec*> global;
    for (const auto& f : persistent) global.push_back(&f);
    out += "\n\nGlobal Flags:\n" + flagUsages(global, "");
  }
  if (!visible.empty()) out += "\n\nUse \"" + cmd.path() + " [command] --help\" for more information about a command.";
  return out + "\n";
}

std::string HelpText(const Command& cmd, const std::vector<FlagSpec>& persistent) {
  // The short help stands in when there is no long one. Trailing blanks are trimmed so that
  // exactly one empty line precedes the usage.
  std::string text = cmd.longHelp.empty() ? cmd.shortHelp : cmd.longHelp;
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text + "\n\n" + UsageText(cmd, persistent);
}

}  // namespace vostrel::cli
