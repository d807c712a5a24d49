// SPDX-License-Identifier: MIT
// The pieces of `korval ipm`: file access, loading a device specification
// into g_ParamDB through the public interface, and the subcommands.
// Thread rule: the tool runs these on its main thread only.
#ifndef KORVAL_TOOLS_KORVAL_IPM_COMMAND_H_
#define KORVAL_TOOLS_KORVAL_IPM_COMMAND_H_

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include <korval/param_types.h>
#include <korval/types.h>

#include "platform/ini_reader.h"
#include "tools/korval/command_line.h"
#include "util/device_file.h"

namespace korval::tool::ipm {

int RunDecode(int argc, char** argv);
int RunEncode(int argc, char** argv);
int RunCheck(int argc, char** argv);
int RunDump(int argc, char** argv);

// Parses the options and arguments of `korval ipm NAME`: prints the help
// (`usage` line, then `description`, the options and `statuses`), the
// version or a one-line usage error when asked or needed, and then returns
// the exit status. Returns -1 when the command is to run, with exactly
// `arguments` positional arguments in `*positional`.
int ParseSubcommand(int argc, char** argv, const char* name, const char* usage, const char* description,
                    const std::vector<CommandOption>& options, std::size_t arguments,
                    const std::function<bool(const CommandOption&, const char*, std::string*)>& on_option,
                    std::vector<std::string>* positional);

// Reads a whole file. False with a message naming the file otherwise.
bool ReadWholeFile(const std::string& path, std::string* bytes, std::string* error);
// Writes `bytes` to a new file beside `path` and renames it over `path`,
// so that `path` is replaced only by a complete file. False with a message.
bool WriteFileReplacing(const std::string& path, const std::string& bytes, std::string* error);
// Every byte complemented: the stored form of a text, or the text of a
// stored form.
std::string Complemented(std::string bytes);
// True when `bytes` decode to text (see util/device_file.h).
using util::LooksLikeText;

// Loads the IPM file `file` into g_ParamDB as a driver does: parameter 55
// set to the file's folder, then SetParametersFromIPM with its name. With
// `fresh`, ParamDB::Initialize first empties every slot. Returns the
// loader's result; when a step before it fails, returns that step's code
// and names it in `*step`.
KULONG LoadIntoParamDB(const std::string& file, bool fresh, std::string* step);

// Parses the stored file with the library's own INI reader, for reports
// about single keys. False with a message.
// With `decoded`, also the whole decoded text.
bool ParseStoredFile(const std::string& file, platform::IniText* text, std::string* error,
                     std::wstring* decoded = nullptr);

// "uint[7] (0x108)" for a slot of that type holding `count` elements.
std::string DescribeType(PDB_TYPE type, int count);
// A slot of g_ParamDB as text: its type ("uint[7] (0x108)") and its
// current value ("75, 150, 300").
struct SlotView {
  std::string type;
  std::string value;
};
SlotView ViewSlot(unsigned short id);
// Why the loader stores the key text `value` differently from what it
// says (text after a number, a sign on an unsigned number, a list not
// separated by commas, an unclosed quote), or "" when it stores it as
// written. Values the loader refuses are not judged here.
std::string StrictValueFinding(const std::wstring& value);

// Lines that the loader reads otherwise than they look: a section header
// without ']', lines that are neither header nor KEY=VALUE.
struct LineFinding {
  std::size_t line;
  std::string reason;
};
std::vector<LineFinding> StrictLineFindings(const std::wstring& text);

// A value text quoted for a terminal: control characters escaped.
std::string Quoted(const std::wstring& text);

}  // namespace korval::tool::ipm

#endif  // KORVAL_TOOLS_KORVAL_IPM_COMMAND_H_
