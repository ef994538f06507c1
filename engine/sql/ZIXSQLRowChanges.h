// What UPDATE and DELETE share: the live result they change rows of, the
// write lock they hold on its table, the walk that fixes its rows, and the
// search for the token an error about the internal query names.
//
// Both statements find their rows through an internal SELECT * run live,
// whose result is the table itself seen through the WHERE condition. The
// rows are fixed (as bookmarks, with the record the condition was
// evaluated on) before any of them changes, so a change that moves a row
// in the index the walk follows, or takes it out of the condition, never
// disturbs which rows the statement visits; and a row is changed or
// deleted only while it is still stored as the walk read it.
//
// Lock rules. The statement holds the table-data lock of the live cursor
// (TZIXSQLTableDataHold) while it runs. Outside a transaction it takes the
// table for writing (ltRW) in passes of one try each, releasing the
// table-data lock only while it sleeps between passes, and then ltXIRW
// when that can be had; both are held for the whole row loop. Inside a
// transaction no table lock is taken by the statement: the posts take
// what the transaction needs and keep it until the transaction ends.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/expr/ZIXLexer.h"
#include "engine/values/ZIXTypes.h"
#include "platform/db/DataSet.h"

// "Nil pointer occured": a row of the live result and of the second table
// read in different layouts, where both read the one table.
constexpr int32_t ZIXErrRowLayoutDiffers = 10574;

class TZIXCursor;
class TZIXQuery;
class TZIXSQLCursorCommand;
class TZIXSQLSelect;
class TZIXTable;

// Runs a statement's internal query live and holds its result, the table
// seen through the condition, until the statement is done with it: the
// result's operator (which keeps the table open) is freed then.
class TZIXSQLLiveResult {
 public:
  TZIXSQLLiveResult(TZIXSQLSelect& select, TZIXQuery* query, bool isRoot);
  ~TZIXSQLLiveResult();
  TZIXSQLLiveResult(const TZIXSQLLiveResult&) = delete;
  TZIXSQLLiveResult& operator=(const TZIXSQLLiveResult&) = delete;

  // The live table, or none when the query's root materialized its rows.
  TZIXTable* Table() const { return FTable; }

 private:
  TZIXSQLSelect& FSelect;
  TZIXTable* FTable = nullptr;
};

// Holds the table-data lock of a cursor for its lifetime.
class TZIXSQLTableDataHold {
 public:
  explicit TZIXSQLTableDataHold(TZIXCursor& cursor);
  ~TZIXSQLTableDataHold();
  TZIXSQLTableDataHold(const TZIXSQLTableDataHold&) = delete;
  TZIXSQLTableDataHold& operator=(const TZIXSQLTableDataHold&) = delete;

 private:
  TZIXCursor& FCursor;
};

// The write lock of one statement on the live cursor's table. The caller
// holds the cursor's table-data lock; the passes leave it while they sleep.
class TZIXSQLWriteLock {
 public:
  // Tries ltRW once per pass, up to passes times, sleeping sleepMS between
  // passes; once it is held, ltXIRW is tried once.
  TZIXSQLWriteLock(TZIXCursor& cursor, int32_t passes, int32_t sleepMS);
  // Releases quietly what is still held: the statement's own error is the
  // one reported.
  ~TZIXSQLWriteLock();
  TZIXSQLWriteLock(const TZIXSQLWriteLock&) = delete;
  TZIXSQLWriteLock& operator=(const TZIXSQLWriteLock&) = delete;

  bool Taken() const { return FReadWrite; }
  // True when the exclusive intent came with the writers' lock: no other
  // session can lock a record of the table or write it meanwhile.
  bool ExclusiveIntent() const { return FExclusiveIntent; }
  // Releases ltXIRW (when it was had) and ltRW; an unlock error passes on.
  void Release();

 private:
  TZIXCursor& FCursor;
  bool FReadWrite = false;
  bool FExclusiveIntent = false;
};

// While it lives, the cursor's edits, posts and deletes take no lock of
// their own per row when the statement's write lock came with the
// exclusive intent: that lock already keeps every other session from the
// table's rows, and each row's locks would only be counted and uncounted.
// The stored record is still compared with the one in hand.
class TZIXSQLRowLocksHeld {
 public:
  TZIXSQLRowLocksHeld(TZIXCursor& cursor, const TZIXSQLWriteLock& lock);
  ~TZIXSQLRowLocksHeld();
  TZIXSQLRowLocksHeld(const TZIXSQLRowLocksHeld&) = delete;
  TZIXSQLRowLocksHeld& operator=(const TZIXSQLRowLocksHeld&) = delete;

 private:
  TZIXCursor& FCursor;
  bool FWasHeld;
};

// True while the cursor's session is in a transaction.
bool SessionInTransaction(const TZIXCursor& cursor);
// True when a failed batch of the cursor's table can be cancelled without
// a trace: a table of a database file. An in-memory table applies every
// post at once.
bool BatchCanBeUndone(const TZIXCursor& cursor);
// Cancels the cursor's batch; an error of the cancel is dropped, as the
// statement's own error is the one reported.
void CancelBatchQuietly(TZIXCursor& cursor);

// A second component on the live result's table (its database, session,
// name and in-memory flag), opened.
std::unique_ptr<TZIXTable> OpenSecondTable(const TZIXTable& live);
// Each row the live result shows, from its first on: its bookmark and
// its record as the walk read it, the row its condition was evaluated on.
struct TZIXSQLShownRow {
  TBookmark Bookmark;
  std::vector<uint8_t> Record;
};
std::vector<TZIXSQLShownRow> CollectShownRows(TZIXTable& live);
// Positions the second table on a shown row, as it is stored now; the
// error code given (the record-modified error of the statement) when it
// is no longer the row the walk read: another process changed it after
// the condition was evaluated on it. Outside a transaction the
// statement's write lock keeps other writers out since the walk; inside
// one nothing does.
void GoToShownRow(TZIXTable& table, const TZIXSQLShownRow& row, int32_t modifiedCode);
// Whether the row the table shows holds the stored record of `record`:
// every stored field alike, whatever a buffer only caches (of its BLOBs,
// its bookmark).
bool ShowsStoredRecord(TZIXTable& table, const std::vector<uint8_t>& record);

// Whether the rows the live result shows can be changed through the
// second table as records in hand (TZIXDataSet::EditRecordInHand): a
// table of a database file (a failed batch is cancelled, so no old values
// need keeping) without BLOB fields (whose buffers cache values of their
// own), read by both components in the same layout, that the second
// component found rows in when it opened.
bool ChangesRecordsInHand(TZIXTable& live, TZIXTable& table);
// The rows of records in hand: each stored record the live result shows,
// record ID included, from its first on, one after another in one block
// of RecordSize bytes each. The walk reads each row once; the statement
// changes the rows through the second table without reading them again.
struct TZIXSQLRecordsInHand {
  size_t RecordSize = 0;
  TZIXRunBytes Records;

  size_t Count() const { return RecordSize == 0 ? 0 : Records.size() / RecordSize; }
  uint8_t* Record(size_t i) { return Records.data() + i * RecordSize; }
};
TZIXSQLRecordsInHand CollectRecords(TZIXTable& live);

// A token the statement makes for its internal query, standing where
// position stands in the statement.
TToken InternalQueryToken(TTokenType type, TReservedWord word, const std::u16string& text, const TToken& position);
// The first token of the lexer's current command, from token number from
// on, that test accepts; with topLevelOnly only tokens outside every
// parenthesis count. None when no token is accepted.
const TToken* FindCommandToken(const TZIXLexer& lexer, int32_t from, bool topLevelOnly,
                               const std::function<bool(const TToken&)>& test);
// The first top-level token that is that reserved word, from token number
// from on; none when there is none.
const TToken* FindCommandWord(const TZIXLexer& lexer, int32_t from, TReservedWord word);
