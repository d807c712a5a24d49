// SPDX-License-Identifier: MIT
#include "tools/korval/command_line.h"

#include <getopt.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <korval/version.h>

namespace korval::tool {

namespace {

const CommandOption kHelpOption = {"help", 'h', nullptr, "show this help and exit"};
const CommandOption kVersionOption = {"version", 'V', nullptr, "show the version and exit"};

}  // namespace

CommandLine::CommandLine(std::string command, std::vector<CommandOption> options)
    : command_(std::move(command)), options_(std::move(options)) {
  options_.push_back(kHelpOption);
  options_.push_back(kVersionOption);
}

ParseOutcome CommandLine::Refuse(const std::string& reason) {
  usage_error_ = command_ + ": " + reason + " (see '" + command_ + " --help')";
  return ParseOutcome::kUsageError;
}

ParseOutcome CommandLine::Parse(int argc, char** argv,
                                const std::function<bool(const CommandOption&, const char*, std::string*)>& on_option,
                                std::vector<std::string>* positional) {
  // getopt_long's table; `val` is 256 + the option's index, so that short
  // names map to the same numbers below.
  std::vector<option> table;
  std::string short_names = ":";  // leading ':' reports a missing value as ':'
  for (std::size_t i = 0; i < options_.size(); ++i) {
    const CommandOption& entry = options_[i];
    const int argument = entry.value_name == nullptr ? no_argument
                         : entry.optional_value      ? optional_argument
                                                     : required_argument;
    table.push_back({entry.name, argument, nullptr, static_cast<int>(256 + i)});
    if (entry.short_name != 0) {
      short_names += entry.short_name;
      if (entry.value_name != nullptr) short_names += ':';
    }
  }
  table.push_back({nullptr, 0, nullptr, 0});
  std::vector<bool> seen(options_.size(), false);

  opterr = 0;
  optind = 0;  // a full restart of getopt's state
  for (;;) {
    int index = -1;
    int c = getopt_long(argc, argv, short_names.c_str(), table.data(), &index);
    if (c == -1) break;
    const char* given = argv[optind - 1];
    if (c == '?') {
      if (optopt >= 256 && static_cast<std::size_t>(optopt - 256) < options_.size()) {
        return Refuse(std::string("--") + options_[static_cast<std::size_t>(optopt - 256)].name + " takes no value");
      }
      if (optopt != 0) return Refuse(std::string("unknown option '-") + static_cast<char>(optopt) + "'");
      return Refuse(std::string("unknown option '") + given + "'");
    }
    if (c == ':') {
      // A short option's name is in optopt; a long one's is the argument.
      std::string name = optopt > 0 && optopt < 256 ? std::string("-") + static_cast<char>(optopt) : std::string(given);
      return Refuse(name + " needs a value");
    }
    std::size_t i = 0;
    if (c >= 256) {
      i = static_cast<std::size_t>(c - 256);
    } else {
      while (i < options_.size() && options_[i].short_name != c) ++i;
    }
    if (i >= options_.size()) return Refuse(std::string("unknown option '") + given + "'");
    const CommandOption& entry = options_[i];
    if (entry.name == kHelpOption.name) return ParseOutcome::kHelp;
    if (entry.name == kVersionOption.name) return ParseOutcome::kVersion;
    if (seen[i] && !entry.repeatable) return Refuse(std::string("--") + entry.name + " is given more than once");
    seen[i] = true;
    std::string reason;
    if (!on_option(entry, optarg, &reason)) return Refuse(reason);
  }
  for (int i = optind; i < argc; ++i) positional->push_back(argv[i]);
  return ParseOutcome::kRun;
}

std::string CommandLine::OptionHelp() const {
  std::string text;
  for (const CommandOption& entry : options_) {
    std::string left = "  ";
    left += entry.short_name != 0 ? std::string("-") + entry.short_name + ", " : std::string("    ");
    left += std::string("--") + entry.name;
    if (entry.value_name != nullptr) {
      left += entry.optional_value ? std::string("[=") + entry.value_name + "]" : std::string(" ") + entry.value_name;
    }
    const std::size_t column = 26;
    left += left.size() < column ? std::string(column - left.size(), ' ') : std::string("\n") + std::string(column, ' ');
    // Continuation lines of the help text line up under its first line.
    std::string help;
    for (const char* p = entry.help; *p != '\0'; ++p) {
      help += *p;
      if (*p == '\n') help += std::string(column, ' ');
    }
    text += left + help + "\n";
  }
  return text;
}

std::string WrapHelp(const std::string& text, std::size_t width) {
  std::string wrapped;
  std::size_t line = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    const std::size_t word = end - start;
    if (line > 0 && line + 1 + word > width) {
      wrapped += '\n';
      line = 0;
    } else if (line > 0) {
      wrapped += ' ';
      ++line;
    }
    wrapped.append(text, start, word);
    line += word;
    start = end + 1;
  }
  return wrapped;
}

void PrintVersion() { std::printf("korval %s\n", KORVAL_VERSION_STRING); }

bool ParseUnsigned(const char* text, std::uint32_t low, std::uint32_t high, std::uint32_t* value) {
  if (text == nullptr || *text < '0' || *text > '9') return false;
  char* end = nullptr;
  errno = 0;
  unsigned long long parsed = std::strtoull(text, &end, 10);
  if (errno != 0 || *end != '\0' || parsed < low || parsed > high) return false;
  *value = static_cast<std::uint32_t>(parsed);
  return true;
}

int FinishStandardOutput(const char* program, int status) {
  errno = 0;
  bool flushed = std::fflush(stdout) == 0;
  int cause = errno;
  if (flushed && std::ferror(stdout) == 0) return status;
  if (flushed) {
    // An earlier write failed and the stream dropped what it held; its
    // errno is gone by now. One more byte on the broken output finds the
    // cause again (ENOSPC, EIO, ...).
    std::clearerr(stdout);
    errno = 0;
    std::fputc('\n', stdout);
    cause = std::fflush(stdout) == 0 ? 0 : errno;
  }
  std::fprintf(stderr, "%s: write error: %s\n", program,
               cause != 0 ? std::strerror(cause) : "standard output could not be written");
  return status == 0 ? 1 : status;
}

namespace {

std::string SubcommandList(const std::vector<Subcommand>& subcommands) {
  std::size_t name_width = 0;
  std::size_t arguments_width = 0;
  for (const Subcommand& entry : subcommands) {
    name_width = std::max(name_width, std::strlen(entry.name));
    arguments_width = std::max(arguments_width, std::strlen(entry.arguments));
  }
  std::string text;
  for (const Subcommand& entry : subcommands) {
    std::string line = std::string("  ") + entry.name;
    line.append(name_width - std::strlen(entry.name) + 2, ' ');
    if (arguments_width > 0) {
      line += entry.arguments;
      line.append(arguments_width - std::strlen(entry.arguments) + 2, ' ');
    }
    text += line + entry.summary + "\n";
  }
  return text;
}

}  // namespace

int DispatchSubcommand(const std::string& command, const std::string& intro,
                       const std::vector<Subcommand>& subcommands, const std::string& outro, int argc, char** argv) {
  CommandLine line(command, {});
  const std::string help =
      intro + "\nCommands:\n" + SubcommandList(subcommands) + "\nOptions:\n" + line.OptionHelp() + outro;
  const char* word = argc >= 2 ? argv[1] : nullptr;
  if (word != nullptr && std::strcmp(word, "help") == 0) return AnswerParse(ParseOutcome::kHelp, help, "");
  for (const Subcommand& entry : subcommands) {
    if (word != nullptr && std::strcmp(word, entry.name) == 0) return entry.run(argc - 1, argv + 1);
  }
  ParseOutcome outcome;
  if (word == nullptr) {
    outcome = line.Refuse("no command given");
  } else if (word[0] == '-' && word[1] != '\0') {
    // Only -h, --help, -V and --version come before a command; the parser
    // words every other option the way each command does.
    std::vector<std::string> rest;
    char* first[] = {argv[0], argv[1], nullptr};
    outcome = line.Parse(2, first, [](const CommandOption&, const char*, std::string*) { return true; }, &rest);
  } else {
    outcome = line.Refuse(std::string("unknown command '") + word + "'");
  }
  if (outcome == ParseOutcome::kRun) outcome = line.Refuse(std::string("unknown command '") + word + "'");
  return AnswerParse(outcome, help, line.usage_error());
}

int AnswerParse(ParseOutcome outcome, const std::string& help, const std::string& usage_error) {
  switch (outcome) {
    case ParseOutcome::kHelp:
      std::fputs(help.c_str(), stdout);
      return 0;
    case ParseOutcome::kVersion:
      PrintVersion();
      return 0;
    case ParseOutcome::kUsageError:
      std::fprintf(stderr, "%s\n", usage_error.c_str());
      return 2;
    case ParseOutcome::kRun:
      break;
  }
  return -1;
}

}  // namespace korval::tool
