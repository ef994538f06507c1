// Random joins of two to four small tables (JoinCaseGenerator.h), each run
// through the engine's query component on a database file and through
// SQLite in memory, their rows compared as multisets: numbers as numbers,
// both failing is agreement, one failing a difference.
//
// Each seed makes a case: its tables, then QueriesPerCase queries over
// them. A difference is reported with its seed and query number, the
// script that replays it alone (the tables the query reads and the query,
// in both dialects), and the first few also with the smallest script that
// still differs (rows, indexes, conditions and select items taken out one
// by one while the difference stays); a query that differs only after
// earlier ones on the same query component, with the fewest of them.
//
// ZIX_JOIN_QUERIES sets how many queries a run asks and ZIX_JOIN_SEED the
// first seed; the seeds follow it one per case. Without ZIX_JOIN_QUERIES
// the run is ./test.sh's short one from seed 1, which leaves out the
// shapes of KnownFaults (none while no join fault is known open); a run of
// a set length draws every shape, unless ZIX_JOIN_KNOWN_FAULTS=leave.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "platform/os/ScratchFolder.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/harness/joins/JoinCaseGenerator.h"
#include "tests/harness/sequences/SqliteMirror.h"
#include "tests/harness/sequences/ZixSide.h"

namespace join_differential_test {

using namespace join_differential;
using namespace statement_sequences;

// The queries of one case, over its one set of tables.
constexpr int32_t QueriesPerCase = 48;
// Differences reported whole (with their replay script); after them only
// those whose narrowed shape is new. A short run narrows the first few, a
// long one more, to count the shapes the differences come in.
constexpr int32_t DifferencesShown = 20;
constexpr int32_t ShortRunNarrowed = 10;
constexpr int32_t LongRunNarrowed = 300;

// The shapes whose faults are known and not yet mended, left out of the
// short run so that ./test.sh passes while they wait (and out of a long
// run when ZIX_JOIN_KNOWN_FAULTS=leave), each by its switch of TJoinShapes,
// and KeptQueryComponent false while a query component kept from one
// query to the next answers some queries wrong after certain others. None
// now: the short run draws every shape on one kept component, as the
// programs keep theirs.
struct TRunMode {
  TJoinShapes Shapes;
  bool KeptQueryComponent = true;
};
const TRunMode KnownFaults = {};

struct TCounts {
  // Differences narrowed to a smallest script; those after are counted.
  int64_t Narrowed = 0;
  int64_t Queries = 0;
  int64_t BothFailed = 0;
  int64_t Rows = 0;
  int64_t WithRows = 0;
  int64_t Differences = 0;
  // Differences by the shape of their narrowed query.
  std::map<std::string, int64_t> Shapes;
};

class TJoinRun {
 public:
  explicit TJoinRun(bool keptQueryComponent)
      : FZix(FFolder.File("JOINS.ZIX"), false, true, {.Queries = 1, .Prepared = 0, .Tables = 0}),
        FKeptQueryComponent(keptQueryComponent) {}

  // Runs every query of the case, each difference counted and reported.
  void RunCase(const TJoinCase& joinCase, TCounts& counts) {
    if (std::string setup = Setup(SetupStatements(joinCase)); !setup.empty()) {
      ++counts.Differences;
      ADD_FAILURE() << "seed " << joinCase.Seed << ": making the tables: " << setup;
    } else {
      for (size_t i = 0; i < joinCase.Queries.size(); ++i) RunQuery(joinCase, i, counts);
    }
    Drop(joinCase);
  }

  // The difference of the one query of oneQuery on its own tables; "" when
  // the two agree.
  std::string Difference(const TJoinCase& oneQuery) {
    std::string difference = Setup(SetupStatements(oneQuery, oneQuery.Queries[0]));
    if (difference.empty()) difference = Compare(QueryText(oneQuery, oneQuery.Queries[0])).Difference;
    Drop(oneQuery);
    return difference;
  }

 private:
  struct TComparison {
    TOutcome Zix;
    TOutcome Sqlite;
    std::string Difference;
  };

  TComparison Compare(const TSqlPair& sql, TStepKind kind = TStepKind::Select) {
    TStep step;
    step.Kind = kind;
    // -1: a query component made for the statement alone.
    if (!FKeptQueryComponent) step.Slot = -1;
    step.Zix = sql.Zix;
    step.Sqlite = sql.Sqlite;
    step.CompareChanges = false;
    TComparison comparison{FZix.Run(step), FSqlite.Run(sql.Sqlite), ""};
    comparison.Difference = OutcomeDifference(step, comparison.Zix, comparison.Sqlite);
    return comparison;
  }

  std::string Setup(const std::vector<TSqlPair>& statements) {
    for (const TSqlPair& statement : statements) {
      const TComparison comparison = Compare(statement, TStepKind::Statement);
      if (comparison.Zix.Failed || comparison.Sqlite.Failed)
        return statement.Zix + ": ZIX " + OutcomeText(comparison.Zix) + ", SQLite " + OutcomeText(comparison.Sqlite);
    }
    return "";
  }

  void Drop(const TJoinCase& joinCase) {
    for (const TSqlPair& statement : DropStatements(joinCase)) Compare(statement, TStepKind::Statement);
  }

  void RunQuery(const TJoinCase& joinCase, size_t query, TCounts& counts) {
    const TComparison comparison = Compare(QueryText(joinCase, joinCase.Queries[query]));
    ++counts.Queries;
    if (comparison.Zix.Failed && comparison.Sqlite.Failed) ++counts.BothFailed;
    counts.Rows += int64_t(comparison.Sqlite.Rows.size());
    if (!comparison.Sqlite.Rows.empty()) ++counts.WithRows;
    if (comparison.Difference.empty()) return;
    ++counts.Differences;
    std::string narrowed;
    std::string shape = "(not narrowed)";
    if (counts.Differences <= counts.Narrowed) {
      TJoinCase smallest = OneQueryCase(joinCase, query);
      if (const std::string difference = Narrow(joinCase, smallest); !difference.empty()) {
        shape = ShapeText(smallest, smallest.Queries[0]);
        narrowed = "narrowed to (" + difference + "), " + shape + ":\n" + ReplayScript(smallest, smallest.Queries[0]);
      } else {
        shape = "after other queries on the kept query component";
        narrowed = AfterEarlierQueries(joinCase, query);
      }
    }
    const bool newShape = counts.Shapes[shape]++ == 0;
    if (counts.Differences <= DifferencesShown || (newShape && !narrowed.empty())) {
      ADD_FAILURE() << "seed " << joinCase.Seed << ", query " << query << ": " << comparison.Difference
                    << "\n  ZIX:    " << OutcomeText(comparison.Zix, 20)
                    << "\n  SQLite: " << OutcomeText(comparison.Sqlite, 20) << "\n"
                    << ReplayScript(joinCase, joinCase.Queries[query]) << narrowed;
    }
  }

  // The difference of the case's query after the earlier ones on the
  // same query component, on the case's tables made afresh.
  std::string DifferenceAfter(const TJoinCase& joinCase, const std::vector<size_t>& earlier, size_t query) {
    Drop(joinCase);
    std::string difference = Setup(SetupStatements(joinCase));
    for (size_t i : earlier) Compare(QueryText(joinCase, joinCase.Queries[i]));
    if (difference.empty()) difference = Compare(QueryText(joinCase, joinCase.Queries[query])).Difference;
    return difference;
  }

  // A query that differs only after others: the fewest earlier queries
  // after which it still differs, as a script to replay through one
  // query component (seed and query number replay it in this program).
  std::string AfterEarlierQueries(const TJoinCase& joinCase, size_t query) {
    std::vector<size_t> earlier;
    for (size_t i = 0; i < query; ++i) earlier.push_back(i);
    std::string difference = DifferenceAfter(joinCase, earlier, query);
    if (difference.empty()) return "no difference after the same queries on new tables\n";
    for (size_t i = earlier.size(); i-- > 0;) {
      std::vector<size_t> fewer;
      for (size_t j = 0; j < earlier.size(); ++j)
        if (j != i) fewer.push_back(earlier[j]);
      if (std::string found = DifferenceAfter(joinCase, fewer, query); !found.empty()) {
        earlier = fewer;
        difference = found;
      }
    }
    std::string script = "differs only after other queries on one query component (" + difference + "); queries";
    for (size_t i : earlier) script += " " + std::to_string(i);
    script += ", then " + std::to_string(query) + ":\n";
    for (const TSqlPair& statement : SetupStatements(joinCase)) script += statement.Zix + ";\n";
    for (size_t i : earlier) script += QueryText(joinCase, joinCase.Queries[i]).Zix + ";\n";
    return script + QueryText(joinCase, joinCase.Queries[query]).Zix + ";\n";
  }

  // Makes smallest (the query on its own) smaller while it still differs;
  // the last difference found.
  std::string Narrow(const TJoinCase& joinCase, TJoinCase& smallest) {
    // The tables of the case go while each smaller one is tried, and come
    // back for the queries after.
    Drop(joinCase);
    std::string difference = Difference(smallest);
    for (bool smaller = !difference.empty(); smaller;) {
      smaller = false;
      for (const TJoinCase& candidate : Reductions(smallest)) {
        std::string found = Difference(candidate);
        if (found.empty()) continue;
        smallest = candidate;
        difference = found;
        smaller = true;
        break;
      }
    }
    Setup(SetupStatements(joinCase));
    return difference;
  }

  TScratchFolder FFolder;
  TZixSide FZix;
  TSqliteMirror FSqlite;
  bool FKeptQueryComponent;
};

uint32_t FirstSeed() {
  const char* seed = std::getenv("ZIX_JOIN_SEED");
  return seed == nullptr ? 1 : uint32_t(std::strtoul(seed, nullptr, 10));
}

// Runs `total` queries in cases of QueriesPerCase from the first seed on.
TCounts RunQueries(int32_t total, const TRunMode& mode, int64_t narrowed) {
  TJoinRun run(mode.KeptQueryComponent);
  TCounts counts;
  counts.Narrowed = narrowed;
  for (uint32_t seed = FirstSeed(); counts.Queries < total; ++seed)
    run.RunCase(GenerateJoinCase(seed, int32_t(std::min<int64_t>(QueriesPerCase, total - counts.Queries)), mode.Shapes),
                counts);
  std::printf("%lld queries (%lld failed in both, %lld with rows, %lld rows), %lld differ, seeds %u on\n",
              (long long)counts.Queries, (long long)counts.BothFailed, (long long)counts.WithRows,
              (long long)counts.Rows, (long long)counts.Differences, FirstSeed());
  for (const auto& [shape, count] : counts.Shapes) std::printf("%8lld  %s\n", (long long)count, shape.c_str());
  return counts;
}

}  // namespace join_differential_test

using namespace join_differential_test;

TEST(JoinDifferential, RandomJoinsAgreeWithSQLite) {
  const bool shortRun = std::getenv("ZIX_JOIN_QUERIES") == nullptr;
  const char* known = std::getenv("ZIX_JOIN_KNOWN_FAULTS");
  const bool leaveKnown = shortRun || (known != nullptr && std::string(known) == "leave");
  const TCounts counts =
      RunQueries(RandomRunLength("ZIX_JOIN_QUERIES", 3000, 600), leaveKnown ? KnownFaults : TRunMode{},
                 shortRun ? ShortRunNarrowed : LongRunNarrowed);
  EXPECT_EQ(counts.Differences, 0);
  // Many queries return rows: the comparison is not of empty answers only.
  EXPECT_GT(counts.WithRows * 4, counts.Queries);
}

// Queries the generator drew, from the seeds given, in the shapes of the
// two faults the short run leaves out, each run alone on its tables: they
// differ while the fault lasts (which shows that the random run reaches
// it and reports it), and agree once it is mended, when Mended turns true.
TEST(JoinDifferential, TheGeneratorReachesTheKnownFaults) {
  struct TCase {
    uint32_t Seed;
    size_t Query;
    const char* Fault;
    bool Mended;
  };
  const TCase cases[] = {
      {1001143, 9, "a bound on the third table's join column", true},
      {1001311, 15, "a bound on the third table's join column", true},
      {1001474, 44, "a two-field index led by the join column, comma form", true},
      {1000966, 12, "a two-field index led by the join column, JOIN form", true},
  };
  TJoinRun run(true);
  for (const TCase& c : cases) {
    const TJoinCase drawn = GenerateJoinCase(c.Seed, QueriesPerCase, TJoinShapes{});
    const TJoinCase alone = OneQueryCase(drawn, c.Query);
    const std::string difference = run.Difference(alone);
    if (c.Mended) {
      EXPECT_EQ(difference, "") << c.Fault << ", seed " << c.Seed << ", query " << c.Query << "\n"
                                << ReplayScript(alone, alone.Queries[0]);
    } else {
      EXPECT_NE(difference, "") << c.Fault << " seems mended (seed " << c.Seed << ", query " << c.Query
                                << " agrees): set its Mended, and take its switch out of KnownFaults";
    }
  }
}
