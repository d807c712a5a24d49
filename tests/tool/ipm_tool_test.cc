// SPDX-License-Identifier: MIT
// `korval ipm`: the built tool, run as a user runs it.
#include <algorithm>
#include <cstring>
#include <sstream>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace korval::tool {
namespace {

using korval::testing::ReadFileBytes;
using korval::testing::RunCommand;
using korval::testing::TempDir;
using korval::testing::WriteFileBytes;

std::string Quote(const std::string& argument) { return "'" + argument + "'"; }

// Runs `korval ARGS` with both output streams captured; returns the exit
// status.
int Korval(const std::string& arguments, std::string* output = nullptr) {
  std::string captured;
  int status = RunCommand(Quote(KORVAL_TOOL) + " " + arguments + " 2>&1", &captured);
  if (output != nullptr) *output = captured;
  return status;
}

std::string Complement(std::string bytes) {
  for (char& c : bytes) c = static_cast<char>(~static_cast<unsigned char>(c));
  return bytes;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The report line of one key: "SECTION KEY ID RESULT...".
std::string KeyLine(const std::string& report, const std::string& key) {
  for (const std::string& line : Lines(report)) {
    std::istringstream words(line);
    std::string section, name;
    words >> section >> name;
    if (name == key) return line;
  }
  return std::string();
}

std::size_t CountLinesWith(const std::string& report, const std::string& word) {
  std::vector<std::string> lines = Lines(report);
  return static_cast<std::size_t>(
      std::count_if(lines.begin(), lines.end(), [&](const std::string& line) { return line.find(word) != std::string::npos; }));
}

std::string ExampleText() { return ReadFileBytes(KORVAL_EXAMPLE_DEVICE_INI); }

// The example text with one line replaced.
std::string ExampleWith(const std::string& line, const std::string& replacement) {
  std::string text = ExampleText();
  std::size_t at = text.find(line);
  EXPECT_NE(at, std::string::npos) << line;
  if (at != std::string::npos) text.replace(at, line.size(), replacement);
  return text;
}

TEST(IpmToolTest, BuildTurnsTheExampleTextIntoItsStoredForm) {
  EXPECT_EQ(ReadFileBytes(KORVAL_EXAMPLE_DEVICE_IPM), Complement(ExampleText()));
}

TEST(IpmToolTest, EncodeThenDecodeGivesTheTextBackByteForByte) {
  TempDir dir;
  const std::string utf16("\xFF\xFE[\0S\0]\0\r\0\n\0k\0=\0v\0", 18);
  // --force: each round replaces the files of the round before.
  for (const std::string& text : {ExampleText(), std::string("[S]\r\nk = v \r\n\xC3\xA9\n"), utf16, std::string()}) {
    ASSERT_TRUE(WriteFileBytes(dir.File("in.ini"), text));
    ASSERT_EQ(Korval("ipm encode --force " + Quote(dir.File("in.ini")) + " " + Quote(dir.File("out.ipm"))), 0);
    EXPECT_EQ(ReadFileBytes(dir.File("out.ipm")), Complement(text));
    ASSERT_EQ(Korval("ipm decode --force " + Quote(dir.File("out.ipm")) + " " + Quote(dir.File("back.ini"))), 0);
    EXPECT_EQ(ReadFileBytes(dir.File("back.ini")), text);
  }
  // Only the three files: no temporary file is left beside them.
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"back.ini", "in.ini", "out.ipm"}));
}

TEST(IpmToolTest, CodecRefusesTheWrongSideUnlessForced) {
  TempDir dir;
  std::string output;
  EXPECT_EQ(Korval("ipm encode " + Quote(KORVAL_EXAMPLE_DEVICE_IPM) + " " + Quote(dir.File("x")), &output), 1);
  EXPECT_NE(output.find("encoded already"), std::string::npos) << output;
  EXPECT_EQ(Korval("ipm decode " + Quote(KORVAL_EXAMPLE_DEVICE_INI) + " " + Quote(dir.File("x")), &output), 1);
  EXPECT_NE(output.find("does not decode to text"), std::string::npos) << output;
  EXPECT_TRUE(dir.Entries().empty());
  EXPECT_EQ(Korval("ipm decode --force " + Quote(KORVAL_EXAMPLE_DEVICE_INI) + " " + Quote(dir.File("x"))), 0);
  EXPECT_EQ(ReadFileBytes(dir.File("x")), Complement(ExampleText()));
}

TEST(IpmToolTest, CodecReportsUnreadableAndUnwritableFiles) {
  TempDir dir;
  std::string output;
  EXPECT_EQ(Korval("ipm encode " + Quote(dir.File("absent.ini")) + " " + Quote(dir.File("x")), &output), 1);
  EXPECT_NE(output.find("absent.ini"), std::string::npos) << output;
  EXPECT_EQ(Korval("ipm encode " + Quote(KORVAL_EXAMPLE_DEVICE_INI) + " " + Quote(dir.File("no/such/x")), &output), 1);
  EXPECT_NE(output.find("cannot write"), std::string::npos) << output;
}

TEST(IpmToolTest, CheckOnTheExampleStoresAllSixtyKeys) {
  std::string output;
  EXPECT_EQ(Korval("ipm check " + Quote(KORVAL_EXAMPLE_DEVICE_IPM), &output), 0) << output;
  EXPECT_EQ(CountLinesWith(output, " stored "), 60u) << output;
  EXPECT_EQ(CountLinesWith(output, "FAILED"), 0u) << output;
  EXPECT_NE(output.find("60 of 60 keys stored; SetParametersFromIPM: success"), std::string::npos) << output;
  std::string line = KeyLine(output, "ResolutionList_Platen");
  EXPECT_NE(line.find(" 14 "), std::string::npos) << line;
  EXPECT_NE(line.find("uint[7] (0x108)"), std::string::npos) << line;
  EXPECT_NE(line.find("75, 100, 150, 200, 300, 600, 1200"), std::string::npos) << line;
  EXPECT_NE(KeyLine(output, "ProductName").find("\"KORVAL DS-1\""), std::string::npos);
}

struct Damage {
  const char* name;
  const char* line;
  const char* replacement;
  const char* key;
  const char* reason;
  // The loader stores the key anyway, but not as written: check reports a
  // finding instead of a key the loader refused.
  bool stored_anyway = false;
  // The text whose line the report names; nullptr: the replacement's.
  const char* anchor = nullptr;
};

// The number (from 1) of the line of `text` that holds `part`.
std::size_t LineOf(const std::string& text, const std::string& part) {
  std::size_t at = text.find(part);
  return at == std::string::npos ? 0 : 1 + static_cast<std::size_t>(std::count(text.begin(), text.begin() + at, '\n'));
}

// Test names show the case, not its bytes.
void PrintTo(const Damage& c, std::ostream* out) { *out << c.name; }

const Damage kDamages[] = {
    {"NoTypePrefix", "EnableIR=T_UINT_:0", "EnableIR=0", "EnableIR", "no type prefix: \"0\""},
    {"EmptyValue", "EnableADF=T_UINT_:1", "EnableADF=", "EnableADF", "no type prefix: the value is empty"},
    {"NoColon", "ProductId=T_UINT_:4097", "ProductId=T_UINT_4097", "ProductId", "no colon after the type prefix"},
    {"MisspeltKey", "DeviceKey=", "DevKey=", "DeviceKey", "missing: no such key in [DriverInfo]", false,
     "[DriverInfo]"},
    {"LowerCasePrefix", "App_Gable=T_FLOAT_VERSION:1.5", "App_Gable=t_float_:1.5", "App_Gable", "no type prefix"},
    // Edits the loader reads without complaint, each storing something else.
    {"UnclosedQuote", "ProductName=T_STR_:\"KORVAL DS-1\"", "ProductName=T_STR_:\"KORVAL DS-1", "ProductName",
     "the closing '\"' is missing", true},
    {"TextAfterNumber", "ProductId=T_UINT_:4097", "ProductId=T_UINT_:40x97", "ProductId",
     "text after the number: \"x97\"; the loader stores uint (0x8) 40", true},
    {"NegativeUnsigned", "Resolution_Preview_Platen=T_UINT_DPI:75", "Resolution_Preview_Platen=T_UINT_DPI:-75",
     "Resolution_Preview_Platen", "a negative number for an unsigned type: \"-75\"; the loader stores uint (0x8) 4294967221",
     true},
    {"SemicolonInList", "ScanSize_Platen=T_FLOAT_A_MM:216,297", "ScanSize_Platen=T_FLOAT_A_MM:216;297",
     "ScanSize_Platen", "separated by commas", true},
    {"BlanksInList", "ResolutionList_Platen=T_UINT_A_DPI:75,100,150,200,300,600,1200",
     "ResolutionList_Platen=T_UINT_A_DPI:75 100 150 300", "ResolutionList_Platen", "separated by commas", true},
    {"EmptyListElement", "ScanMode_Platen=T_UINT_A_:0,1,2,3,4", "ScanMode_Platen=T_UINT_A_:0,1,,3,4", "ScanMode_Platen",
     "list element 3 is empty", true},
    {"TextAfterFloat", "App_Gable=T_FLOAT_VERSION:1.5", "App_Gable=T_FLOAT_VERSION:1.5.2", "App_Gable",
     "text after the number: \".2\"", true},
};

class IpmToolDamageTest : public ::testing::TestWithParam<Damage> {};

TEST_P(IpmToolDamageTest, CheckNamesTheDamagedKeyAndFails) {
  const Damage& damage = GetParam();
  TempDir dir;
  const std::string damaged = ExampleWith(damage.line, damage.replacement);
  ASSERT_TRUE(WriteFileBytes(dir.File("damaged.ipm"), Complement(damaged)));
  std::string output;
  EXPECT_EQ(Korval("ipm check " + Quote(dir.File("damaged.ipm")), &output), 1) << output;
  EXPECT_EQ(CountLinesWith(output, "FAILED"), 1u) << output;
  std::string line = KeyLine(output, damage.key);
  EXPECT_NE(line.find("FAILED"), std::string::npos) << output;
  EXPECT_NE(line.find(damage.reason), std::string::npos) << line;
  // Every FAILED row says where.
  std::size_t number = LineOf(damaged, damage.anchor != nullptr ? damage.anchor : damage.replacement);
  EXPECT_NE(line.find("FAILED  line " + std::to_string(number) + ": "), std::string::npos) << line;
  if (damage.stored_anyway) {
    EXPECT_NE(output.find("60 of 60 keys stored; SetParametersFromIPM: success"), std::string::npos) << output;
    EXPECT_NE(output.find("1 finding: the file does not say what the loader stores"), std::string::npos) << output;
  } else {
    EXPECT_NE(output.find("59 of 60 keys stored; SetParametersFromIPM: PDB_ERR_COPY (0x8CA05)"), std::string::npos)
        << output;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, IpmToolDamageTest, ::testing::ValuesIn(kDamages),
                         [](const ::testing::TestParamInfo<Damage>& case_info) { return case_info.param.name; });

TEST(IpmToolTest, CheckNamesAMissingSectionForEachOfItsKeys) {
  TempDir dir;
  ASSERT_TRUE(WriteFileBytes(dir.File("d.ipm"), Complement(ExampleWith("[DriverInfo]", "[DriverInformation]"))));
  std::string output;
  EXPECT_EQ(Korval("ipm check " + Quote(dir.File("d.ipm")), &output), 1);
  EXPECT_EQ(CountLinesWith(output, "missing: the file has no section [DriverInfo]"), 3u) << output;
  EXPECT_EQ(CountLinesWith(output, "[DriverInformation]"), 3u) << output;  // notes on the ignored keys
}

TEST(IpmToolTest, CheckFindsASectionHeaderWithoutItsBracket) {
  // An empty section, whose loss the key table cannot show, and one whose
  // keys then fall into the section before.
  for (const char* header : {"[InformationSurvey]", "[DriverInfo]"}) {
    TempDir dir;
    std::string cut(header, std::strlen(header) - 1);
    std::string damaged = ExampleWith(header, cut);
    ASSERT_TRUE(WriteFileBytes(dir.File("d.ipm"), Complement(damaged)));
    std::string output;
    EXPECT_EQ(Korval("ipm check " + Quote(dir.File("d.ipm")), &output), 1) << output;
    EXPECT_NE(output.find("FAILED  line " + std::to_string(LineOf(damaged, cut + "\n")) +
                          ": section header without ']': \"" + cut + "\""),
              std::string::npos)
        << output;
    for (const std::string& row : Lines(output)) {
      if (row.find("FAILED") != std::string::npos) {
        EXPECT_NE(row.find(" line "), std::string::npos) << row;
      }
    }
  }
}

TEST(IpmToolTest, CheckOnTextThatWasNeverEncodedSaysSoInOneLine) {
  std::string output;
  EXPECT_EQ(Korval("ipm check " + Quote(KORVAL_EXAMPLE_DEVICE_INI), &output), 1);
  EXPECT_EQ(Lines(output).size(), 1u) << output;
  EXPECT_NE(output.find("is INI text that was never encoded; run 'korval ipm encode"), std::string::npos) << output;
}

TEST(IpmToolTest, CheckOverABaseNamesSlotsOfAnotherType) {
  TempDir dir;
  ASSERT_TRUE(WriteFileBytes(dir.File("base.ipm"), Complement("[DeviceSpec]\nSensorType=T_FLOAT_:1.5\n")));
  std::string output;
  EXPECT_EQ(Korval("ipm check --over " + Quote(dir.File("base.ipm")) + " " + Quote(KORVAL_EXAMPLE_DEVICE_IPM), &output),
            1);
  std::string line = KeyLine(output, "SensorType");
  EXPECT_NE(line.find("slot already holds float (0x5), the value asks for uint (0x8)"), std::string::npos) << output;
  EXPECT_EQ(CountLinesWith(output, "FAILED"), 1u) << output;
}

TEST(IpmToolTest, CheckEscapesControlCharactersInValues) {
  TempDir dir;
  std::string text = ExampleWith("EnableIR=T_UINT_:0", "EnableIR=\x1B[31mred");
  ASSERT_TRUE(WriteFileBytes(dir.File("d.ipm"), Complement(text)));
  std::string output;
  EXPECT_EQ(Korval("ipm check " + Quote(dir.File("d.ipm")), &output), 1);
  EXPECT_EQ(output.find('\x1B'), std::string::npos);
  EXPECT_NE(KeyLine(output, "EnableIR").find("\\x1B[31mred"), std::string::npos) << output;
}

TEST(IpmToolTest, DumpListsTheFilledSlotsByParameter) {
  std::string output;
  EXPECT_EQ(Korval("ipm dump " + Quote(KORVAL_EXAMPLE_DEVICE_IPM), &output), 0) << output;
  std::vector<std::string> lines = Lines(output);
  ASSERT_EQ(lines.size(), 61u) << output;
  EXPECT_EQ(lines[1].substr(0, 16), "  0  ProductName");
  EXPECT_NE(lines[20].find(" 20  ScanSize_ADF"), std::string::npos) << lines[20];  // 19 is skipped
  EXPECT_NE(lines[20].find("216, 356"), std::string::npos) << lines[20];
  EXPECT_NE(lines.back().find(" 66  App_Isthmus"), std::string::npos) << lines.back();
}

TEST(IpmToolTest, LoadErrorsNameTheResultCode) {
  TempDir dir;
  std::string output;
  for (const char* command : {"check", "dump"}) {
    EXPECT_EQ(Korval(std::string("ipm ") + command + " " + Quote(dir.File("absent.ipm")), &output), 1);
    EXPECT_NE(output.find("PDB_ERR_IPM_FILE (0x8FC01): device specification file could not be found"),
              std::string::npos)
        << output;
  }
}

TEST(IpmToolTest, EveryCommandHasHelpAndRefusesBadUsage) {
  std::string output;
  EXPECT_EQ(Korval("ipm --help", &output), 0);
  for (const char* command : {"decode", "encode", "check", "dump"}) {
    EXPECT_NE(output.find(std::string("  ") + command), std::string::npos) << output;
  }
  for (const char* command : {"decode", "encode", "check", "dump"}) {
    EXPECT_EQ(Korval(std::string("ipm ") + command + " --help", &output), 0);
    EXPECT_EQ(output.rfind(std::string("usage: korval ipm ") + command, 0), 0u) << output;
    EXPECT_EQ(Korval(std::string("ipm ") + command, &output), 2);
    EXPECT_EQ(Korval(std::string("ipm ") + command + " a b c", &output), 2);
    // A usage error is one line that points to --help.
    EXPECT_EQ(Lines(output).size(), 1u) << output;
    EXPECT_NE(output.find(std::string("(see 'korval ipm ") + command + " --help')"), std::string::npos) << output;
    EXPECT_EQ(Korval(std::string("ipm ") + command + " --frobnicate x y", &output), 2);
    EXPECT_NE(output.find("unknown option '--frobnicate'"), std::string::npos) << output;
  }
  EXPECT_EQ(Korval("ipm check --over a --over b c", &output), 2);
  EXPECT_NE(output.find("--over is given more than once"), std::string::npos) << output;
  EXPECT_EQ(Korval("ipm", &output), 2);
  EXPECT_EQ(Korval("ipm frobnicate", &output), 2);
  EXPECT_EQ(Lines(output).size(), 1u) << output;
  EXPECT_EQ(Korval("frobnicate", &output), 2);
  EXPECT_EQ(output, "korval: unknown command 'frobnicate' (see 'korval --help')\n");
  EXPECT_EQ(Korval("--help", &output), 0);
  EXPECT_NE(output.find("ipm"), std::string::npos);
}

TEST(IpmToolTest, OptionValuesAfterEqualsAndFilesAfterDoubleDash) {
  TempDir dir;
  const std::string dashed = dir.File("-x.ipm");
  ASSERT_TRUE(WriteFileBytes(dashed, ReadFileBytes(KORVAL_EXAMPLE_DEVICE_IPM)));
  std::string output;
  // A name that starts with '-' is a file after "--".
  EXPECT_EQ(Korval("ipm check -- " + Quote(dashed), &output), 0) << output;
  EXPECT_EQ(Korval("ipm check --over=" + Quote(dashed) + " " + Quote(KORVAL_EXAMPLE_DEVICE_IPM), &output), 0) << output;
  EXPECT_EQ(Korval("ipm decode --force -- " + Quote(dashed) + " " + Quote(dir.File("out.ini")), &output), 0) << output;
  EXPECT_EQ(ReadFileBytes(dir.File("out.ini")), ExampleText());
  // A file name that is no UTF-8 is refused, not read as another name.
  EXPECT_EQ(Korval("ipm check " + Quote(dir.File("\xC0\xAF.ipm")), &output), 2);
  EXPECT_NE(output.find("not valid UTF-8: "), std::string::npos) << output;
  EXPECT_NE(output.find("\\xC0\\xAF.ipm"), std::string::npos) << output;
}

struct CodesCase {
  const char* arguments;
  int status;
  const char* output;  // the start of the output
};

const CodesCase kCodesCases[] = {
    {"IDB_ERR_BLOCKED", 0, "IDB_ERR_BLOCKED (0x7CA63): "},
    {"idb_err_blocked", 0, "IDB_ERR_BLOCKED (0x7CA63): "},
    {"0x7CA63", 0, "IDB_ERR_BLOCKED (0x7CA63): "},
    {"510563", 0, "IDB_ERR_BLOCKED (0x7CA63): "},
    {"0", 0, "success (0x0)"},
    {"0x12345", 1, "unknown result code (0x12345)"},
    {"IDB_ERR_NOTHING", 2, "korval codes: 'IDB_ERR_NOTHING' is no result code name and no number"},
    {"0x100000000", 2, "korval codes: '0x100000000' is no result code name"},
    {"-- -1", 2, "korval codes: '-1' is no result code name"},
    {"1 2", 2, "korval codes: one code at a time; unexpected '2' (see 'korval codes --help')"},
};

TEST(IpmToolTest, CodesLooksACodeUpByNameOrNumber) {
  for (const CodesCase& c : kCodesCases) {
    std::string output;
    EXPECT_EQ(Korval(std::string("codes ") + c.arguments, &output), c.status) << c.arguments << ": " << output;
    EXPECT_EQ(output.rfind(c.output, 0), 0u) << c.arguments << ": " << output;
    EXPECT_EQ(Lines(output).size(), 1u) << c.arguments << ": " << output;
  }
}

// Readers nobody here wrote: Python's configparser reads what `decode`
// writes, and a device file that Python writes passes `check`.
TEST(IpmToolTest, PythonConfigParserAgreesWithTheTool) {
  TempDir dir;
  ASSERT_EQ(Korval("ipm decode " + Quote(KORVAL_EXAMPLE_DEVICE_IPM) + " " + Quote(dir.File("example.ini"))), 0);
  std::string script = dir.File("roundtrip.py");
  ASSERT_TRUE(WriteFileBytes(script,
                             "import configparser, sys\n"
                             "src, out = sys.argv[1], sys.argv[2]\n"
                             "parser = configparser.ConfigParser(interpolation=None)\n"
                             "parser.optionxform = str\n"
                             "parser.read(src, encoding='utf-8')\n"
                             "print(len(parser.sections()), sum(len(parser[s]) for s in parser.sections()))\n"
                             "print(parser['DeviceSpec']['ResolutionList_Platen'])\n"
                             "copy = configparser.ConfigParser(interpolation=None)\n"
                             "for section in parser.sections():\n"
                             "    copy[section] = {key.lower(): value for key, value in parser[section].items()}\n"
                             "import io\n"
                             "text = io.StringIO()\n"
                             "copy.write(text)\n"
                             "open(out, 'wb').write(bytes(~b & 0xFF for b in text.getvalue().encode('utf-8')))\n"));
  std::string output;
  ASSERT_EQ(RunCommand("/usr/bin/python3 " + Quote(script) + " " + Quote(dir.File("example.ini")) + " " +
                           Quote(dir.File("python.ipm")),
                       &output),
            0);
  EXPECT_EQ(output, "4 60\nT_UINT_A_DPI:75,100,150,200,300,600,1200\n");
  // Python wrote "key = value" with lower-case keys; the loader reads it.
  EXPECT_EQ(Korval("ipm check " + Quote(dir.File("python.ipm")), &output), 0) << output;
  EXPECT_NE(output.find("60 of 60 keys stored"), std::string::npos) << output;
}

}  // namespace
}  // namespace korval::tool
