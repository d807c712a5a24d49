#include "platform/wide_path.h"

#include <new>

namespace korval::platform {

bool AppendUtf8(char32_t c, std::string* out) {
  if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return false;
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (c >> 18)));
    out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
  return true;
}

bool WidePathToUtf8(const wchar_t* name, std::string* path) {
  path->clear();
  if (name == nullptr || *name == L'\0') return false;
  try {
    std::string converted;
    for (const wchar_t* p = name; *p != L'\0'; ++p) {
      // wchar_t is signed on this platform; a negative value is no code point.
      if (*p < 0 || !AppendUtf8(static_cast<char32_t>(*p), &converted) || converted.size() > kMaxPathBytes) {
        return false;
      }
    }
    *path = std::move(converted);
    return true;
  } catch (const std::bad_alloc&) {
    // No memory for the path: the name cannot be used, like any bad name.
    return false;
  }
}

std::string FolderOf(const std::string& path) {
  std::size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

}  // namespace korval::platform
