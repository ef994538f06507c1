// The DELETE statement.
//
//   DELETE FROM [MEMORY] [database.]table [[AS] alias] [PASSWORD password]
//     [WHERE condition]
//
// The statement's tokens become a query: SELECT * followed by what follows
// DELETE, held in a lexer of the statement's own and run live, so that its
// result is the table seen through the condition. A query whose rows are
// not the rows of one table (a join or a comma list in FROM, a FROM
// subquery, a set operation, GROUP BY, HAVING, DISTINCT, INTO) would
// materialize them and delete from a temporary copy; such a statement is
// refused with 30225 when it is parsed, naming the word that makes it so,
// and nothing is deleted.
//
// The rows are fixed before any is deleted: their bookmarks are collected
// from the live result (through its record bitmap when it keeps one, for a
// condition the table could not answer by index alone), and each is then
// deleted through a second table component. So a condition that reads
// the table's other rows (a correlated subquery over the same table) sees
// the table as it was before the statement. Outside a transaction
// the table is locked for writing (20223 when the lock's passes run out)
// and the rows go in one batch, cancelled as a whole when any row fails;
// a DELETE is not retried. Inside a transaction there is no batch: a
// failure leaves the rows already deleted in the transaction, for the
// caller to roll back.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/sql/ZIXSQLCommand.h"

class TZIXSQLSelect;

// "Unexpected end of SQL command found at line %d, column %d": DELETE alone.
constexpr int32_t ZIXErrDeleteUnexpectedEnd = 30224;
// "DELETE removes rows of one table only, but '%s' found at line %d,
// column %d".
constexpr int32_t ZIXErrDeleteOneTableOnly = 30225;
// "End of SQL command expected, but '%s' found ...": a word the query
// could not take, or ORDER BY.
constexpr int32_t ZIXErrDeleteEndExpected = 20260;
// "Table is locked": the write lock's passes ran out.
constexpr int32_t ZIXErrDeleteTableLocked = 20223;

class TZIXSQLDelete : public TZIXSQLCommand {
 public:
  TZIXSQLDelete(TZIXLexer* lexer, TZIXQuery* query);
  ~TZIXSQLDelete() override;

  // Reads the statement from its DELETE word on and parses the query.
  void Parse() override;
  void ExecSQL(TZIXQuery* query, bool isRoot, bool requestLive, bool& readOnly, TZIXAO* parentQueryAO,
               TZIXCursor* parentCursor) override;

  // The internal query and its tokens.
  const TZIXSQLSelect& Query() const { return *InternalSelecter; }
  const TZIXLexer& SelectLexer() const { return *FSelectLexer; }
  // Whether the last run found its rows through the live result's record
  // bitmap.
  bool DeletedThroughBitmap() const { return FDeletedThroughBitmap; }

 private:
  // Refuses a query whose rows are not those of one table.
  void CheckOneTable();
  [[noreturn]] void RaiseNotOneTable(const TToken* token) const;
  // The first token of the FROM item.
  const TToken* FromItemToken() const;

  void RunDeleteByBookmarks(TZIXTable& live, TZIXTable& table);
  void RunTableLoop(TZIXTable& live, TZIXTable& table);

  // The internal query borrows the lexer, so it goes first.
  std::unique_ptr<TZIXLexer> FSelectLexer;
  std::unique_ptr<TZIXSQLSelect> InternalSelecter;
  bool FDeletedThroughBitmap = false;
};
