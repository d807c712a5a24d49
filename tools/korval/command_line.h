// SPDX-License-Identifier: MIT
// Option parsing shared by every korval command, on getopt_long: long
// options as "--name value" or "--name=value", short ones where a command
// gives them, "--" ending the options, -h/--help and -V/--version on every
// command, and each option at most once unless it is repeatable. The option table is also what
// --help lists, so help and parser cannot drift apart.
#ifndef KORVAL_TOOLS_KORVAL_COMMAND_LINE_H_
#define KORVAL_TOOLS_KORVAL_COMMAND_LINE_H_

#include <functional>
#include <string>
#include <vector>

namespace korval::tool {

struct CommandOption {
  const char* name;        // long name without "--"
  char short_name;         // 0: none
  const char* value_name;  // nullptr: a flag without value
  const char* help;        // may hold '\n' for more lines
  bool repeatable = false;  // may be given more than once
};

// What Parse found.
enum class ParseOutcome { kRun, kHelp, kVersion, kUsageError };

class CommandLine {
 public:
  // `command` is how messages name the command ("korval scan").
  CommandLine(std::string command, std::vector<CommandOption> options);

  // Parses argv (argv[0] is the command's own name). Calls `on_option`
  // with each option's entry and value (nullptr for flags) in command-line
  // order; it returns false with a reason in `*error` to refuse a value.
  // Arguments that are no options go to `*positional`.
  ParseOutcome Parse(int argc, char** argv,
                     const std::function<bool(const CommandOption&, const char*, std::string*)>& on_option,
                     std::vector<std::string>* positional);

  // The one-line reason of a usage error, ready to print:
  // "korval scan: REASON (see 'korval scan --help')".
  const std::string& usage_error() const { return usage_error_; }
  // Sets a usage error found after parsing (for example a bad pairing of
  // options) and returns kUsageError.
  ParseOutcome Refuse(const std::string& reason);

  // The option list for --help, one option per entry, aligned.
  std::string OptionHelp() const;
  const std::vector<CommandOption>& options() const { return options_; }

 private:
  std::string command_;
  std::vector<CommandOption> options_;
  std::string usage_error_;
};

// Prints the version line the same way for every command.
void PrintVersion();

// Answers a parse that did not end in kRun: `help` to standard output and
// 0, the version and 0, or `usage_error` to standard error and 2. Returns
// -1 for kRun, when the command is to go on.
int AnswerParse(ParseOutcome outcome, const std::string& help, const std::string& usage_error);

}  // namespace korval::tool

#endif  // KORVAL_TOOLS_KORVAL_COMMAND_LINE_H_
