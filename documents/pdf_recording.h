// SPDX-License-Identifier: MIT
// A PDF page's drawing recorded once, so that each band of it replays a
// recording instead of poppler parsing and interpreting the page again.
// Each band has a recording of its own (cairo recording surfaces, fed
// together as poppler draws), which keeps only what touches the band: a
// band replays its operations alone, and replays them onto its image
// directly, several times faster than a band cut from a recording of the
// whole page. The recordings are held to a memory budget while poppler
// draws: a page that outgrows it is dropped as soon as that is seen, and
// the caller draws that page band by band.
#ifndef KORVAL_DOCUMENTS_PDF_RECORDING_H_
#define KORVAL_DOCUMENTS_PDF_RECORDING_H_

#include <cairo.h>
#include <poppler.h>

#include <cstddef>
#include <vector>

namespace korval::documents {

// The recordings of a page's bands, destroyed with it.
class PageRecording {
 public:
  PageRecording() = default;
  ~PageRecording() { Clear(); }
  PageRecording(const PageRecording&) = delete;
  PageRecording& operator=(const PageRecording&) = delete;

  // Records `page` drawn through `to_window` (points to the window's
  // pixels) for a window `width` x `height` pixels in bands of
  // `band_lines` lines (the last one shorter). False, with nothing kept,
  // when the recordings took more than `budget` bytes (counted as the
  // process's heap growth while poppler draws, and at least 1 KiB a
  // drawing operation) or cairo failed.
  bool Record(PopplerPage* page, const cairo_matrix_t& to_window, int width, int height, int band_lines,
              std::size_t budget);
  // The recording of band `index` (from 0), in the window's pixels: its
  // extents are the band's lines.
  cairo_surface_t* Band(int index) const { return bands_[static_cast<std::size_t>(index)]; }
  bool empty() const { return bands_.empty(); }

 private:
  void Clear();
  std::vector<cairo_surface_t*> bands_;
};

}  // namespace korval::documents

#endif  // KORVAL_DOCUMENTS_PDF_RECORDING_H_
