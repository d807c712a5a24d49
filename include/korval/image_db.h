// ImageDB: the image database that the driver's modules share through
// g_ImageDB.
#ifndef KORVAL_IMAGE_DB_H_
#define KORVAL_IMAGE_DB_H_

#include <korval/core_image_data.h>
#include <korval/critical_section.h>
#include <korval/export.h>
#include <korval/ring.h>
#include <korval/types.h>

class KORVAL_API ImageDB {
 public:
  ImageDB();
  ~ImageDB();
  ImageDB(const ImageDB&) = delete;
  ImageDB& operator=(const ImageDB&) = delete;
};

// The one image database of the process; constructed before g_ParamDB and
// destroyed after it.
extern KORVAL_API ImageDB g_ImageDB;

#endif  // KORVAL_IMAGE_DB_H_
