// Writes the files `make install` puts beside the binary, from the same table the parser
// reads, so none of them can drift from it:
//   korvane_install_gen bash-completion FILE   bash completion
//   korvane_install_gen zsh-completion FILE    zsh completion (#compdef)
//   korvane_install_gen fish-completion FILE   fish completion
//   korvane_install_gen man-page FILE          the manual page korvane(1)

#include <algorithm>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli.hpp"
#include "core/version.hpp"
#include "driver/command_table.hpp"

namespace {

using korvane::cli::CommandLineWords;
using korvane::cli::OptionWords;
using korvane::cli::SubcommandWords;
using korvane::cli::ValueKind;

// The separator goes in only once some text exists, so {"a", "b"} with "|" gives "a|b", a single
// word stands alone and an empty list gives an empty string.
std::string join(const std::vector<std::string>& words, std::string_view separator) {
  std::string text;
  for (const std::string& word : words) {
    if (!text.empty()) text += separator;
    text += word;
  }
  return text;
}

// Aliases are included, in table order; bash offers this list while no subcommand has been typed.
std::vector<std::string> all_names(const CommandLineWords& words) {
  std::vector<std::string> names;
  for (const SubcommandWords& sub : words.subcommands) {
    names.insert(names.end(), sub.names.begin(), sub.names.end());
  }
  return names;
}

// Text inside single quotes of a shell word.
std::string single_quoted(std::string_view text) {
  // A single quote cannot be escaped inside single quotes, so it closes the quoting, adds \' and
  // opens it again: it's becomes 'it'\''s'. The result is one shell word even with spaces in it.
  std::string out = "'";
  for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// ---- bash

// The kind word the bash function hands over for a value: file, dir, text or choice.
std::string bash_kind(const OptionWords& option) {
  // The words must match the case labels of _korvane_offer in the generated script. Choices travel
  // in the same string: "choice a b" reaches it whole, and it strips the leading "choice " to get
  // the word list. "text" matches none of its named arms, so nothing is offered.
  switch (option.value) {
    case ValueKind::File: return "file";
    case ValueKind::Directory: return "dir";
    case ValueKind::Choice: return "choice " + join(option.choices, " ");
    default: return "text";
  }
}

// A case arm per value-taking option: "COMMAND --option" for a subcommand's own, "* --option"
// (any command, or none yet) for a global one.
std::string bash_value_arms(const CommandLineWords& words) {
  // A shell case takes the first arm that matches, so the subcommands' arms come before the global
  // ones: an option that a subcommand defines for itself keeps its own kind even if a global one
  // shares its name.
  std::string arms;
  for (const SubcommandWords& sub : words.subcommands) {
    for (const OptionWords& option : sub.options) {
      if (option.positional || option.value == ValueKind::None) continue;
      // Only the first name is needed here, because the script turns an alias into that name
      // before it asks for the kind. This needs at least one name per subcommand.
      arms += "    \"" + sub.names.front() + " " + option.name + "\") kind=\"" + bash_kind(option) +
              "\" ;;\n";
    }
  }
  for (const OptionWords& option : words.global_options) {
    if (option.value == ValueKind::None) continue;
    // The star stays outside the quotes to remain a wildcard, while the space inside them is
    // matched literally. With no subcommand yet the script tests " --option", which still matches.
    arms += "    *\" " + option.name + "\") kind=\"" + bash_kind(option) + "\" ;;\n";
  }
  return arms;
}

// Builds the parts that depend on the table first, then sets them into a fixed script. The script
// walks the words before the cursor to find the subcommand and count its positionals, then offers
// an option's value, option names, subcommand names or the value of the next positional, in that
// order of preference.
std::string bash_completion(const CommandLineWords& words) {
  std::string canonical;  // alias -> name
  std::string option_arms;
  for (const SubcommandWords& sub : words.subcommands) {
    // For names a and b this writes "a|b) command=a ;;". Every later lookup in the script uses the
    // first name, so the arms for options and values need no aliases.
    canonical += "      " + join(sub.names, "|") + ") command=" + sub.names.front() + " ;;\n";
    std::vector<std::string> options;
    std::vector<std::string> positionals;
    for (const OptionWords& option : sub.options) {
      if (option.positional) {
        // Quoted so that a kind with spaces stays one element of the bash array. Unquoted, "choice
        // a b" would become three elements and the positional count would point at the wrong one.
        positionals.push_back(single_quoted(bash_kind(option)));
      } else {
        options.push_back(option.name);
      }
    }
    option_arms += "    " + sub.names.front() + ") options=\"" + join(options, " ") + "\"";
    // The script sets positionals to an empty array before this case, so a subcommand without any
    // can leave the assignment out; its count is then never below the array's size and nothing is
    // offered.
    if (!positionals.empty()) option_arms += " positionals=(" + join(positionals, " ") + ")";
    option_arms += " ;;\n";
  }
  std::vector<std::string> globals;
  for (const OptionWords& option : words.global_options) globals.push_back(option.name);

  // Bash splits "--name=value" into three words, so the script looks two words back for the option
  // when the previous word is "=". In the counting loop such an option adds 2 to i and the loop
  // adds 1 more, passing name, "=" and value together. With the value as a separate word it adds 1
  // only if the option takes one; otherwise the value would be taken for the subcommand or a
  // positional. The newline IFS keeps file names with spaces whole.
  return "# bash completion for korvane; generated from its table of subcommands.\n"
         "\n"
         "# Sets kind to what the value of option $2 of subcommand $1 is (file, dir, text or\n"
         "# \"choice WORD...\"), or to nothing when it takes no value.\n"
         "_korvane_value_kind() {\n"
         "  kind=\"\"\n"
         "  case \"$1 $2\" in\n" +
         bash_value_arms(words) +
         "  esac\n"
         "}\n"
         "\n"
         "# Offers what a value of the given kind can be, whole words even with spaces in them.\n"
         "_korvane_offer() {\n"
         "  local IFS=$'\\n'\n"
         "  case \"$1\" in\n"
         "    file) compopt -o filenames 2>/dev/null; COMPREPLY=($(compgen -f -- \"$2\")) ;;\n"
         "    dir) compopt -o filenames 2>/dev/null; COMPREPLY=($(compgen -d -- \"$2\")) ;;\n"
         "    choice\\ *) IFS=' ' COMPREPLY=($(compgen -W \"${1#choice }\" -- \"$2\")) ;;\n"
         "    *) COMPREPLY=() ;;\n"
         "  esac\n"
         "}\n"
         "\n"
         "_korvane() {\n"
         "  local cur=\"${COMP_WORDS[COMP_CWORD]}\" prev=\"\" option=\"\"\n"
         "  ((COMP_CWORD > 0)) && prev=\"${COMP_WORDS[COMP_CWORD - 1]}\"\n"
         "  # \"--name=value\": bash splits at the \"=\".\n"
         "  if [[ \"$cur\" == \"=\" ]]; then\n"
         "    option=\"$prev\" cur=\"\"\n"
         "  elif [[ \"$prev\" == \"=\" ]] && ((COMP_CWORD > 1)); then\n"
         "    option=\"${COMP_WORDS[COMP_CWORD - 2]}\"\n"
         "  elif [[ \"$prev\" == --* ]]; then\n"
         "    option=\"$prev\"\n"
         "  fi\n"
         "  # The subcommand and how many positionals follow it, skipping option values.\n"
         "  local command=\"\" word kind i count=0\n"
         "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
         "    word=\"${COMP_WORDS[i]}\"\n"
         "    if [[ \"$word\" == --* ]]; then\n"
         "      _korvane_value_kind \"$command\" \"$word\"\n"
         "      if [[ \"${COMP_WORDS[i + 1]}\" == \"=\" ]]; then\n"
         "        ((i += 2))\n"
         "      elif [[ -n \"$kind\" ]]; then\n"
         "        ((i++))\n"
         "      fi\n"
         "    elif [[ \"$word\" == -* ]]; then\n"
         "      :\n"
         "    elif [[ -z \"$command\" ]]; then\n"
         "      command=\"$word\"\n"
         "      case \"$word\" in\n" +
         canonical +
         "      esac\n"
         "    else\n"
         "      ((count++))\n"
         "    fi\n"
         "  done\n"
         "  if [[ -n \"$option\" ]]; then\n"
         "    _korvane_value_kind \"$command\" \"$option\"\n"
         "    if [[ -n \"$kind\" ]]; then\n"
         "      _korvane_offer \"$kind\" \"$cur\"\n"
         "      return\n"
         "    fi\n"
         "  fi\n"
         "  local options=\"\" positionals=()\n"
         "  case \"$command\" in\n" +
         option_arms +
         "  esac\n"
         "  if [[ \"$cur\" == -* ]]; then\n"
         "    COMPREPLY=($(compgen -W \"$options " +
         join(globals, " ") +
         "\" -- \"$cur\"))\n"
         "  elif [[ -z \"$command\" ]]; then\n"
         "    COMPREPLY=($(compgen -W \"" +
         join(all_names(words), " ") +
         "\" -- \"$cur\"))\n"
         "  elif ((count < ${#positionals[@]})); then\n"
         "    _korvane_offer \"${positionals[count]}\" \"$cur\"\n"
         "  else\n"
         "    COMPREPLY=()\n"
         "  fi\n"
         "}\n"
         "complete -F _korvane korvane\n";
}

// ---- zsh

// Text for the description brackets of an _arguments spec.
std::string zsh_escaped(std::string_view text) {
  // Brackets delimit the description, colons separate the fields of a spec and the backslash is
  // the escape itself, so each gets a backslash: "a: [b]" becomes "a\: \[b\]". Shell quoting is a
  // separate step, done afterwards by single_quoted.
  std::string out;
  for (const char c : text) {
    if (c == '[' || c == ']' || c == ':' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// The last field of an _arguments spec. The default is one space and not an empty string: to
// _arguments a single space means that a value is needed but no matches can be offered.
std::string zsh_action(const OptionWords& option) {
  switch (option.value) {
    case ValueKind::File: return "_files";
    case ValueKind::Directory: return "_files -/";
    case ValueKind::Choice: return "(" + join(option.choices, " ") + ")";
    default: return " ";
  }
}

// One _arguments spec, quoted for the shell.
std::string zsh_spec(const OptionWords& option) {
  // A positional has no option name, so its spec starts with the colon: a File value named DOCS
  // gives ':DOCS:_files'.
  if (option.positional) {
    return single_quoted(":" + zsh_escaped(option.value_name) + ":" + zsh_action(option));
  }
  // Without a message and action, _arguments treats the option as a plain switch and does not
  // expect a word after it.
  if (option.value == ValueKind::None) {
    return single_quoted(option.name + "[" + zsh_escaped(option.help) + "]");
  }
  // The "=" after the name lets the value follow either in the same word, as in --name=value, or
  // as the next word.
  return single_quoted(option.name + "=[" + zsh_escaped(option.help) +
                       "]:" + zsh_escaped(option.value_name) + ":" + zsh_action(option));
}

// Global specs go into a shell array that is used twice, at the top level and in each subcommand's
// arm, so that global options complete both before and after the subcommand.
std::string zsh_completion(const CommandLineWords& words) {
  std::string globals;
  for (const OptionWords& option : words.global_options) {
    globals += "    " + zsh_spec(option) + "\n";
  }
  std::string described;
  std::string arms;
  for (const SubcommandWords& sub : words.subcommands) {
    for (const std::string& name : sub.names) {
      // _describe splits an entry at its first unescaped colon, so the name is escaped while the
      // description after it can hold colons as they are. Each alias gets its own entry.
      described += "    " + single_quoted(zsh_escaped(name) + ":" + sub.about) + "\n";
    }
    // All names share one arm because $words[1] is the word as typed, alias or not; unlike in the
    // bash script, nothing maps it to the first name.
    arms += "    " + join(sub.names, "|") + ")\n      _arguments \"${globals[@]}\"";
    for (const OptionWords& option : sub.options) {
      // A spec given twice (--help, also global) is an error to _arguments.
      if (std::any_of(words.global_options.begin(), words.global_options.end(),
                      [&](const OptionWords& global) { return global.name == option.name; })) {
        continue;
      }
      // The backslash and newline come before each spec, not after it, so the last spec is
      // followed directly by the closing ";;" and an arm without options of its own is still a
      // complete command.
      arms += " \\\n        " + zsh_spec(option);
    }
    arms += " ;;\n";
  }
  // The double colon in '*::argument' makes _arguments narrow words to the remaining arguments, so
  // $words[1] is the subcommand and not korvane. The -C option is needed along with the local
  // curcontext because the "->" states change it.
  return "#compdef korvane\n"
         "# zsh completion for korvane; generated from its table of subcommands.\n"
         "\n"
         "_korvane() {\n"
         "  local curcontext=\"$curcontext\" state line\n"
         "  typeset -A opt_args\n"
         "  local -a globals subcommands\n"
         "  globals=(\n" +
         globals +
         "  )\n"
         "  subcommands=(\n" +
         described +
         "  )\n"
         "  _arguments -C \"${globals[@]}\" ':subcommand:->subcommand' '*::argument:->argument'"
         " && return\n"
         "  case $state in\n"
         "    subcommand) _describe -t subcommands 'korvane subcommand' subcommands ;;\n"
         "    argument)\n"
         "      curcontext=\"${curcontext%:*:*}:korvane-$words[1]:\"\n"
         "      case $words[1] in\n" +
         arms +
         "      esac ;;\n"
         "  esac\n"
         "}\n"
         "\n"
         "_korvane \"$@\"\n";
}

// ---- fish

std::string fish_value(const OptionWords& option) {
  // The -r flag demands a value and -F offers files although the script turns them off in general;
  // -x demands a value and offers no files. The directory call stays in single quotes so that fish
  // runs it at completion time and not while loading the script.
  switch (option.value) {
    case ValueKind::File: return " -r -F";
    case ValueKind::Directory: return " -x -a '(__fish_complete_directories)'";
    case ValueKind::Choice: return " -x -a " + single_quoted(join(option.choices, " "));
    case ValueKind::Text: return " -x";
    default: return "";
  }
}

std::string fish_completion(const CommandLineWords& words) {
  // Global options can stand before the subcommand, so the helper function must know which of them
  // consume the next word. Options of a subcommand need no such list: the function returns at the
  // first plain word, before reaching them.
  std::vector<std::string> value_globals;
  for (const OptionWords& option : words.global_options) {
    if (option.value != ValueKind::None) value_globals.push_back(option.name);
  }
  // For the words "--x v sub", where --x takes a value, the function sets skip at --x, drops v and
  // prints sub. "--x=v" is one token and falls to the '-*' arm, so nothing after it is skipped.
  // The exact names must come before '-*', which would match them too. The status 1 at the end is
  // what lets conditions test for "no subcommand yet". The closing -f turns file names off
  // everywhere except where a later line asks for them.
  std::string text =
      "# fish completion for korvane; generated from its table of subcommands.\n"
      "\n"
      "# The subcommand on the command line so far, global options and their values skipped.\n"
      "function __korvane_subcommand\n"
      "    set -l tokens (commandline -opc)\n"
      "    set -e tokens[1]\n"
      "    set -l skip 0\n"
      "    for token in $tokens\n"
      "        if test $skip = 1\n"
      "            set skip 0\n"
      "            continue\n"
      "        end\n"
      "        switch $token\n"
      "            case " +
      join(value_globals, " ") +
      "\n"
      "                set skip 1\n"
      "            case '-*'\n"
      "            case '*'\n"
      "                echo $token\n"
      "                return 0\n"
      "        end\n"
      "    end\n"
      "    return 1\n"
      "end\n"
      "\n"
      "complete -c korvane -f\n";
  // Fish wants long names without dashes, so substr(2) drops them: "--help" becomes "help". Names
  // must therefore begin with "--". There is no -n condition, so these are offered before and
  // after the subcommand.
  for (const OptionWords& option : words.global_options) {
    text += "complete -c korvane -l " + option.name.substr(2) + fish_value(option) + " -d " +
            single_quoted(option.help) + "\n";
  }
  for (const SubcommandWords& sub : words.subcommands) {
    for (const std::string& name : sub.names) {
      text += "complete -c korvane -n 'not __korvane_subcommand' -a " + single_quoted(name) +
              " -d " + single_quoted(sub.about) + "\n";
    }
    // True when the subcommand typed is one of these names. Before one is typed the substitution
    // yields no argument at all, so contains looks for the first name among its own aliases and
    // fails, as long as the names differ.
    const std::string when =
        " -n " + single_quoted("contains -- (__korvane_subcommand) " + join(sub.names, " "));
    bool positional_done = false;
    for (const OptionWords& option : sub.options) {
      if (option.positional) {
        // Fish offers values for the next word, not per place: the first positional's.
        if (positional_done) continue;
        positional_done = true;
        // The value flags of fish_value describe an option's argument, so a file positional is
        // written with -F alone. A text positional writes no line but still counts as the first
        // one, so a later positional is not offered in its place.
        if (option.value == ValueKind::File) {
          text += "complete -c korvane" + when + " -F\n";
        } else if (option.value == ValueKind::Directory || option.value == ValueKind::Choice) {
          text += "complete -c korvane" + when + fish_value(option) + "\n";
        }
        continue;
      }
      // The condition limits the option to its subcommand, under each of its names; the dashes are
      // dropped as for the global options.
      text += "complete -c korvane" + when + " -l " + option.name.substr(2) + fish_value(option) +
              " -d " + single_quoted(option.help) + "\n";
    }
  }
  return text;
}

// ---- manual page

// Escapes text for roff: backslashes and dashes, and a leading dot or quote that would read as
// a request.
std::string roff(std::string_view text) {
  // The leading character is checked after the escaping and guarded by \&, which has no width:
  // ".a-b" becomes "\&.a\-b". The guard does no harm when the text lands in the middle of a line.
  // Empty text stays empty.
  std::string out;
  for (const char c : text) {
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
  }
  if (!out.empty() && (out.front() == '.' || out.front() == '\'')) out.insert(0, "\\&");
  return out;
}

// The options as a list of tags; `--help`, which every subcommand has, only when `with_help`.
std::string man_options(const std::vector<OptionWords>& options, bool with_help) {
  // Each entry is three lines: .TP, the tag and the body. roff takes the line right after .TP as
  // the tag, so neither the tag nor the body may be missing.
  std::string text;
  for (const OptionWords& option : options) {
    if (option.name == "--help" && !with_help) continue;
    text += ".TP\n";
    if (option.positional) {
      text += "\\fI" + roff(option.value_name) + "\\fR\n";
    } else if (option.value == ValueKind::None) {
      text += "\\fB" + roff(option.name) + "\\fR\n";
    } else {
      text += "\\fB" + roff(option.name) + "\\fR \\fI" + roff(option.value_name) + "\\fR\n";
    }
    std::string help = option.help;
    // Choices are added only if the help text fails to mention one of them. Help "Output format"
    // with choices text and json becomes "Output format. One of: text, json". For an option
    // without choices all_of is true on the empty list, so nothing is added.
    const bool names_choices = std::all_of(
        option.choices.begin(), option.choices.end(),
        [&](const std::string& choice) { return help.find(choice) != std::string::npos; });
    if (!names_choices) {
      help += (help.empty() ? "" : ". ") + std::string("One of: ") + join(option.choices, ", ");
    }
    if (!option.positional && option.required) help += " (required)";
    // The fallback sentence keeps the body line from being empty. Escaping comes last, so the
    // added choices and a leading dot in the help are covered too.
    text += roff(help.empty() ? "See the subcommand's description." : help) + "\n";
  }
  return text;
}

// The fixed parts are already written in roff and must not pass through roff(), which would print
// their requests and font changes as text. Words from the table do pass through it.
std::string man_page(const CommandLineWords& words) {
  std::string text =
      ".TH KORVANE 1 \"\" \"korvane " + std::string(korvane::core::k_version) +
      "\" \"User Commands\"\n"
      ".SH NAME\n"
      "korvane \\- debug retrieval before you blame the model\n"
      ".SH SYNOPSIS\n"
      ".B korvane\n"
      "[\\fIglobal options\\fR] \\fIsubcommand\\fR [\\fIoptions\\fR] [\\fIglobal options\\fR]\n"
      ".br\n"
      ".B korvane help\n"
      "[\\fIsubcommand\\fR]\n"
      ".SH DESCRIPTION\n"
      "korvane debugs the retrieval half of a retrieval\\-augmented generation system: it cuts a "
      "document corpus into chunks, embeds them, ranks the chunks for each query, reports what "
      "it finds and gates CI builds with its exit status.\n"
      "Global options may be written before or after the subcommand.\n"
      ".SH \"GLOBAL OPTIONS\"\n" +
      man_options(words.global_options, true) + ".SH SUBCOMMANDS\n";
  for (const SubcommandWords& sub : words.subcommands) {
    // The names are quoted because .SS would otherwise see "a, b" as two arguments. The full stop
    // is added here, so the table's descriptions should not end in one.
    text += ".SS \"" + roff(join(sub.names, ", ")) + "\"\n" + roff(sub.about) + ".\n";
    if (!sub.listed) text += "(not listed in \\-\\-help)\n";
    // Help is left out here because the global options above are listed with it.
    text += man_options(sub.options, false);
    if (!sub.examples.empty()) {
      // .nf keeps each example on its own line and .RS indents the block; both are undone in
      // reverse order so that the next subcommand starts with normal filling and margin.
      text += ".PP\nExample" + std::string(sub.examples.size() > 1 ? "s" : "") + ":\n.RS\n.nf\n";
      for (const std::string& example : sub.examples) text += roff(example) + "\n";
      text += ".fi\n.RE\n";
    }
  }
  // Exit statuses, files and environment variables are plain text here and do not come from the
  // table, so a change to one of them in the program has to be repeated in this block.
  text +=
      ".SH \"EXIT STATUS\"\n"
      ".TP\n0\nSuccess.\n"
      ".TP\n1\nAn error; one line on standard error says what went wrong (a report that could "
      "not be written included).\n"
      ".TP\n2\nA usage error, a tripped \\fB\\-\\-fail\\-on\\-*\\fR gate of readiness or "
      "simulate, or a failed self\\-test check.\n"
      ".TP\n3\nA tripped \\fB\\-\\-fail\\-if\\-*\\fR gate of compare\\-runs.\n"
      ".PP\nA run stopped by SIGINT or SIGTERM while embedding remotely ends with 130 or 143, "
      "after keeping the vectors received.\n"
      ".SH FILES\n"
      ".TP\n\\fIquilmot.toml\\fR\nThe configuration read from the working directory, or the "
      "file named by \\fB\\-\\-config\\fR.\n"
      ".TP\n\\fI.quilmot\\-cache\\fR\nThe embedding cache directory (the configuration's "
      "\\fBcache_dir\\fR, or \\fB\\-\\-cache\\-dir\\fR).\n"
      ".SH ENVIRONMENT\n"
      ".TP\n\\fBOPENAI_API_KEY\\fR\nThe key of the remote embedder (\\fB\\-\\-embedder "
      "openai\\fR).\n"
      ".TP\n\\fBKORVANE_THREADS\\fR\nThe number of threads, a whole number from 1 to 1024; "
      "without it, the machine's hardware concurrency.\n"
      ".SH EXAMPLES\n";
  // One example for each listed subcommand, its first; the complete set stands under SUBCOMMANDS.
  // Unlisted ones are passed over here although they have a section above.
  for (const SubcommandWords& sub : words.subcommands) {
    if (!sub.listed || sub.examples.empty()) continue;
    text += roff(sub.about) + ":\n.RS\n.nf\n" + roff(sub.examples.front()) + "\n.fi\n.RE\n";
  }
  // The \e at the end of the first command line prints a backslash, the shell's line continuation.
  // A bare backslash there would be read by roff and join the two lines.
  text +=
      "The full audit a CI job runs, failing the build on weak or unmatched queries:\n"
      ".RS\n.nf\n"
      "korvane readiness docs \\-\\-queries queries.yaml \\e\n"
      "  \\-\\-json\\-out reports/readiness.json \\-\\-fail\\-on\\-weak 0 "
      "\\-\\-fail\\-on\\-no\\-match 0\n"
      ".fi\n.RE\n"
      ".SH \"SEE ALSO\"\n"
      "\\fBkorvane help\\fR \\fIsubcommand\\fR prints the options of one subcommand.\n";
  return text;
}

}  // namespace

// Both arguments are checked before the output file is opened, so a wrong call exits with 2 and
// leaves an existing file untouched; a failed write exits with 1.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: korvane_install_gen bash-completion|zsh-completion|fish-completion|"
                 "man-page FILE\n";
    return 2;
  }
  const std::vector<korvane::cli::CommandSyntax> syntax = korvane::driver::command_syntax();
  const CommandLineWords words = korvane::cli::command_line_words(syntax);
  // The transparent comparator lets find take a string_view without building a string. A new kind
  // needs an entry here and a word in the usage line above.
  const std::map<std::string, std::string (*)(const CommandLineWords&), std::less<>> kinds = {
      {"bash-completion", bash_completion},
      {"zsh-completion", zsh_completion},
      {"fish-completion", fish_completion},
      {"man-page", man_page}};
  const auto kind = kinds.find(std::string_view(argv[1]));
  if (kind == kinds.end()) {
    std::cerr << "korvane_install_gen: unknown kind " << argv[1] << "\n";
    return 2;
  }
  // Binary mode keeps the newlines as written on every platform.
  std::ofstream out(argv[2], std::ios::binary);
  out << kind->second(words);
  // Closing flushes the buffer, so a late failure such as a full disk shows in the stream's state
  // before it is tested. Left to the destructor, it would pass unnoticed.
  out.close();
  if (!out) {
    std::cerr << "korvane_install_gen: cannot write " << argv[2] << "\n";
    return 1;
  }
  return 0;
}
