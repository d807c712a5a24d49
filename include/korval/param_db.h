// ParamDB: the typed parameter store that the driver's modules share
// through g_ParamDB.
#ifndef KORVAL_PARAM_DB_H_
#define KORVAL_PARAM_DB_H_

#include <korval/critical_section.h>
#include <korval/export.h>
#include <korval/types.h>

class KORVAL_API ParamDB {
 public:
  ParamDB();
  ~ParamDB();
  ParamDB(const ParamDB&) = delete;
  ParamDB& operator=(const ParamDB&) = delete;

 private:
  CCriticalSection m_Lock;
};

// The one parameter database of the process; constructed after g_ImageDB
// and destroyed before it.
extern KORVAL_API ParamDB g_ParamDB;

#endif  // KORVAL_PARAM_DB_H_
