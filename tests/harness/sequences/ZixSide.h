// The engine side of the statement-sequence suite: one database component
// on the file, opened as the programs open theirs (single-user and not
// exclusive, or multi-user for a second process that writes beside the
// first), with query components, prepared query components and table
// components that stay for the whole run, as the programs' data modules
// keep theirs open between uses. Each step runs on the component its slot
// names; what the engine keeps for a component between statements (its
// source tables, result tables, plans, the table a prepared INSERT
// writes) is therefore used and checked the way the programs use it.
//
// Run never raises for what the engine refuses: the refusal is the step's
// outcome.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/harness/sequences/SequenceSteps.h"

class TZIXDatabase;
class TZIXQuery;
class TZIXTable;

namespace statement_sequences {

// How many components of each kind a run keeps.
struct TComponentCounts {
  int32_t Queries = 4;
  int32_t Prepared = 4;
  int32_t Tables = 3;
};

class TZixSide {
 public:
  // Opens the file (made first when create is set) under databaseName.
  TZixSide(const std::string& file, bool multiUser, bool create, TComponentCounts counts = {});
  ~TZixSide();
  TZixSide(const TZixSide&) = delete;
  TZixSide& operator=(const TZixSide&) = delete;

  TOutcome Run(const TStep& step);
  // "" when the integrity check finds the file sound, else its report.
  std::string IntegrityReport();
  // Every component closed, the database closed and opened again, and the
  // table components opened again on their tables.
  void Reopen();

 private:
  TOutcome RunStatement(TZIXQuery& query, const TStep& step, bool withResult);
  TOutcome RunPrepared(const TStep& step, bool withResult);
  TOutcome RunTable(const TStep& step);
  // Readies the query (its text, its parameters) and runs it.
  TOutcome RunOn(TZIXQuery& query, bool withResult, const std::function<void()>& ready);

  std::unique_ptr<TZIXDatabase> FDatabase;
  std::vector<std::unique_ptr<TZIXQuery>> FQueries;
  std::vector<std::unique_ptr<TZIXQuery>> FPrepared;
  std::vector<std::unique_ptr<TZIXTable>> FTables;
};

}  // namespace statement_sequences
