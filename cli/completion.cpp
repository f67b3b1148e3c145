/*
 * Turns the command tree into a completion script for bash, zsh or fish. The tree is first
 * flattened into one Node per visible command, and a writer then renders those nodes as shell case
 * tables followed by fixed shell code. At completion time that code walks the words typed so far
 * through the tables to find the command reached, then offers its subcommands, flags or flag
 * values without running the program. Nodes only point into the tree and the persistent flag list,
 * so both must stay unchanged until the script text is built.
 */
#include "cli/completion.h"

#include <algorithm>
#include <set>

namespace vostrel::cli {

namespace {

// One command as the scripts see it: its path below the root ("" for the
// root), the words that name its visible children (aliases included), and
// its flags with the persistent ones.
struct Node {
  // Also the lookup key in the generated tables, so it has to match exactly what the shell walk
  // builds up.
  std::string path;
  const Command* cmd = nullptr;
  std::vector<std::string> subs;
  // Borrowed from the persistent list and from the command's own flags; growing either vector
  // would leave these dangling.
  std::vector<const FlagSpec*> flags;
};

// Recurses up the parent links and leaves out the root's name, since the shell walk starts after
// the program word. For a command "tag" under "task" under the root, the parent yields "task" and
// the result is "task tag". A child whose parent was not set would get "" and share the root's
// key.
std::string pathBelowRoot(const Command& c) {
  if (!c.parent) return "";
  const std::string up = pathBelowRoot(*c.parent);
  return up.empty() ? c.name() : up + " " + c.name();
}

// Appends the command, then its visible descendants, parents first. A hidden command is dropped
// together with everything below it.
void collect(const Command& c, const std::vector<FlagSpec>& persistent, std::vector<Node>& out) {
  Node n;
  n.path = pathBelowRoot(c);
  n.cmd = &c;
  for (const auto& child : c.children) {
    if (child->hidden) continue;
    n.subs.push_back(child->name());
    for (const auto& a : child->aliases) n.subs.push_back(a);
  }
  // Persistent flags are repeated in every node because the scripts look flags up by command path
  // alone.
  for (const auto& f : persistent) n.flags.push_back(&f);
  for (const auto& f : c.flags) n.flags.push_back(&f);
  std::sort(n.flags.begin(), n.flags.end(), [](const FlagSpec* a, const FlagSpec* b) { return a->name < b->name; });
  // The node is moved away here, so the recursion below works from the command itself.
  out.push_back(std::move(n));
  for (const auto& child : c.children)
    if (!child->hidden) collect(*child, persistent, out);
}

std::string joined(const std::vector<std::string>& words) {
  std::string out;
  for (const auto& w : words) out += (out.empty() ? "" : " ") + w;
  return out;
}

// Help is added by hand after the sorted names, so it is offered on every command.
std::string flagWords(const Node& n) {
  std::vector<std::string> words;
  for (const FlagSpec* f : n.flags) words.push_back("--" + f->name);
  words.push_back("--help");
  return joined(words);
}

// Decides whether the shell walk skips the word after a flag; getting it wrong would make a value
// look like a subcommand, or the reverse.
bool takesValue(const FlagSpec& f) {
  return f.type != FlagType::Bool;
}

// Command paths, flag names and choices are the program's own words: plain
// letters, digits, dashes and underscores, safe inside double quotes.
std::string bashScript(const std::vector<Node>& nodes) {
  // Bodies of the five case tables. The first two are keyed by path, the others by path and word
  // joined with "|", as in "task|--name".
  std::string subs, flags, valued, values, canon;
  for (const Node& n : nodes) {
    // A command without visible children gets no branch, so the lookup prints nothing and no word
    // is offered.
    if (!n.subs.empty()) subs += "    \"" + n.path + "\") echo \"" + joined(n.subs) + "\" ;;\n";
    flags += "    \"" + n.path + "\") echo \"" + flagWords(n) + "\" ;;\n";
    for (const FlagSpec* f : n.flags) {
      // Shell status 0 means yes; a flag with no entry falls through to the "return 1" after the
      // table.
      if (takesValue(*f)) valued += "    \"" + n.path + "|--" + f->name + "\") return 0 ;;\n";
      if (!f->choices.empty())
        values += "    \"" + n.path + "|--" + f->name + "\") echo \"" + joined(f->choices) + "\" ;;\n";
    }
    for (const auto& child : n.cmd->children) {
      // With no entry for a hidden child, typing its name leaves the walk at the parent.
      if (child->hidden) continue;
      const std::string to = n.path.empty() ? child->name() : n.path + " " + child->name();
      canon += "    \"" + n.path + "|" + child->name() + "\") echo \"" + to + "\" ;;\n";
      // Aliases lead to the path with the real name, so the other tables need no alias keys. If
      // "delete" under "task" had the alias "rm", then "task|rm" would give "task delete".
      for (const auto& a : child->aliases) canon += "    \"" + n.path + "|" + a + "\") echo \"" + to + "\" ;;\n";
    }
  }
  // The walk covers the words before the cursor. Bash may split "--flag=value" into three words,
  // so a lone "=" is skipped along with the word after it, and a flag followed by "=" does not
  // skip a value itself. Words that name no child leave the path alone, and one leading "help" is
  // passed over so that "help task" completes like "task". The word at the cursor is tested as a
  // flag value before anything else, as a value must not be completed with subcommands.
  return "# bash completion for vostrelcli\n"
         "# Load it with: source <(vostrelcli completion bash)\n"
         "__vostrelcli_subs() {\n  case \"$1\" in\n" +
         subs +
         "  esac\n}\n"
         "__vostrelcli_flags() {\n  case \"$1\" in\n" +
         flags +
         "  esac\n}\n"
         "__vostrelcli_takes_value() {\n  case \"$1|$2\" in\n" +
         valued +
         "  esac\n  return 1\n}\n"
         "__vostrelcli_values() {\n  case \"$1|$2\" in\n" +
         values +
         "  esac\n}\n"
         "__vostrelcli_child() {\n  case \"$1|$2\" in\n" +
         canon +
         "  esac\n}\n"
         "_vostrelcli() {\n"
         "  local cur=\"${COMP_WORDS[COMP_CWORD]}\" path=\"\" helping=0 i w next flag=\"\"\n"
         "  COMPREPLY=()\n"
         "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
         "    w=\"${COMP_WORDS[i]}\"\n"
         "    if [[ \"$w\" == \"=\" ]]; then\n"
         "      ((i++))\n"
         "      continue\n"
         "    fi\n"
         "    if [[ \"$w\" == -* ]]; then\n"
         "      [[ \"$w\" == *=* || \"${COMP_WORDS[i + 1]}\" == \"=\" ]] && continue\n"
         "      __vostrelcli_takes_value \"$path\" \"$w\" && ((i++))\n"
         "      continue\n"
         "    fi\n"
         "    if [[ -z \"$path\" && $helping -eq 0 && \"$w\" == help ]]; then\n"
         "      helping=1\n"
         "      continue\n"
         "    fi\n"
         "    next=\"$(__vostrelcli_child \"$path\" \"$w\")\"\n"
         "    [[ -n \"$next\" ]] && path=\"$next\"\n"
         "  done\n"
         "  # The value of a flag: \"--flag value\", \"--flag=value\" (bash splits at the \"=\").\n"
         "  if [[ \"$cur\" == \"=\" && $COMP_CWORD -ge 2 ]]; then\n"
         "    flag=\"${COMP_WORDS[COMP_CWORD - 1]}\"\n"
         "    cur=\"\"\n"
         "  elif [[ $COMP_CWORD -ge 3 && \"${COMP_WORDS[COMP_CWORD - 1]}\" == \"=\" ]]; then\n"
         "    flag=\"${COMP_WORDS[COMP_CWORD - 2]}\"\n"
         "  elif [[ \"$cur\" == --*=* ]]; then\n"
         "    flag=\"${cur%%=*}\"\n"
         "    cur=\"${cur#*=}\"\n"
         "  elif [[ $COMP_CWORD -ge 2 && \"${COMP_WORDS[COMP_CWORD - 1]}\" == -* ]] &&\n"
         "    __vostrelcli_takes_value \"$path\" \"${COMP_WORDS[COMP_CWORD - 1]}\"; then\n"
         "    flag=\"${COMP_WORDS[COMP_CWORD - 1]}\"\n"
         "  fi\n"
         "  if [[ -n \"$flag\" ]]; then\n"
         "    local choices\n"
         "    choices=\"$(__vostrelcli_values \"$path\" \"$flag\")\"\n"
         "    if [[ -n \"$choices\" ]]; then\n"
         "      COMPREPLY=($(compgen -W \"$choices\" -- \"$cur\"))\n"
         "    elif [[ \"$flag\" == --db || \"$flag\" == --cfg-file ]]; then\n"
         "      COMPREPLY=($(compgen -f -- \"$cur\"))\n"
         "    fi\n"
         "    return 0\n"
         "  fi\n"
         "  if [[ \"$cur\" == -* ]]; then\n"
         "    COMPREPLY=($(compgen -W \"$(__vostrelcli_flags \"$path\")\" -- \"$cur\"))\n"
         "  else\n"
         "    COMPREPLY=($(compgen -W \"$(__vostrelcli_subs \"$path\")\" -- \"$cur\"))\n"
         "  fi\n"
         "  return 0\n"
         "}\n"
         "complete -F _vostrelcli vostrelcli\n";
}

std::string fishScript(const std::vector<Node>& nodes) {
  std::string valued, canon, lines;
  for (const Node& n : nodes) {
    // Guards each line so that it applies only when the walk ends at exactly this path. The path
    // sits in double quotes inside single quotes, so it must contain neither kind.
    const std::string when = "-n '__vostrelcli_at \"" + n.path + "\"'";
    if (!n.subs.empty()) {
      for (const auto& child : n.cmd->children) {
        if (child->hidden) continue;
        std::string words = child->name();
        for (const auto& a : child->aliases) words += " " + a;
        lines += "complete -c vostrelcli -f " + when + " -a '" + words + "'\n";
      }
    }
    for (const FlagSpec* f : n.flags) {
      std::string line = "complete -c vostrelcli -f " + when + " -l " + f->name;
      // -x takes a value from the given list and no file names, while -r only says that a value
      // must follow. A Bool flag without choices gets neither.
      if (!f->choices.empty())
        line += " -x -a '" + joined(f->choices) + "'";
      else if (takesValue(*f))
        line += " -r";
      lines += line + "\n";
      // Fish expands "*" in case patterns even when quoted, so these keys rely on names being
      // plain words.
      if (takesValue(*f)) valued += "        case '" + n.path + "|--" + f->name + "'\n            return 0\n";
    }
    for (const auto& child : n.cmd->children) {
      if (child->hidden) continue;
      const std::string to = n.path.empty() ? child->name() : n.path + " " + child->name();
      canon += "        case '" + n.path + "|" + child->name() + "'\n            echo '" + to + "'\n";
      for (const auto& a : child->aliases)
        canon += "        case '" + n.path + "|" + a + "'\n            echo '" + to + "'\n";
    }
  }
  // The tokens before the cursor are walked much as in bash, but "--flag=value" is one token here,
  // so only a flag without "=" sets skip for the next word. The program name is removed first,
  // because paths start below the root.
  return "# fish completion for vostrelcli\n"
         "function __vostrelcli_takes_value\n    switch \"$argv[1]|$argv[2]\"\n" +
         valued +
         "    end\n    return 1\nend\n"
         "function __vostrelcli_child\n    switch \"$argv[1]|$argv[2]\"\n" +
         canon +
         "    end\nend\n"
         "# The command the words typed so far have reached.\n"
         "function __vostrelcli_path\n"
         "    set -l words (commandline -opc)\n"
         "    set -e words[1]\n"
         "    set -l path ''\n"
         "    set -l skip 0\n"
         "    for w in $words\n"
         "        if test $skip = 1\n"
         "            set skip 0\n"
         "            continue\n"
         "        end\n"
         "        if string match -q -- '-*' $w\n"
         "            if not string match -q -- '*=*' $w; and __vostrelcli_takes_value \"$path\" $w\n"
         "                set skip 1\n"
         "            end\n"
         "            continue\n"
         "        end\n"
         "        if test -z \"$path\"; and test $w = help\n"
         "            continue\n"
         "        end\n"
         "        set -l next (__vostrelcli_child \"$path\" $w)\n"
         "        if test -n \"$next\"\n"
         "            set path $next\n"
         "        end\n"
         "    end\n"
         "    echo $path\n"
         "end\n"
         "function __vostrelcli_at\n"
         "    test (__vostrelcli_path) = \"$argv[1]\"\n"
         "end\n" +
         lines;
}

}  // namespace

// Any shell name other than "fish" and "zsh", an empty one included, yields the bash script, so a
// caller that wants to reject unknown shells has to check beforehand.
std::string CompletionScript(const Command& root, const std::vector<FlagSpec>& persistent, std::string_view shell) {
  std::vector<Node> nodes;
  collect(root, persistent, nodes);
  if (shell == "fish") return fishScript(nodes);
  // The #compdef tag has to be the first line for zsh to recognise a completion file, and
  // bashcompinit has to run before the bash part, which ends by calling "complete".
  if (shell == "zsh")
    return "#compdef vostrelcli\n"
           "# zsh reads the bash completion through its bash compatibility.\n"
           "autoload -U +X bashcompinit && bashcompinit\n" +
           bashScript(nodes);
  return bashScript(nodes);
}

}  // namespace vostrel::cli
