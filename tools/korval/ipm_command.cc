// SPDX-License-Identifier: MIT
// `korval ipm`: authoring and checking device specification (IPM) files.
#include "tools/korval/command.h"
#include "tools/korval/ipm_command.h"
#include "util/wide_text.h"

namespace korval::tool {

namespace {

// Defines the `korval ipm` command group and the argument handling for its subcommands. RunIpm
// hands this table to DispatchSubcommand, which lists it in the help and calls the function whose
// name matches argv[1]. ParseSubcommand wraps CommandLine with the checks on number and encoding
// of the file names, then lets AnswerParse print whatever is due. A caller goes on only when it
// gets -1 and otherwise returns the number as its exit status.
const std::vector<Subcommand> kIpmSubcommands = {
    {"decode", "[--force] IN OUT", "turn a stored IPM file into INI text you can edit", ipm::RunDecode},
    {"encode", "[--force] IN OUT", "turn INI text into a stored IPM file", ipm::RunEncode},
    {"check", "[--over BASE] FILE", "load FILE as a driver does and report every key", ipm::RunCheck},
    {"dump", "FILE", "load FILE and print the parameter slots it fills", ipm::RunDump},
};

// Closes the help text that ParseSubcommand builds.
const char kIpmExitStatuses[] =
    "Exit status: 0 on success, 1 for a failure (a file that cannot be read or\n"
    "written, or a finding of check), 2 for a usage error.\n";

}  // namespace

namespace ipm {

int ParseSubcommand(int argc, char** argv, const char* name, const char* usage, const char* description,
                    const std::vector<CommandOption>& options, std::size_t arguments,
                    const std::function<bool(const CommandOption&, const char*, std::string*)>& on_option,
                    std::vector<std::string>* positional) {
  CommandLine line(std::string("korval ipm ") + name, options);
  ParseOutcome outcome = line.Parse(argc, argv, on_option, positional);
  // The count must match exactly, so a caller may index `*positional` up to `arguments` - 1 after
  // -1.
  if (outcome == ParseOutcome::kRun && positional->size() != arguments) {
    // With too many, the first surplus one is named: for two expected arguments that is index 2,
    // which exists because the size is larger.
    outcome = line.Refuse(positional->size() < arguments
                              ? std::string("missing arguments; usage: ") + usage
                              : "unexpected argument '" + (*positional)[arguments] + "'");
  }
  if (outcome == ParseOutcome::kRun) {
    // File names reach the library as wide names; bytes that are no
    // UTF-8 would name another file.
    for (const std::string& path : *positional) {
      // The loop runs on after a refusal, so with two bad names the message is about the second.
      if (!util::IsUtf8(path)) outcome = line.Refuse("the file name is not valid UTF-8: " + util::Printable(path));
    }
  }
  // The help text is put together on every call, but printed only for kHelp.
  return AnswerParse(outcome,
                     std::string("usage: ") + usage + "\n\n" + description + "\nOptions:\n" + line.OptionHelp() + "\n" +
                         kIpmExitStatuses,
                     line.usage_error());
}

}  // namespace ipm

int RunIpm(int argc, char** argv) {
  return DispatchSubcommand("korval ipm",
                            "usage: korval ipm COMMAND ARGS...\n\n"
                            "Author and check device specification (IPM) files. An IPM file is an INI\n"
                            "text stored with every byte complemented; the library reads 60 keys from\n"
                            "it into fixed parameter slots.\n",
                            kIpmSubcommands,
                            "\nA typical round: decode a device file, edit the text, encode it, check it.\n"
                            "Run 'korval ipm COMMAND --help' for details.\n",
                            argc, argv);
}

}  // namespace korval::tool
