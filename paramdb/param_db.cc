#include <korval/param_db.h>

ParamDB::ParamDB() = default;
ParamDB::~ParamDB() = default;
