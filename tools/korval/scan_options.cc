#include "tools/korval/scan_options.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace korval::tool {

namespace {

struct NamedSize {
  const char* name;
  double width_mm;
  double height_mm;
};
constexpr NamedSize kSizes[] = {{"a4", 210.0, 297.0}, {"a5", 148.0, 210.0}, {"a6", 105.0, 148.0},
                                {"letter", 215.9, 279.4}, {"legal", 215.9, 355.6}};

bool ParseUnsigned(const char* text, std::uint32_t low, std::uint32_t high, std::uint32_t* value) {
  if (text == nullptr || *text == '\0' || *text == '-') return false;
  char* end = nullptr;
  errno = 0;
  unsigned long parsed = std::strtoul(text, &end, 10);
  if (errno != 0 || *end != '\0' || parsed < low || parsed > high) return false;
  *value = static_cast<std::uint32_t>(parsed);
  return true;
}

// "a4", "letter", or "WIDTHxHEIGHT" in millimetres (e.g. 100x150).
bool ParseSize(const std::string& text, double* width_mm, double* height_mm) {
  for (const NamedSize& size : kSizes) {
    if (text == size.name) {
      *width_mm = size.width_mm;
      *height_mm = size.height_mm;
      return true;
    }
  }
  char* end = nullptr;
  double w = std::strtod(text.c_str(), &end);
  if (end == text.c_str() || (*end != 'x' && *end != 'X')) return false;
  const char* rest = end + 1;
  double h = std::strtod(rest, &end);
  if (end == rest || (*end != '\0' && std::strcmp(end, "mm") != 0)) return false;
  if (!(w >= 1.0 && w <= 2000.0 && h >= 1.0 && h <= 2000.0)) return false;
  *width_mm = w;
  *height_mm = h;
  return true;
}

bool Fail(std::string* error, std::string message) {
  *error = std::move(message);
  return false;
}

}  // namespace

const char* ScanUsage() {
  return "usage: korval scan [OPTIONS]\n"
         "\n"
         "Simulates a scanner session through the library: a scanning thread renders\n"
         "test pages into transfer images, a delivering thread takes them from the\n"
         "queue and writes them out.\n"
         "\n"
         "  --pages N            pages to scan (default 3)\n"
         "  --dpi N              resolution, checked against the device (default 100)\n"
         "  --mode M             bw | gray | gray16 | color | color48 (default color)\n"
         "  --size S             a4 | a5 | a6 | letter | legal | WxH in mm (default a4)\n"
         "  --orientation N      orientation code 0..7 (default 0)\n"
         "  --storage S          memory | segments (default memory)\n"
         "  --transfer T         file (BMP saved by the library) | dib (DIB handle,\n"
         "                       written out as BMP) | memory (rows read while scanning,\n"
         "                       written as PNM) (default file)\n"
         "  --delivery-mode N    0..255 (default 0 for file and dib, 2 for memory)\n"
         "  --batch-lines N      lines per write (default 64)\n"
         "  --out DIR            output folder (default scans)\n"
         "  --device FILE        device specification (.ipm) instead of the example\n"
         "  --core-tiff          also stream page 1 through a ring into a core image\n"
         "                       and save it as TIFF\n"
         "  --quiet              print only the summary\n"
         "\n"
         "Ctrl-C cancels: both threads stop, unfinished files are removed, and the\n"
         "tool exits with status 130.\n";
}

bool ParseScanOptions(int argc, char** argv, ScanOptions* options, bool* help, std::string* error) {
  *help = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&](const char** out) {
      if (i + 1 >= argc) {
        *error = arg + " needs a value";
        return false;
      }
      *out = argv[++i];
      return true;
    };
    const char* v = nullptr;
    if (arg == "--help" || arg == "-h") {
      *help = true;
      return true;
    } else if (arg == "--pages") {
      if (!value(&v) || !ParseUnsigned(v, 1, 10000, &options->pages)) return Fail(error, "--pages takes 1..10000");
    } else if (arg == "--dpi") {
      if (!value(&v) || !ParseUnsigned(v, 1, 100000, &options->dpi)) return Fail(error, "--dpi takes a positive number");
    } else if (arg == "--mode") {
      if (!value(&v)) return false;
      if (!sim::ModeFromName(v, &options->mode)) {
        return Fail(error, std::string("unknown mode '") + v + "' (bw, gray, gray16, color, color48)");
      }
    } else if (arg == "--size") {
      if (!value(&v) || !ParseSize(v, &options->width_mm, &options->height_mm)) {
        return Fail(error, "--size takes a4, a5, a6, letter, legal or WxH in millimetres");
      }
    } else if (arg == "--orientation") {
      if (!value(&v) || !ParseUnsigned(v, 0, 7, &options->orientation)) return Fail(error, "--orientation takes 0..7");
    } else if (arg == "--storage") {
      if (!value(&v)) return false;
      if (std::strcmp(v, "memory") == 0) {
        options->storage = Storage::kMemory;
      } else if (std::strcmp(v, "segments") == 0) {
        options->storage = Storage::kSegments;
      } else {
        return Fail(error, "--storage takes memory or segments");
      }
    } else if (arg == "--transfer") {
      if (!value(&v)) return false;
      if (std::strcmp(v, "file") == 0) {
        options->transfer = Transfer::kFile;
      } else if (std::strcmp(v, "dib") == 0) {
        options->transfer = Transfer::kDib;
      } else if (std::strcmp(v, "memory") == 0) {
        options->transfer = Transfer::kMemory;
      } else {
        return Fail(error, "--transfer takes file, dib or memory");
      }
    } else if (arg == "--delivery-mode") {
      std::uint32_t mode = 0;
      if (!value(&v) || !ParseUnsigned(v, 0, 255, &mode)) return Fail(error, "--delivery-mode takes 0..255");
      options->delivery_mode = mode;
      options->delivery_mode_given = true;
    } else if (arg == "--batch-lines") {
      if (!value(&v) || !ParseUnsigned(v, 1, 65536, &options->batch_lines)) return Fail(error, "--batch-lines takes 1..65536");
    } else if (arg == "--out") {
      if (!value(&v) || *v == '\0') return Fail(error, "--out takes a folder");
      options->out_dir = v;
    } else if (arg == "--device") {
      if (!value(&v) || *v == '\0') return Fail(error, "--device takes a file");
      options->device = v;
    } else if (arg == "--core-tiff") {
      options->core_tiff = true;
    } else if (arg == "--quiet") {
      options->quiet = true;
    } else {
      *error = "unknown option '" + arg + "'";
      return false;
    }
  }
  if (options->transfer == Transfer::kDib && options->storage == Storage::kSegments) {
    return Fail(error, "--transfer dib needs --storage memory: a DIB handle is one memory block");
  }
  if (!options->delivery_mode_given) options->delivery_mode = options->transfer == Transfer::kMemory ? 2 : 0;
  return true;
}

}  // namespace korval::tool
