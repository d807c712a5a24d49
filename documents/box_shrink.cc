// SPDX-License-Identifier: MIT
#include "documents/box_shrink.h"

#include <cstdint>
#include <type_traits>
#include <vector>

namespace korval::documents {

namespace {

// How many bits `count` (a power of two) shifts by; -1 for any other.
int PowerOfTwo(long count) {
  int shift = 0;
  while (count > 1 && count % 2 == 0) {
    count /= 2;
    ++shift;
  }
  return count == 1 ? shift : -1;
}

// The reduction an image's lines are computed with.
struct Boxes {
  VipsImage* in = nullptr;  // one reference, dropped when the image closes
  int box_x = 1, box_y = 1, shift = 0;
  bool to_float = false;
};

// Each thread's region of the input and the sums of one line of boxes.
struct Sequence {
  VipsRegion* region = nullptr;
  std::vector<std::uint32_t> sums;
};

void CloseBoxes(VipsImage*, gpointer data) {
  auto* boxes = static_cast<Boxes*>(data);
  g_object_unref(boxes->in);
  delete boxes;
}

void* StartSequence(VipsImage*, void* a, void*) {
  auto* sequence = new Sequence;
  sequence->region = vips_region_new(static_cast<Boxes*>(a)->in);
  return sequence;
}

int StopSequence(void* seq, void*, void*) {
  auto* sequence = static_cast<Sequence*>(seq);
  if (sequence->region != nullptr) g_object_unref(sequence->region);
  delete sequence;
  return 0;
}

// The average of a box of 2^shift samples that add up to `sum`.
template <typename Out>
Out Average(std::uint32_t sum, int shift) {
  if constexpr (std::is_same_v<Out, float>) {
    return static_cast<float>(sum) / static_cast<float>(1u << shift);  // exact: a power of two
  } else {
    return static_cast<Out>((sum + ((1u << shift) >> 1)) >> shift);
  }
}

// One line of output samples: the box_y input lines summed sample by
// sample, then box_x sums of each band added and averaged.
template <typename Sample, typename Out>
void AverageLine(const Boxes& boxes, VipsRegion* in, int in_left, int in_top, int samples, int bands,
                 std::uint32_t* sums, Out* out) {
  const int in_samples = samples * boxes.box_x;
  for (int i = 0; i < in_samples; ++i) sums[i] = 0;
  for (int dy = 0; dy < boxes.box_y; ++dy) {
    const auto* row = reinterpret_cast<const Sample*>(VIPS_REGION_ADDR(in, in_left, in_top + dy));
    for (int i = 0; i < in_samples; ++i) sums[i] += row[i];
  }
  const int step = boxes.box_x * bands;
  for (int s = 0, first = 0; s < samples; s += bands, first += step) {
    for (int band = 0; band < bands; ++band) {
      std::uint32_t sum = 0;
      for (int at = first + band; at < first + step; at += bands) sum += sums[at];
      out[s + band] = Average<Out>(sum, boxes.shift);
    }
  }
}

int Generate(VipsRegion* region, void* seq, void* a, void*, gboolean*) {
  auto* sequence = static_cast<Sequence*>(seq);
  const auto& boxes = *static_cast<const Boxes*>(a);
  const VipsRect& rect = region->valid;
  VipsRect wanted{rect.left * boxes.box_x, rect.top * boxes.box_y, rect.width * boxes.box_x,
                  rect.height * boxes.box_y};
  if (vips_region_prepare(sequence->region, &wanted) != 0) return -1;
  const int bands = boxes.in->Bands;
  const int samples = rect.width * bands;
  sequence->sums.resize(static_cast<std::size_t>(samples) * boxes.box_x);
  const bool wide = boxes.in->BandFmt == VIPS_FORMAT_USHORT;
  for (int y = 0; y < rect.height; ++y) {
    const int in_top = wanted.top + y * boxes.box_y;
    VipsPel* out = VIPS_REGION_ADDR(region, rect.left, rect.top + y);
    std::uint32_t* sums = sequence->sums.data();
    if (boxes.to_float && wide) {
      AverageLine<std::uint16_t>(boxes, sequence->region, wanted.left, in_top, samples, bands, sums,
                                 reinterpret_cast<float*>(out));
    } else if (boxes.to_float) {
      AverageLine<std::uint8_t>(boxes, sequence->region, wanted.left, in_top, samples, bands, sums,
                                reinterpret_cast<float*>(out));
    } else if (wide) {
      AverageLine<std::uint16_t>(boxes, sequence->region, wanted.left, in_top, samples, bands, sums,
                                 reinterpret_cast<std::uint16_t*>(out));
    } else {
      AverageLine<std::uint8_t>(boxes, sequence->region, wanted.left, in_top, samples, bands, sums,
                                reinterpret_cast<std::uint8_t*>(out));
    }
  }
  return 0;
}

}  // namespace

bool ShrinksExactly(int box_x, int box_y) {
  // Up to 256 samples a box: a 16-bit sum stays far inside 32 bits.
  const int shift = PowerOfTwo(static_cast<long>(box_x) * box_y);
  return shift >= 0 && shift <= 8;
}

VipsImage* BoxShrink(VipsImage* in, int box_x, int box_y, int width, int height, bool to_float) {
  if ((in->BandFmt != VIPS_FORMAT_UCHAR && in->BandFmt != VIPS_FORMAT_USHORT) || !ShrinksExactly(box_x, box_y) ||
      width < 1 || height < 1 || static_cast<long>(width) * box_x > in->Xsize ||
      static_cast<long>(height) * box_y > in->Ysize) {
    vips_error("korval", "%s", "the page cannot be reduced by whole boxes");
    return nullptr;
  }
  auto* boxes = new Boxes;
  boxes->in = in;
  g_object_ref(in);
  boxes->box_x = box_x;
  boxes->box_y = box_y;
  boxes->shift = PowerOfTwo(static_cast<long>(box_x) * box_y);
  boxes->to_float = to_float;
  VipsImage* out = vips_image_new();
  g_signal_connect(out, "close", G_CALLBACK(CloseBoxes), boxes);
  // The pipeline takes `in`'s fields; the size and resolution are then
  // the reduction's.
  if (vips_image_pipelinev(out, VIPS_DEMAND_STYLE_THINSTRIP, in, nullptr) != 0) {
    g_object_unref(out);
    return nullptr;
  }
  out->Xsize = width;
  out->Ysize = height;
  if (to_float) out->BandFmt = VIPS_FORMAT_FLOAT;
  out->Xres = in->Xres / box_x;
  out->Yres = in->Yres / box_y;
  if (vips_image_generate(out, StartSequence, Generate, StopSequence, boxes, nullptr) != 0) {
    g_object_unref(out);
    return nullptr;
  }
  return out;
}

}  // namespace korval::documents
