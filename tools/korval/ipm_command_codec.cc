// SPDX-License-Identifier: MIT
// `korval ipm decode` and `korval ipm encode`, and the tool's file access.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <vector>

#include "ipm/ipm_codec.h"
#include "platform/ini_reader.h"
#include "tools/korval/ipm_command.h"

namespace korval::tool::ipm {

namespace {

// Limits the tries for a free temporary name in WriteFileReplacing. Only a name that is already
// taken leads to another try; other errors end the write at once.
constexpr int kCreateAttempts = 16;

// Both directions are the same complement; `to_text` only decides which
// side must look like text.
int RunCodec(int argc, char** argv, bool to_text) {
  const char* name = to_text ? "decode" : "encode";
  const char* description =
      to_text ? "Writes the INI text of the stored IPM file IN to OUT. Refuses when OUT\n"
                "exists (it may hold your edits) and when IN does not decode to text (for\n"
                "instance because it is INI text already); --force writes it all the same,\n"
                "replacing OUT only by a complete file.\n"
              : "Writes the stored IPM form of the INI text IN (UTF-8, or UTF-16 with a\n"
                "byte-order mark) to OUT. Refuses when OUT exists and when IN is not text\n"
                "(for instance because it is encoded already); --force writes it all the\n"
                "same, replacing OUT only by a complete file. Then run 'korval ipm check\n"
                "OUT'.\n";
  bool force = false;
  std::vector<std::string> files;
  // A negative status means that the arguments were accepted, and only then are IN and OUT read
  // from `files`.
  int status = ParseSubcommand(
      argc, argv, name, to_text ? "korval ipm decode [--force] IN OUT" : "korval ipm encode [--force] IN OUT",
      description, {{"force", 0, nullptr, "replace an existing OUT, and write even when IN does\nnot look like the expected side"}}, 2,
      [&](const CommandOption&, const char*, std::string*) {
        force = true;
        return true;
      },
      &files);
  if (status >= 0) return status;
  const std::string& in = files[0];
  const std::string& out = files[1];
  std::string bytes;
  std::string error;
  // IN is read whole and closed before OUT is touched, so with --force both may name the same
  // file.
  if (!ReadWholeFile(in, &bytes, &error)) {
    std::fprintf(stderr, "korval ipm %s: %s\n", name, error.c_str());
    return 1;
  }
  std::string converted = Complemented(bytes);
  // The side that must be text is the result when decoding and the input when encoding. Encoding a
  // stored file again, or decoding INI text, is therefore stopped before anything is written.
  const std::string& text = to_text ? converted : bytes;
  if (!force && !LooksLikeText(text)) {
    std::fprintf(stderr,
                 to_text ? "korval ipm decode: %s does not decode to text; is it a stored IPM file? (--force writes it anyway)\n"
                         : "korval ipm encode: %s is not INI text; is it encoded already? (--force writes it anyway)\n",
                 in.c_str());
    return 1;
  }
  struct stat existing {};
  // lstat looks at the name itself and does not follow a link, so a link whose target is gone
  // still counts as an existing OUT.
  if (!force && lstat(out.c_str(), &existing) == 0) {
    std::fprintf(stderr, "korval ipm %s: %s exists; --force replaces it\n", name, out.c_str());
    return 1;
  }
  if (!WriteFileReplacing(out, converted, &error)) {
    std::fprintf(stderr, "korval ipm %s: %s\n", name, error.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int RunDecode(int argc, char** argv) { return RunCodec(argc, argv, true); }
int RunEncode(int argc, char** argv) { return RunCodec(argc, argv, false); }

// The bytes are taken by value, so the caller's string stays as it is unless it is moved in, as
// ParseStoredFile does.
std::string Complemented(std::string bytes) {
  korval::ipm::ComplementBytes(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size());
  return bytes;
}

bool ReadWholeFile(const std::string& path, std::string* bytes, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  std::ostringstream contents;
  contents << in.rdbuf();
  // For an empty file the << above sets the fail bit of `contents` and not of `in`. Only `in` is
  // tested, so an empty file is read as empty bytes and is no error.
  if (in.bad()) {
    *error = "cannot read " + path;
    return false;
  }
  *bytes = contents.str();
  return true;
}

bool WriteFileReplacing(const std::string& path, const std::string& bytes, std::string* error) {
  std::size_t cut = path.find_last_of('/');
  std::size_t name_start = cut == std::string::npos ? 0 : cut + 1;
  // Stops a path that ends in '/' and also the empty path, where both sides are 0.
  if (name_start == path.size()) {
    *error = "not a file name: " + path;
    return false;
  }
  // The temporary file lies in the folder of `path`, because rename cannot move a file to another
  // file system. For "dir/out.ipm" the cut is at 3 and the prefix becomes "dir/.out.ipm.",
  // followed by 16 hex digits and ".tmp".
  std::string prefix = path.substr(0, name_start) + "." + path.substr(name_start) + ".";
  std::random_device random;
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, "%08x%08x.tmp", random(), random());
    std::string temporary = prefix + suffix;
    // "x": created exclusively, never an existing file or link.
    std::FILE* file = std::fopen(temporary.c_str(), "wbx");
    if (file == nullptr) {
      if (errno == EEXIST) continue;
      *error = "cannot write " + path + ": " + std::strerror(errno);
      return false;
    }
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // errno is kept after each step, since the next call may change it. A failed fclose counts as
    // a failed write: buffered bytes may reach the disk only there.
    int write_error = errno;
    bool closed = std::fclose(file) == 0;
    if (!closed) write_error = errno;
    // The rename runs only after a complete write and close. Until then an existing file at `path`
    // keeps its old content, and on any failure only the temporary file is removed.
    if (!written || !closed || std::rename(temporary.c_str(), path.c_str()) != 0) {
      // With the write and the close both good, it was the rename that failed. Its errno is taken
      // before remove can replace it.
      if (written && closed) write_error = errno;
      std::remove(temporary.c_str());
      *error = "cannot write " + path + ": " + std::strerror(write_error);
      return false;
    }
    return true;
  }
  *error = "cannot write " + path + ": no unused temporary name beside it";
  return false;
}

}  // namespace korval::tool::ipm
