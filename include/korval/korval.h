// SPDX-License-Identifier: MIT
/// @file
/// The whole public interface of the KORVAL library.
#ifndef KORVAL_KORVAL_H_
#define KORVAL_KORVAL_H_

#include <korval/core_image_data.h>
#include <korval/critical_section.h>
#include <korval/crop_data.h>
#include <korval/export.h>
#include <korval/global_memory.h>
#include <korval/image_db.h>
#include <korval/line_info.h>
#include <korval/message_box_proc.h>
#include <korval/page_info.h>
#include <korval/param_db.h>
#include <korval/param_ids.h>
#include <korval/param_types.h>
#include <korval/result_codes.h>
#include <korval/ring.h>
#include <korval/types.h>
#include <korval/version.h>
#include <korval/xfer_image_property.h>

#endif  // KORVAL_KORVAL_H_
