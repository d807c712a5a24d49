// SPDX-License-Identifier: MIT
#include "tools/korval/scan_options.h"

#include "sim/session.h"
#include "sim/sim_device.h"
#include "tools/korval/file_diagnosis.h"
#include "tools/korval/output_naming.h"
#include "tools/korval/scan_exit.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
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

// The --fault help, its names from the fault table.
const char* FaultHelp() {
  static const std::string help = [] {
    std::string pages, busy;
    for (const std::string& form : sim::FaultForms()) {
      if (form.find(':') != std::string::npos) {
        busy += (busy.empty() ? "" : ", ") + form;
      } else {
        pages += (pages.empty() ? "" : ", ") + form;
      }
    }
    return WrapHelp("faults the device has, comma separated: " + pages +
                    " (before page P, or @P:L after its first L lines), " + busy +
                    " (refuses the job for D: 5s, 1500ms, 2m, 3h, 1d)");
  }();
  return help.c_str();
}

const std::vector<CommandOption> kScanOptions = {
    {"pages", 0, "N", "pages to scan, 1..10000 (default 3)"},
    {"dpi", 0, "N", "resolution, checked against the device (default 100)"},
    {"resolution", 0, "N", "the same as --dpi, as scanimage names it"},
    {"mode", 'm', "M", "bw | gray | gray16 | color | color48 (default color);\nalso Lineart, Gray, Color as SANE front ends write\nthem, in any letter case"},
    {"size", 0, "S", "a4 | a5 | a6 | letter | legal | WxH in mm (default a4,\nor a SANE device's whole area); not larger than the\ndevice's platen"},
    {"left", 'l', "MM", "left edge of the scan area on the source in mm\n(default 0), as scanimage -l"},
    {"top", 't', "MM", "top edge of the scan area in mm (default 0), as\nscanimage -t"},
    {"width", 'x', "MM", "width of the scan area in mm (default: that of\n--size), as scanimage -x"},
    {"height", 'y', "MM", "height of the scan area in mm (default: that of\n--size), as scanimage -y"},
    {"area", 0, "L,T,W,H", "the scan area in mm at once: -l L -t T -x W -y H"},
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
    {"out", 0, "DIR", "output folder, made if missing (default scans); pages\nof an earlier scan there are replaced by those of\ntheir number, and the others named"},
    {"output-file", 'o', "FILE", "write the one page to FILE instead (--pages 1 is\nthe default then; a pdf FILE holds every page), or\nwith '-' to standard output (pnm, png, tiff, jpeg);\nthe format follows the name's extension"},
    {"batch", 0, "PATTERN", "one file a page named by PATTERN, %d standing for the\npage number (%03d with leading zeros), as scanimage\n--batch (default out%d.EXT); the format follows the\nname's extension", false, true},
    {"batch-start", 0, "N", "the number of the first page in --batch names\n(default 1)"},
    {"device", 'd', "FILE", "device specification (.ipm) instead of the example"},
    {"document", 0, "PATH",
     "scan a document instead of the test page: FILE (PNG,\nJPEG, TIFF, PDF, PNM), FILE:PAGE or a folder; the\n"
     "platen holds its first page, the feeder (adf, duplex)\nevery page in order until the stack is empty"},
    {"fault", 0, "LIST", FaultHelp()},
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

// Which of the options that say the same thing in two ways were given.
struct GivenOptions {
  bool format = false;
  bool quality = false;
  bool pages = false;
  bool dpi = false;
  bool corner = false;  // -l or -t
  bool area = false;
  bool batch = false;
  bool out = false;
};

// A length in millimetres, 0 or more, with "mm" after it or nothing.
bool ParseMillimetres(const char* text, double* mm) {
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  if (end == text || (*end != '\0' && std::strcmp(end, "mm") != 0) || !(value >= 0.0 && value <= 10000.0)) {
    return false;
  }
  *mm = value;
  return true;
}

// "L,T,W,H" in millimetres.
bool ParseArea(const char* text, ScanOptions* options) {
  double values[4] = {};
  std::string rest = text;
  for (int i = 0; i < 4; ++i) {
    const std::size_t comma = rest.find(',');
    if ((comma == std::string::npos) != (i == 3)) return false;
    if (!ParseMillimetres(rest.substr(0, comma).c_str(), &values[i])) return false;
    rest = comma == std::string::npos ? std::string() : rest.substr(comma + 1);
  }
  options->left_mm = values[0];
  options->top_mm = values[1];
  options->width_mm = values[2];
  options->height_mm = values[3];
  return true;
}

bool TakeOption(const CommandOption& entry, const char* v, ScanOptions* options, GivenOptions* given,
                std::string* error) {
  const std::string name = entry.name;
  if (name == "pages") {
    if (!ParseUnsigned(v, 1, 10000, &options->pages)) return Invalid(error, "--pages takes 1..10000");
    given->pages = true;
  } else if (name == "dpi" || name == "resolution") {
    if (given->dpi) return Invalid(error, "--dpi and --resolution are one option; give it once");
    if (!ParseUnsigned(v, 1, 100000, &options->dpi)) return Invalid(error, "--" + name + " takes a positive number");
    given->dpi = true;
  } else if (name == "mode") {
    if (ScanModeOfName(v, &options->mode)) return true;
    return Invalid(error, std::string("unknown mode '") + v +
                              "' (bw, gray, gray16, color, color48, or Lineart, Gray, Color; any letter case)");
  } else if (name == "size") {
    if (!ParseSize(v, &options->width_mm, &options->height_mm)) {
      return Invalid(error, "--size takes a4, a5, a6, letter, legal or WxH in millimetres");
    }
    options->size_given = true;
  } else if (name == "left" || name == "top" || name == "width" || name == "height") {
    if (given->area) return Invalid(error, "--area and -l, -t, -x, -y set the same area; give one way");
    double* target = name == "left"    ? &options->left_mm
                     : name == "top"   ? &options->top_mm
                     : name == "width" ? &options->width_mm
                                       : &options->height_mm;
    if (!ParseMillimetres(v, target)) {
      return Invalid(error, std::string("-") + entry.short_name + " takes millimetres, 0 or more");
    }
    if (name == "width") options->width_given = true;
    if (name == "height") options->height_given = true;
    if (name == "left" || name == "top") given->corner = true;
  } else if (name == "area") {
    if (given->corner || options->width_given || options->height_given) {
      return Invalid(error, "--area and -l, -t, -x, -y set the same area; give one way");
    }
    if (!ParseArea(v, options)) return Invalid(error, "--area takes LEFT,TOP,WIDTH,HEIGHT in millimetres");
    options->width_given = options->height_given = true;
    given->area = true;
  } else if (name == "output-file") {
    if (*v == '\0') return Invalid(error, "-o takes a file, or - for standard output");
    options->output_file = v;
  } else if (name == "batch") {
    options->batch_pattern = v != nullptr ? v : "";
    given->batch = true;
    if (v != nullptr) {
      const std::string why = CheckBatchPattern(v);
      if (!why.empty()) return Invalid(error, "--batch " + why);
    }
  } else if (name == "batch-start") {
    if (!ParseUnsigned(v, 0, 1000000000, &options->batch_start)) return Invalid(error, "--batch-start takes 0 or more");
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
    given->format = true;
  } else if (name == "jpeg-quality") {
    std::uint32_t quality = 0;
    if (!ParseUnsigned(v, 1, 100, &quality)) return Invalid(error, "--jpeg-quality takes 1..100");
    options->jpeg_quality = static_cast<int>(quality);
    given->quality = true;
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
    given->out = true;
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

// The rules between the ways of naming the output, and of giving the
// area, that need every option seen.
ParseOutcome CheckNaming(const GivenOptions& given, ScanOptions* options, CommandLine* line) {
  if (options->size_given && (options->width_given || options->height_given)) {
    return line->Refuse("--size and -x/-y (or --area) both set the area's size; give one");
  }
  const bool file = !options->output_file.empty();
  if (file && given.batch) return line->Refuse("-o names one file and --batch one file a page; give one");
  if ((file || given.batch) && given.out) {
    return line->Refuse(std::string(file ? "-o" : "--batch") + " and --out both say where pages go; give one");
  }
  if (!given.batch && options->batch_start != 1) return line->Refuse("--batch-start needs --batch");
  if (file && !given.pages) options->pages = 1;
  if (ToStandardOutput(*options) && options->core_tiff) {
    return line->Refuse("--core-tiff writes a file beside the pages; with -o - there is no folder");
  }
  return ParseOutcome::kRun;
}

// The format of a file named on the command line: its extension's where
// no --format is given (standard output: PNM, as scanimage writes), and
// one that holds every page of the scan.
ParseOutcome CheckFileFormat(const GivenOptions& given, ScanOptions* options, CommandLine* line) {
  const sim::ModeLayout layout = sim::LayoutOf(options->mode);
  const bool stdout_page = ToStandardOutput(*options);
  const std::string& named = !options->output_file.empty() ? options->output_file : options->batch_pattern;
  OutputFormat by_name = options->format;
  if (!stdout_page && !named.empty() && FormatOfName(named, &by_name)) {
    if (given.format && by_name != options->format) {
      return line->Refuse("'" + named + "' names another format than --format");
    }
    options->format = by_name;
  } else if (stdout_page && !given.format) {
    options->format = OutputFormat::kPnm;
  }
  std::string why = CheckOutputFormat(options->format, layout.bits_per_sample, layout.samples_per_pixel);
  if (!why.empty()) return line->Refuse(std::string("--mode ") + ModeName(options->mode) + ": " + why);
  const bool pdf = options->format == OutputFormat::kPdf;
  if (stdout_page && (pdf || options->format == OutputFormat::kBmp)) {
    return line->Refuse("-o - writes pnm, png, tiff or jpeg to standard output");
  }
  if (!options->output_file.empty() && !pdf && options->pages > 1) {
    return line->Refuse("-o FILE holds one page; --batch=PATTERN writes one file a page");
  }
  if (given.batch && pdf) return line->Refuse("--batch writes one file a page; a pdf holds them all: use -o FILE.pdf");
  if (given.batch && options->batch_pattern.empty()) {
    options->batch_pattern =
        std::string("out%d.") + OutputExtension(options->format, layout.bits_per_sample, layout.samples_per_pixel);
  }
  return ParseOutcome::kRun;
}

}  // namespace

bool ScanModeOfName(const std::string& name, ScanMode* mode) {
  std::string lower;
  for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower == "lineart") lower = "bw";
  return sim::ModeFromName(lower, mode);
}

bool ToStandardOutput(const ScanOptions& options) { return options.output_file == kStandardOutput; }

std::string PagePath(const ScanOptions& options, std::uint32_t page, const char* extension) {
  if (!options.output_file.empty()) return options.output_file;
  if (!options.batch_pattern.empty()) return BatchName(options.batch_pattern, options.batch_start + page - 1);
  char name[32];
  std::snprintf(name, sizeof name, "page-%03u.%s", page, extension);
  return options.out_dir + "/" + name;
}

std::string DocumentPath(const ScanOptions& options) {
  return !options.output_file.empty() ? options.output_file : options.out_dir + "/scan.pdf";
}

std::string OutputFolder(const ScanOptions& options) {
  if (!options.output_file.empty()) return FolderOf(options.output_file);
  if (!options.batch_pattern.empty()) return FolderOf(BatchName(options.batch_pattern, options.batch_start));
  return options.out_dir;
}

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
         "Written as scanimage would be: --resolution is --dpi; Color, Gray and Lineart\n"
         "are color, gray and bw (Gray at 16 bits is gray16); -l -t -x -y are the same\n"
         "millimetres; -o FILE and --batch=PATTERN (%d, --batch-start) name the files,\n"
         "their extension giving the format. Unlike scanimage, without -o or --batch\n"
         "the pages go to OUT/page-NNN.EXT, BMP by default (PNM with --transfer memory),\n"
         "three of them; -o - writes PNM unless --format says otherwise.\n"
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
  GivenOptions given;
  std::vector<std::string> positional;
  ParseOutcome outcome = line.Parse(
      argc, argv,
      [&](const CommandOption& entry, const char* value, std::string* reason) {
        return TakeOption(entry, value, options, &given, reason);
      },
      &positional);
  if (outcome == ParseOutcome::kRun && given.batch && options->batch_pattern.empty() && !positional.empty()) {
    // scanimage's --batch takes its pattern after '=' only, as here.
    outcome = line.Refuse("--batch takes its pattern as --batch=" + positional[0]);
  }
  if (outcome == ParseOutcome::kRun) outcome = CheckNaming(given, options, &line);
  const bool format_given = given.format;
  const bool quality_given = given.quality;
  if (outcome == ParseOutcome::kRun) {
    const sim::ModeLayout layout = sim::LayoutOf(options->mode);
    if (!positional.empty()) {
      outcome = line.Refuse("unexpected argument '" + positional[0] + "'");
    } else if (options->out_dir == "-") {
      // scanimage's '-' is standard output; pages of this tool go to a
      // folder, and a folder named '-' is seldom what is meant.
      outcome = line.Refuse("--out takes a folder, not standard output ('-'): -o - writes a page there; write ./- for "
                            "a folder of that name");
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
      if (outcome == ParseOutcome::kRun) outcome = CheckFileFormat(given, options, &line);
    }
  }
  if (outcome == ParseOutcome::kUsageError) *error = line.usage_error();
  if (!options->delivery_mode_given) options->delivery_mode = options->transfer == Transfer::kMemory ? 2 : 0;
  return outcome;
}

}  // namespace korval::tool
