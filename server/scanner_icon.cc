// SPDX-License-Identifier: MIT
#include "server/scanner_icon.h"

#include <cairo.h>

namespace korval::server {

namespace {

cairo_status_t Append(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

void RoundedBox(cairo_t* cr, double x, double y, double width, double height, double radius) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + width - radius, y + radius, radius, -1.5708, 0);
  cairo_arc(cr, x + width - radius, y + height - radius, radius, 0, 1.5708);
  cairo_arc(cr, x + radius, y + height - radius, radius, 1.5708, 3.1416);
  cairo_arc(cr, x + radius, y + radius, radius, 3.1416, 4.7124);
  cairo_close_path(cr);
}

}  // namespace

std::string ScannerIconPng() {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kIconSize, kIconSize);
  cairo_t* cr = cairo_create(surface);
  // The body, its glass, the lid raised above it and a ready light.
  RoundedBox(cr, 8, 58, 112, 50, 10);
  cairo_set_source_rgb(cr, 0.25, 0.29, 0.35);
  cairo_fill(cr);
  RoundedBox(cr, 18, 66, 92, 20, 4);
  cairo_set_source_rgb(cr, 0.55, 0.78, 0.95);
  cairo_fill(cr);
  cairo_move_to(cr, 12, 52);
  cairo_line_to(cr, 100, 20);
  cairo_line_to(cr, 116, 52);
  cairo_close_path(cr);
  cairo_set_source_rgb(cr, 0.42, 0.47, 0.54);
  cairo_fill(cr);
  cairo_arc(cr, 104, 97, 5, 0, 6.2832);
  cairo_set_source_rgb(cr, 0.2, 0.85, 0.35);
  cairo_fill(cr);
  cairo_destroy(cr);
  std::string png;
  if (cairo_surface_write_to_png_stream(surface, Append, &png) != CAIRO_STATUS_SUCCESS) png.clear();
  cairo_surface_destroy(surface);
  return png;
}

}  // namespace korval::server
