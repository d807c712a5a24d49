// SPDX-License-Identifier: MIT
// Loading a device specification into g_ParamDB through the public
// interface, and showing what a slot holds.
#include <cstdio>
#include <vector>

#include <korval/param_db.h>
#include <korval/result_codes.h>

#include "ipm/ipm_key_table.h"
#include "platform/wide_path.h"
#include "util/wide_text.h"
#include "tools/korval/command.h"
#include "tools/korval/ipm_command.h"

namespace korval::tool::ipm {

using util::Narrow;
using util::Widen;

namespace {


// Reads a list slot whole, asking again with the needed count when the
// first buffer is too short.
template <typename T>
KULONG ReadList(unsigned short id, std::vector<T>* values) {
  // Most of the work is one call with room for 256 elements. A list of 300 makes it return
  // PDB_ERR_CURRENT_BUFFER_SMALL with the count at 300, and the second call then has room for
  // exactly that many.
  values->assign(256, T{});
  int count = 0;
  KULONG result = g_ParamDB.GetParam(id, values->data(), static_cast<int>(values->size()), &count);
  if (result == PDB_ERR_CURRENT_BUFFER_SMALL && count > 0) {
    values->assign(static_cast<std::size_t>(count), T{});
    result = g_ParamDB.GetParam(id, values->data(), count, &count);
  }
  // The vector is cut to the elements really read. After a failure it is empty, so no filler zeros
  // can be taken for values.
  values->resize(result == 0 && count > 0 ? static_cast<std::size_t>(count) : 0);
  return result;
}

std::string Number(unsigned int value) { return std::to_string(value); }

std::string Number(float value) {
  char text[32];
  // %g keeps six significant digits, so the text can be rounder than the stored value: 0.1 shows
  // as 0.1, but 1234567 as 1.23457e+06.
  std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
  return text;
}

template <typename T>
std::string JoinList(const std::vector<T>& values) {
  std::string text;
  for (const T& value : values) {
    // A non-empty `text` stands for "not the first element". This works because neither form of
    // Number returns an empty text.
    if (!text.empty()) text += ", ";
    text += Number(value);
  }
  return text;
}

// A stored string without the terminating zero that the loader counts.
template <typename T>
std::basic_string<T> WithoutTerminator(const std::vector<T>& values) {
  // Stops at the first zero, or at the end of the vector when there is none, so it never reads
  // past the values.
  std::size_t length = 0;
  while (length < values.size() && values[length] != T{}) ++length;
  return std::basic_string<T>(values.data(), length);
}

SlotView Unreadable(PDB_TYPE type, KULONG result) {
  return {DescribeType(type, -1), "(unreadable: " + DescribeResult(result) + ")"};
}

}  // namespace

KULONG LoadIntoParamDB(const std::string& file, bool fresh, std::string* step) {
  // Without `fresh` the slots keep their content. This is how a second file is loaded over a first
  // one.
  KULONG result = fresh ? g_ParamDB.Initialize() : 0;
  if (result != 0) {
    *step = "ParamDB::Initialize";
    return result;
  }
  // Parameter 55 holds a path in the file's folder; the trailing '/' makes
  // the folder itself that path.
  std::size_t cut = file.find_last_of('/');
  // The slash stays with the folder and the rest is the name: "/data/x.ipm" gives "/data/" and
  // "x.ipm", and a plain "x.ipm" gives "./" and "x.ipm". The anchor is set anew at each call, so
  // two files loaded one over the other may come from different folders.
  std::wstring anchor = Widen(cut == std::string::npos ? std::string("./") : file.substr(0, cut + 1));
  std::wstring name = Widen(cut == std::string::npos ? file : file.substr(cut + 1));
  // The length passed includes the terminating zero, hence the + 1.
  result = g_ParamDB.SetParam(korval::ipm::kIpmAnchorParameter, anchor.c_str(), static_cast<int>(anchor.size() + 1));
  if (result != 0) {
    *step = "setting parameter 55 to the file's folder";
    return result;
  }
  // From here on a failure belongs to the file. Load reads the empty `step` as that sign, so it
  // must be cleared before the return.
  step->clear();
  return g_ParamDB.SetParametersFromIPM(name.c_str());
}

bool ParseStoredFile(const std::string& file, platform::IniText* text, std::string* error, std::wstring* decoded) {
  std::string bytes;
  if (!ReadWholeFile(file, &bytes, error)) return false;
  std::string plain = Complemented(std::move(bytes));
  const auto* data = reinterpret_cast<const unsigned char*>(plain.data());
  // `decoded` may be null when the caller has no use for the whole text. Otherwise it comes from
  // the same bytes as `text`, so both describe the same content.
  if (!text->Parse(data, plain.size()) || (decoded != nullptr && !platform::DecodeTextBytes(data, plain.size(), decoded))) {
    *error = "out of memory while reading " + file;
    return false;
  }
  return true;
}

std::string DescribeType(PDB_TYPE type, int count) {
  const char* element = "?";
  // The low byte names the element type and the bits tested further down say what is built from
  // it. An element that is not listed stays "?", and the hex code at the end still tells it.
  switch (type & 0xFF) {
    case PDB_UINT:
      element = "uint";
      break;
    case PDB_FLOAT:
      element = "float";
      break;
    case PDB_WCHAR:
      element = "wchar_t";
      break;
    case PDB_CHAR:
      element = "char";
      break;
    case PDB_INT:
      element = "int";
      break;
    default:
      break;
  }
  std::string text = element;
  // A negative count means that the number of elements is not known or not wanted, and gives "[]".
  // With 4 elements a uint list shows as "uint[4]".
  if ((type & PDB_ARRAY) != 0) text += count >= 0 ? "[" + std::to_string(count) + "]" : "[]";
  if ((type & PDB_RANGE) != 0) text += " range";
  if ((type & PDB_ENUMERATION) != 0) text += " enumeration";
  char code[16];
  std::snprintf(code, sizeof code, " (0x%X)", static_cast<unsigned>(type));
  return text + code;
}

SlotView ViewSlot(unsigned short id) {
  PDB_TYPE type = g_ParamDB.GetType(id);
  KULONG result = 0;
  // Each case matches the whole type with its flags. A type that has no case here, such as a
  // range, ends in the default with its description and an empty value. A case that breaks out has
  // a failed GetParam behind it and ends in Unreadable.
  switch (static_cast<int>(type)) {
    case PDB_UINT: {
      unsigned int value = 0;
      result = g_ParamDB.GetParam(id, &value);
      if (result == 0) return {DescribeType(type, -1), Number(value)};
      break;
    }
    case PDB_FLOAT: {
      float value = 0;
      result = g_ParamDB.GetParam(id, &value);
      if (result == 0) return {DescribeType(type, -1), Number(value)};
      break;
    }
    case PDB_UINT | PDB_ARRAY: {
      std::vector<unsigned int> values;
      result = ReadList(id, &values);
      if (result == 0) return {DescribeType(type, static_cast<int>(values.size())), JoinList(values)};
      break;
    }
    case PDB_FLOAT | PDB_ARRAY: {
      std::vector<float> values;
      result = ReadList(id, &values);
      if (result == 0) return {DescribeType(type, static_cast<int>(values.size())), JoinList(values)};
      break;
    }
    case PDB_WCHAR | PDB_ARRAY: {
      std::vector<wchar_t> values;
      result = ReadList(id, &values);
      // The count in the type includes the terminating zero while the quoted text leaves it out:
      // "abc" stored with its zero shows as wchar_t[4].
      if (result == 0) return {DescribeType(type, static_cast<int>(values.size())), Quoted(WithoutTerminator(values))};
      break;
    }
    case PDB_CHAR | PDB_ARRAY: {
      std::vector<char> values;
      result = ReadList(id, &values);
      if (result == 0) {
        return {DescribeType(type, static_cast<int>(values.size())), Quoted(Widen(WithoutTerminator(values)))};
      }
      break;
    }
    default:
      return {DescribeType(type, -1), ""};
  }
  return Unreadable(type, result);
}

std::string Quoted(const std::wstring& text) {
  std::string out = "\"";
  for (wchar_t c : text) {
    auto code = static_cast<char32_t>(c);
    // Quotes and backslashes get a backslash in front, so the end of the text and the escapes
    // below stay clear: a"b is shown as a\"b.
    if (c == L'"' || c == L'\\') {
      // AppendUtf8 is the last part of the next condition, so it is not called for control
      // characters, 0x7F or 0x80 to 0x9F. Those end in the hex form: a tab is shown as \x09.
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c != 0x7F && !(code >= 0x80 && code < 0xA0) && platform::AppendUtf8(code, &out)) {
      // printable; appended
    } else {
      // Control characters (and what is no character) never reach the
      // terminal as they are.
      char escape[16];
      std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned>(code));
      out += escape;
    }
  }
  return out + "\"";
}

}  // namespace korval::tool::ipm
