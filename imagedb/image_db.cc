#include <korval/image_db.h>

ImageDB::ImageDB() = default;
ImageDB::~ImageDB() = default;
