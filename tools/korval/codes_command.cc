// SPDX-License-Identifier: MIT
// `korval codes [CODE|NAME]`: the result code table, or one code explained.
#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <korval/result_codes.h>

#include "tools/korval/command.h"
#include "tools/korval/command_line.h"

namespace korval::tool {

namespace {

// A number (decimal or 0x hexadecimal, up to 32 bits) or a code's name
// (any case). False when it is neither.
bool FindCode(const std::string& text, KULONG* code) {
  // Names are tried before numbers, so the number rules below apply only to text that matches no
  // name in the table.
  for (const ResultCodeInfo& info : kResultCodes) {
    if (strcasecmp(text.c_str(), info.name) == 0) {
      *code = info.value;
      return true;
    }
  }
  // Empty text has to stop here: strtoull would leave `end` on the terminator and the text would
  // pass as 0. A leading minus would otherwise be accepted and wrapped to a large unsigned value.
  if (text.empty() || text[0] == '-' || text[0] == '+') return false;
  char* end = nullptr;
  errno = 0;
  // Base 0 takes the base from the prefix: "0x1F" and "31" both give 31.
  unsigned long long value = std::strtoull(text.c_str(), &end, 0);
  // errno catches values beyond 64 bits, `*end` catches trailing text as in "12abc", and the last
  // test keeps the cast to 32 bits from cutting digits off.
  if (errno != 0 || *end != '\0' || value > 0xFFFFFFFFull) return false;
  *code = static_cast<KULONG>(value);
  return true;
}

}  // namespace

int RunCodes(int argc, char** argv) {
  // The empty list still yields --help and --version, which Parse answers itself, so the callback
  // below is never reached.
  CommandLine line("korval codes", {});
  std::vector<std::string> positional;
  ParseOutcome outcome = line.Parse(
      argc, argv, [](const CommandOption&, const char*, std::string*) { return true; }, &positional);
  if (outcome == ParseOutcome::kRun && positional.size() > 1) {
    outcome = line.Refuse("one code at a time; unexpected '" + positional[1] + "'");
  }
  KULONG code = 0;
  if (outcome == ParseOutcome::kRun && positional.size() == 1 && !FindCode(positional[0], &code)) {
    outcome = line.Refuse("'" + positional[0] + "' is no result code name and no number");
  }
  const std::string help =
      "usage: korval codes [CODE|NAME]\n\n"
      "Lists every result code with its name and meaning, or explains one code,\n"
      "given as a number (decimal or 0x hexadecimal) or by name (such as\n"
      "IDB_ERR_BLOCKED, in any case).\n\nOptions:\n" +
      line.OptionHelp() +
      "\nExit status: 0 for a known code, 1 for an unknown number, 2 for a usage\n"
      "error.\n";
  int status = AnswerParse(outcome, help, line.usage_error());
  if (status >= 0) return status;
  if (positional.size() == 1) {
    std::printf("%s\n", DescribeResult(code).c_str());
    // 0 counts as known even when the table has no entry for it.
    return FindResultCode(code) != nullptr || code == 0 ? 0 : 1;
  }
  for (const ResultCodeInfo& info : kResultCodes) std::printf("0x%05X  %-32s %s\n", info.value, info.name, info.meaning);
  return 0;
}

}  // namespace korval::tool
