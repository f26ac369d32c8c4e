// Writes the files `make install` puts beside the binary that list the command line's words,
// from the same table the parser reads, so they cannot drift from it:
//   korvane_install_gen bash-completion FILE   bash completion for subcommands and options
//   korvane_install_gen man-sections FILE      help2man include: every subcommand, exit statuses

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli.hpp"
#include "driver/command_table.hpp"

namespace {

using korvane::cli::CommandLineWords;
using korvane::cli::SubcommandWords;

std::string join(const std::vector<std::string>& words, std::string_view separator) {
  std::string text;
  for (const std::string& word : words) {
    if (!text.empty()) text += separator;
    text += word;
  }
  return text;
}

std::string bash_completion(const CommandLineWords& words) {
  std::vector<std::string> all_names;
  for (const SubcommandWords& sub : words.subcommands) {
    all_names.insert(all_names.end(), sub.names.begin(), sub.names.end());
  }
  std::string cases;
  for (const SubcommandWords& sub : words.subcommands) {
    cases += "    " + join(sub.names, "|") + ") options=\"" + join(sub.options, " ") + "\" ;;\n";
  }
  return "# bash completion for korvane; generated from its table of subcommands.\n"
         "_korvane() {\n"
         "  local cur=\"${COMP_WORDS[COMP_CWORD]}\"\n"
         "  local global=\"" +
         join(words.global_options, " ") +
         "\"\n"
         "  local command=\"\" word i\n"
         "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
         "    word=\"${COMP_WORDS[i]}\"\n"
         "    case \" " +
         join(all_names, " ") +
         " \" in\n"
         "      *\" $word \"*) command=\"$word\"; break ;;\n"
         "    esac\n"
         "  done\n"
         "  local options=\"\"\n"
         "  case \"$command\" in\n" +
         cases +
         "    \"\")\n"
         "      if [[ \"$cur\" != -* ]]; then\n"
         "        COMPREPLY=($(compgen -W \"" +
         join(all_names, " ") +
         "\" -- \"$cur\"))\n"
         "        return\n"
         "      fi ;;\n"
         "  esac\n"
         "  if [[ \"$cur\" == -* ]]; then\n"
         "    COMPREPLY=($(compgen -W \"$options $global\" -- \"$cur\"))\n"
         "  else\n"
         "    COMPREPLY=($(compgen -f -- \"$cur\"))\n"
         "  fi\n"
         "}\n"
         "complete -o filenames -F _korvane korvane\n";
}

// Escapes text for roff: backslashes, and a leading dot or quote that would read as a request.
std::string roff(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '\\') {
      out += "\\e";
    } else {
      out += c;
    }
  }
  if (!out.empty() && (out.front() == '.' || out.front() == '\'')) out.insert(0, "\\&");
  return out;
}

std::string man_sections(const CommandLineWords& words) {
  std::string text = "[COMMANDS]\n";
  for (const SubcommandWords& sub : words.subcommands) {
    text += ".TP\n\\fB" + roff(join(sub.names, ", ")) + "\\fR\n" + roff(sub.about) +
            (sub.listed ? "" : " (not listed in --help)") + "\n";
  }
  text += "Each subcommand has its own help: \\fBkorvane help\\fR \\fIsubcommand\\fR.\n";
  text +=
      "[EXIT STATUS]\n"
      ".TP\n0\nSuccess.\n"
      ".TP\n1\nAn error; one line on standard error says what went wrong.\n"
      ".TP\n2\nA usage error, a tripped \\fB--fail-on-*\\fR gate of readiness or simulate, "
      "or a failed self-test check.\n"
      ".TP\n3\nA tripped \\fB--fail-if-*\\fR gate of compare-runs.\n";
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: korvane_install_gen bash-completion|man-sections FILE\n";
    return 2;
  }
  const std::vector<korvane::cli::CommandSyntax> syntax = korvane::driver::command_syntax();
  const CommandLineWords words = korvane::cli::command_line_words(syntax);
  const std::string kind = argv[1];
  std::string text;
  if (kind == "bash-completion") {
    text = bash_completion(words);
  } else if (kind == "man-sections") {
    text = man_sections(words);
  } else {
    std::cerr << "korvane_install_gen: unknown kind " << kind << "\n";
    return 2;
  }
  std::ofstream out(argv[2], std::ios::binary);
  out << text;
  out.close();
  if (!out) {
    std::cerr << "korvane_install_gen: cannot write " << argv[2] << "\n";
    return 1;
  }
  return 0;
}
