// SPDX-License-Identifier: MIT
// A PDF page's drawing recorded once (a cairo recording surface), so that
// each band of it replays the recording instead of poppler parsing and
// interpreting the page again. The recording is held to a memory budget
// while poppler draws: a page whose recording outgrows it is dropped as
// soon as that is seen, and the caller draws that page band by band.
#ifndef KORVAL_DOCUMENTS_PDF_RECORDING_H_
#define KORVAL_DOCUMENTS_PDF_RECORDING_H_

#include <cairo.h>
#include <poppler.h>

#include <cstddef>

namespace korval::documents {

// Records `page` drawn through `to_window` (points to the window's
// pixels) into a window `width` x `height` pixels. Null when the recording
// took more than `budget` bytes (counted as the process's heap growth while
// poppler draws, and at least 1 KiB a drawing operation) or cairo failed.
// The caller destroys the recording.
cairo_surface_t* RecordPage(PopplerPage* page, const cairo_matrix_t& to_window, int width, int height,
                            std::size_t budget);

}  // namespace korval::documents

#endif  // KORVAL_DOCUMENTS_PDF_RECORDING_H_
