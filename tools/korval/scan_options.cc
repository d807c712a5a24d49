// SPDX-License-Identifier: MIT
#include "tools/korval/scan_options.h"

#include "sim/session.h"
#include "sim/sim_device.h"
#include "tools/korval/scan_exit.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace korval::tool {

namespace {

struct NamedSize {
  const char* name;
  double width_mm;
  double height_mm;
};
constexpr NamedSize kSizes[] = {{"a4", 210.0, 297.0}, {"a5", 148.0, 210.0}, {"a6", 105.0, 148.0},
                                {"letter", 215.9, 279.4}, {"legal", 215.9, 355.6}};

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

}  // namespace

namespace {

const std::vector<CommandOption> kScanOptions = {
    {"pages", 0, "N", "pages to scan, 1..10000 (default 3)"},
    {"dpi", 0, "N", "resolution, checked against the device (default 100)"},
    {"mode", 'm', "M", "bw | gray | gray16 | color | color48 (default color)"},
    {"size", 0, "S", "a4 | a5 | a6 | letter | legal | WxH in mm (default a4);\nnot larger than the device's platen"},
    {"orientation", 0, "N", "orientation code 0..7 (default 0)"},
    {"source", 0, "S", "platen | adf | duplex | film, where the paper lies\n(default platen); duplex gives front and back of\neach sheet as two pages; each source has its own\nresolutions, modes and size (listed below)"},
    {"storage", 0, "S", "memory | segments (default memory)"},
    {"transfer", 0, "T", "file (saved by the library) | dib (DIB handle written\nout) | memory (rows read while scanning) (default file)"},
    {"format", 'f', "F", "bmp | pnm | tiff | png | jpeg | pdf: the pages' file format\n(default bmp for file and dib, pnm for memory; png\nfor gray16 and color48, which bmp cannot carry; pdf\nwrites one scan.pdf with every page)"},
    {"jpeg-quality", 0, "N", "JPEG quality 1..100 (default 90; with --format jpeg\nor pdf)"},
    {"delivery-mode", 0, "N",
     "0..255, how the library stores the pages (default 0\nfor file and dib, 2 for memory): 0 waits for\n"
     "delivered pages to free memory when it runs short,\n2 keeps red, green, blue order (and puts pages in\n"
     "segments with --storage segments), any other value\nfalls back to temporary segment files when memory\n"
     "runs short"},
    {"batch-lines", 0, "N", "lines per write, 1..65536 (default 64)"},
    {"out", 'o', "DIR", "output folder, made if missing (default scans); pages\nof an earlier scan there are replaced by those of\ntheir number, and the others named"},
    {"device", 'd', "FILE", "device specification (.ipm) instead of the example"},
    {"document", 0, "PATH",
     "scan a document instead of the test page: FILE (PNG,\nJPEG, TIFF, PDF, PNM), FILE:PAGE or a folder; the\n"
     "platen holds its first page, the feeder (adf, duplex)\nevery page in order until the stack is empty"},
    {"fault", 0, "LIST",
     "faults the device has, comma separated: jam@P,\ndouble-feed@P, cover-open@P, device-gone@P,\n"
     "cancel@P (before page P, or @P:L after its first L\nlines), busy:D (refuses the job for D: 5s, 1500ms,\n2m)"},
    {"pacing", 0, "SPEC", "scan as slowly as a real scanner: 30ppm (grey A4\npages per minute at 300 dpi; colour takes 1.5 times\nas long), 30ppm@600,warmup=2s (default: as fast as\npossible)"},
    {"feeder-sheets", 0, "N", "sheets in the feeder, 0..10000 (default: as many as\n--pages); the scan ends when it runs empty"},
    {"sane-device", 0, "NAME", "scan from this SANE device (as scanimage -L lists it)\ninstead of the simulated one"},
    {"sane-options", 0, "LIST", "set the SANE device's options first:\nNAME=VALUE[,NAME=VALUE...]"},
    {"core-tiff", 0, nullptr, "also stream page 1 through a ring into a core image\nand save it as TIFF"},
    {"quiet", 'q', nullptr, "print only the summary"},
};

bool Invalid(std::string* error, std::string message) {
  *error = std::move(message);
  return false;
}

// A fault the job never reaches is a mistake in the schedule, not a
// fault: empty when every fault falls within the job.
std::string LateFault(const ScanOptions& options) {
  for (const sim::Fault& fault : options.faults) {
    if (fault.page > options.pages) {
      return "--fault " + sim::FaultText(fault) + ": the job has only " + std::to_string(options.pages) + " page(s)";
    }
  }
  return std::string();
}

CommandLine ScanCommandLine() { return CommandLine("korval scan", kScanOptions); }

bool TakeOption(const CommandOption& entry, const char* v, ScanOptions* options, bool* format_given,
                bool* quality_given, std::string* error) {
  const std::string name = entry.name;
  if (name == "pages") {
    if (!ParseUnsigned(v, 1, 10000, &options->pages)) return Invalid(error, "--pages takes 1..10000");
  } else if (name == "dpi") {
    if (!ParseUnsigned(v, 1, 100000, &options->dpi)) return Invalid(error, "--dpi takes a positive number");
  } else if (name == "mode") {
    if (sim::ModeFromName(v, &options->mode)) return true;
    return Invalid(error, std::string("unknown mode '") + v + "' (bw, gray, gray16, color, color48)");
  } else if (name == "size") {
    if (!ParseSize(v, &options->width_mm, &options->height_mm)) {
      return Invalid(error, "--size takes a4, a5, a6, letter, legal or WxH in millimetres");
    }
  } else if (name == "source") {
    if (!sim::SourceFromName(v, &options->source)) {
      return Invalid(error, std::string("unknown source '") + v + "' (platen, adf, duplex, film)");
    }
  } else if (name == "orientation") {
    if (!ParseUnsigned(v, 0, 7, &options->orientation)) return Invalid(error, "--orientation takes 0..7");
  } else if (name == "storage") {
    if (std::strcmp(v, "memory") == 0) {
      options->storage = Storage::kMemory;
    } else if (std::strcmp(v, "segments") == 0) {
      options->storage = Storage::kSegments;
    } else {
      return Invalid(error, "--storage takes memory or segments");
    }
  } else if (name == "transfer") {
    if (std::strcmp(v, "file") == 0) {
      options->transfer = Transfer::kFile;
    } else if (std::strcmp(v, "dib") == 0) {
      options->transfer = Transfer::kDib;
    } else if (std::strcmp(v, "memory") == 0) {
      options->transfer = Transfer::kMemory;
    } else {
      return Invalid(error, "--transfer takes file, dib or memory");
    }
  } else if (name == "format") {
    if (!ParseOutputFormat(v, &options->format)) {
      return Invalid(error, std::string("unknown format '") + v + "' (" + OutputFormatNames() + ")");
    }
    *format_given = true;
  } else if (name == "jpeg-quality") {
    std::uint32_t quality = 0;
    if (!ParseUnsigned(v, 1, 100, &quality)) return Invalid(error, "--jpeg-quality takes 1..100");
    options->jpeg_quality = static_cast<int>(quality);
    *quality_given = true;
  } else if (name == "delivery-mode") {
    std::uint32_t mode = 0;
    if (!ParseUnsigned(v, 0, 255, &mode)) return Invalid(error, "--delivery-mode takes 0..255");
    options->delivery_mode = mode;
    options->delivery_mode_given = true;
  } else if (name == "batch-lines") {
    if (!ParseUnsigned(v, 1, 65536, &options->batch_lines)) return Invalid(error, "--batch-lines takes 1..65536");
  } else if (name == "out") {
    if (*v == '\0') return Invalid(error, "--out takes a folder");
    options->out_dir = v;
  } else if (name == "device") {
    if (*v == '\0') return Invalid(error, "--device takes a file");
    options->device = v;
  } else if (name == "document") {
    if (*v == '\0') return Invalid(error, "--document takes a file or a folder");
    options->document = v;
  } else if (name == "fault") {
    if (!sim::ParseFaultList(v, &options->faults, error)) return Invalid(error, "--fault: " + *error);
  } else if (name == "pacing") {
    if (!sim::ParsePacing(v, &options->pacing, error)) return Invalid(error, "--pacing: " + *error);
  } else if (name == "feeder-sheets") {
    std::uint32_t sheets = 0;
    if (!ParseUnsigned(v, 0, 10000, &sheets)) return Invalid(error, "--feeder-sheets takes 0..10000");
    options->feeder_sheets = sheets;
  } else if (name == "sane-device") {
    if (*v == '\0') return Invalid(error, "--sane-device takes a device name");
    options->sane_device = v;
  } else if (name == "sane-options") {
    options->sane_options = v;
  } else if (name == "core-tiff") {
    options->core_tiff = true;
  } else if (name == "quiet") {
    options->quiet = true;
  }
  return true;
}

}  // namespace

std::string ScanUsage() {
  return "usage: korval scan [OPTIONS]\n"
         "\n"
         "Simulates a scanner session through the library: a scanning thread renders\n"
         "test pages into transfer images, a delivering thread takes them from the\n"
         "queue and writes them out as OUT/page-NNN.EXT.\n"
         "\n"
         "Options (each at most once; --name=value works as well):\n" +
         ScanCommandLine().OptionHelp() +
         "\n"
         "The scanner runs at most " + std::to_string(sim::kDefaultPagesAhead) +
         " pages ahead of the pages written, so memory does not grow\n"
         "with the page count. From the feeder, the scan ends early when the feeder\n"
         "runs out of sheets.\n"
         "\n"
         "Ctrl-C, SIGTERM and SIGHUP cancel: both threads stop, unfinished files are\n"
         "removed, and the tool exits with status 130. Exit status 0 when every page\n"
         "was delivered (or the feeder ran empty), 1 for a failure, 2 for a usage\n"
         "error, 130 for cancel pressed on the device, and for the device's faults:\n" +
         ExitStatusHelp() +
         "Pages delivered before a fault stay; the page in progress is removed.\n";
}

ParseOutcome ParseScanOptions(int argc, char** argv, ScanOptions* options, std::string* error) {
  CommandLine line = ScanCommandLine();
  bool format_given = false;
  bool quality_given = false;
  std::vector<std::string> positional;
  ParseOutcome outcome = line.Parse(
      argc, argv,
      [&](const CommandOption& entry, const char* value, std::string* reason) {
        return TakeOption(entry, value, options, &format_given, &quality_given, reason);
      },
      &positional);
  if (outcome == ParseOutcome::kRun) {
    const sim::ModeLayout layout = sim::LayoutOf(options->mode);
    if (!positional.empty()) {
      outcome = line.Refuse("unexpected argument '" + positional[0] + "'");
    } else if (options->out_dir == "-") {
      // scanimage's '-' is standard output; pages of this tool go to a
      // folder, and a folder named '-' is seldom what is meant.
      outcome = line.Refuse("--out takes a folder, not standard output ('-'); write ./- for a folder of that name");
    } else if (options->transfer == Transfer::kDib && options->storage == Storage::kSegments) {
      outcome = line.Refuse("--transfer dib needs --storage memory: a DIB handle is one memory block");
    } else if (quality_given && options->format != OutputFormat::kJpeg && options->format != OutputFormat::kPdf) {
      outcome = line.Refuse("--jpeg-quality applies to --format jpeg and pdf only");
    } else if (options->feeder_sheets && !sim::FromFeeder(options->source)) {
      outcome = line.Refuse("--feeder-sheets needs --source adf or duplex");
    } else if (std::string late = LateFault(*options); !late.empty()) {
      outcome = line.Refuse(late);
    } else if (!options->sane_device.empty() && !options->device.empty()) {
      outcome = line.Refuse("--device and --sane-device name two devices; give one");
    } else if (!options->sane_device.empty() && !options->document.empty()) {
      outcome = line.Refuse("--document is paper for the simulated scanner; a SANE device scans its own");
    } else if (!options->sane_device.empty() && options->core_tiff) {
      outcome = line.Refuse("--core-tiff renders the simulated page; it cannot follow a SANE device");
    } else if (!options->sane_options.empty() && options->sane_device.empty()) {
      outcome = line.Refuse("--sane-options needs --sane-device");
    } else {
      if (!format_given) {
        options->format = options->transfer == Transfer::kMemory ? OutputFormat::kPnm
                          : layout.bits_per_sample == 16        ? OutputFormat::kPng
                                                                : OutputFormat::kBmp;
      }
      std::string why = CheckOutputFormat(options->format, layout.bits_per_sample, layout.samples_per_pixel);
      if (!why.empty()) outcome = line.Refuse(std::string("--mode ") + ModeName(options->mode) + ": " + why);
    }
  }
  if (outcome == ParseOutcome::kUsageError) *error = line.usage_error();
  if (!options->delivery_mode_given) options->delivery_mode = options->transfer == Transfer::kMemory ? 2 : 0;
  return outcome;
}

}  // namespace korval::tool
