// SPDX-License-Identifier: MIT
// The two global instances. Both live in this one translation unit so that
// their order is fixed: g_ImageDB is constructed first and destroyed last.
#include <korval/image_db.h>
#include <korval/param_db.h>

KORVAL_API ImageDB g_ImageDB;
KORVAL_API ParamDB g_ParamDB;
