// SPDX-License-Identifier: MIT
// Option parsing shared by every korval command, on getopt_long: long
// options as "--name value" or "--name=value", short ones where a command
// gives them, "--" ending the options, -h/--help and -V/--version on every
// command, and each option at most once unless it is repeatable. The option table is also what
// --help lists, so help and parser cannot drift apart.
#ifndef KORVAL_TOOLS_KORVAL_COMMAND_LINE_H_
#define KORVAL_TOOLS_KORVAL_COMMAND_LINE_H_

#include <cstdint>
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
  // The value may be left out ("--batch", or "--batch=VALUE" only); the
  // option is then passed a null value.
  bool optional_value = false;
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

// `text` broken into lines of at most `width` characters at spaces, for
// help texts made from tables (CommandOption::help takes the '\n's).
std::string WrapHelp(const std::string& text, std::size_t width = 54);

// Prints the version line the same way for every command.
void PrintVersion();

// A decimal number low..high with nothing before or after it (no sign, no
// space). False otherwise; `*value` is then left as it was.
bool ParseUnsigned(const char* text, std::uint32_t low, std::uint32_t high, std::uint32_t* value);

// Ends the process's run with `status`: standard output is flushed, and if
// any of it could not be written (a full disk, /dev/full, a closed pipe
// with SIGPIPE ignored) "PROGRAM: write error: CAUSE" goes to standard
// error and the status becomes 1 unless it is a failure already.
int FinishStandardOutput(const char* program, int status);

// A command of a tool that has several (korval, korval ipm).
struct Subcommand {
  const char* name;
  const char* arguments;  // how its arguments look in the list ("" when none)
  const char* summary;
  // argv[0] is the subcommand's name. Returns the process exit status.
  int (*run)(int argc, char** argv);
};

// The one dispatcher of commands with subcommands: runs the subcommand
// that argv[1] names with argv[1..] and returns its status. -h, --help and
// the word "help" print `intro`, the aligned list of subcommands and
// `outro` to standard output; -V and --version the version. No
// subcommand, an unknown one and any other option are usage errors:
// one line on standard error ("korval ipm: unknown option '--bogus' (see
// 'korval ipm --help')") and status 2.
int DispatchSubcommand(const std::string& command, const std::string& intro,
                       const std::vector<Subcommand>& subcommands, const std::string& outro, int argc, char** argv);

// Answers a parse that did not end in kRun: `help` to standard output and
// 0, the version and 0, or `usage_error` to standard error and 2. Returns
// -1 for kRun, when the command is to go on.
int AnswerParse(ParseOutcome outcome, const std::string& help, const std::string& usage_error);

}  // namespace korval::tool

#endif  // KORVAL_TOOLS_KORVAL_COMMAND_LINE_H_
