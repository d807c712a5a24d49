// SPDX-License-Identifier: MIT
#include "documents/pdf_recording.h"

#include <cairo-tee.h>
#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>

namespace korval::documents {

namespace {

// What a recorded operation takes at least (its path, source pattern and
// clip are copied), so the budget holds where the heap cannot be read.
constexpr std::size_t kOperationBytes = 1024;
// The heap is read every so many operations (reading it walks the
// allocator's arenas).
constexpr std::uint64_t kCheckEvery = 32;

std::size_t HeapInUse() {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 33))
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
#else
  return 0;
#endif
}

// The recordings in progress and what they may take.
struct Budget {
  cairo_surface_t* tee = nullptr;
  std::vector<cairo_surface_t*>* recordings = nullptr;  // empty once dropped
  std::size_t bytes = 0;
  std::size_t heap_before = 0;
  std::uint64_t operations = 0;

  bool Exceeded() const {
    const std::size_t heap = HeapInUse();
    const std::size_t grown = heap > heap_before ? heap - heap_before : 0;
    return std::max<std::size_t>(grown, operations * kOperationBytes) > bytes;
  }

  // Takes the recordings out of the tee and frees them; poppler goes on
  // drawing into the counter alone, which keeps nothing.
  void Drop() {
    for (cairo_surface_t* recording : *recordings) {
      cairo_tee_surface_remove(tee, recording);
      cairo_surface_destroy(recording);
    }
    recordings->clear();
  }
};

// Called by the counter after each top-level operation, once the tee has
// given the operation to the recordings; `data` is the counter's Budget
// slot, which points at the recording in progress.
void Counted(cairo_surface_t*, cairo_surface_t*, void* data) {
  Budget* budget = *static_cast<Budget**>(data);
  if (budget == nullptr || budget->recordings->empty() || ++budget->operations % kCheckEvery != 0) return;
  if (budget->Exceeded()) budget->Drop();
}

// What poppler draws into beside the recordings: cairo's observer surface,
// which calls back after each operation but also reads back a pixel of its
// target every time, so its target must be cheap to draw on and to read: a
// subsurface of the window's size beside a one-pixel image, which clips
// every operation away (the pixel read back is never touched).
struct Counter {
  int width = 0, height = 0;
  cairo_surface_t* pixel = nullptr;
  cairo_surface_t* clipped = nullptr;
  cairo_surface_t* observer = nullptr;
  Budget* budget = nullptr;  // the recording in progress, or null

  Counter(int w, int h) : width(w), height(h) {
    pixel = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
    clipped = cairo_surface_create_for_rectangle(pixel, 4, 0, width, height);
    observer = cairo_surface_create_observer(clipped, CAIRO_SURFACE_OBSERVER_NORMAL);
    for (auto add : {cairo_surface_observer_add_paint_callback, cairo_surface_observer_add_mask_callback,
                     cairo_surface_observer_add_fill_callback, cairo_surface_observer_add_stroke_callback,
                     cairo_surface_observer_add_glyphs_callback}) {
      add(observer, Counted, &budget);
    }
  }
  ~Counter() {
    cairo_surface_destroy(observer);
    cairo_surface_destroy(clipped);
    cairo_surface_destroy(pixel);
  }
};

// cairo (1.16) never frees an observer's callbacks, so counters are kept
// for the next page of the same window size rather than made for each
// page (a few sizes are in use at a time), and kept to the process's end.
constexpr std::size_t kIdleCounters = 64;
std::mutex g_counters_lock;
auto& g_idle_counters = *new std::vector<std::unique_ptr<Counter>>;

std::unique_ptr<Counter> TakeCounter(int width, int height) {
  {
    std::lock_guard<std::mutex> hold(g_counters_lock);
    for (auto at = g_idle_counters.begin(); at != g_idle_counters.end(); ++at) {
      if ((*at)->width == width && (*at)->height == height) {
        std::unique_ptr<Counter> counter = std::move(*at);
        g_idle_counters.erase(at);
        return counter;
      }
    }
  }
  return std::make_unique<Counter>(width, height);
}

void ReturnCounter(std::unique_ptr<Counter> counter) {
  counter->budget = nullptr;
  std::lock_guard<std::mutex> hold(g_counters_lock);
  if (g_idle_counters.size() >= kIdleCounters) g_idle_counters.erase(g_idle_counters.begin());
  g_idle_counters.push_back(std::move(counter));
}

}  // namespace

void PageRecording::Clear() {
  for (cairo_surface_t* band : bands_) cairo_surface_destroy(band);
  bands_.clear();
}

bool PageRecording::Record(PopplerPage* page, const cairo_matrix_t& to_window, int width, int height,
                           int band_lines, std::size_t budget_bytes) {
  Clear();
  // poppler draws into a tee: the bands' recordings, and a counter whose
  // callbacks watch the budget. The counter is the tee's first surface (the
  // one it takes its size from) so that the recordings can be taken out.
  // Only top-level operations are counted; a transparency group's
  // operations count as the group is drawn onto the page.
  std::unique_ptr<Counter> counter = TakeCounter(width, height);
  Budget budget;
  budget.tee = cairo_tee_surface_create(counter->observer);
  budget.recordings = &bands_;
  for (int top = 0; top < height; top += band_lines) {
    const cairo_rectangle_t extents = {0, static_cast<double>(top), static_cast<double>(width),
                                       static_cast<double>(std::min(band_lines, height - top))};
    bands_.push_back(cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, &extents));
    cairo_tee_surface_add(budget.tee, bands_.back());
  }
  budget.bytes = budget_bytes;
  budget.heap_before = HeapInUse();
  counter->budget = &budget;

  cairo_t* cr = cairo_create(budget.tee);
  const bool ready = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
  if (ready) {
    cairo_set_matrix(cr, &to_window);
    poppler_page_render(page, cr);
  }
  const bool ok = ready && cairo_status(cr) == CAIRO_STATUS_SUCCESS;
  cairo_destroy(cr);
  if (!bands_.empty() && (!ok || budget.Exceeded())) budget.Drop();
  cairo_surface_destroy(budget.tee);
  ReturnCounter(std::move(counter));
  return !bands_.empty();
}

}  // namespace korval::documents
