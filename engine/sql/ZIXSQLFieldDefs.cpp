/*
 * Appends a definition, every flag false, which the list keeps owning.
 */
#include "engine/sql/ZIXSQLFieldDefs.h"

TSQLFieldDef* TSQLFieldDefs::AddCreated() {
  FDefs.push_back(std::make_unique<TSQLFieldDef>());
  return FDefs.back().get();
}
