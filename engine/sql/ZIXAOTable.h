// The two operators at the ends of every query tree.
//
// TZIXAOTable is the leaf: one table of a FROM clause, opened when the
// operator is made, exposing all its columns (hidden until a select list or
// a condition names them). It never materializes: WHERE parts, ORDER BY and
// DISTINCT are handed to the table itself, so that a query over one plain
// table is read live through the table's own cursor. An order the table has
// no index for is handed up to a table-expression operator above, so that
// no index is built on the base table for one query.
//
// TZIXAOTableExpr sits over any operator and computes a select list into a
// materialized result table: expression columns, a plain copy of selected
// rows, and an order built on the result. A column named only by ORDER BY
// is stored but not shown. It yields rows FirstRowNo to FirstRowNo +
// TopRowCount - 1 of its input; its child is at most told to stop after
// the last of them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/sql/ZIXRelationalAlgebra.h"

class TZIXKeptSourceTables;

class TZIXAOTable : public TZIXAOBase {
 public:
  // Takes over the table component, set up by the planner (database,
  // table, password, in-memory mode), and opens it: an error of the table
  // becomes 10303. A table already open (kept from an earlier statement,
  // ZIXKeptSourceTables.h) is used as it is.
  TZIXAOTable(const std::string& tableName, const std::string& tableAlias, TZIXDatabase* db,
              std::unique_ptr<TZIXTable> table);

  // Hands the table to the keeper set, if any, else closes it.
  ~TZIXAOTable() override;

  // The keeper the table goes to when the operator goes, its lock given
  // back, where it is fit for another statement.
  void HandTableBackTo(TZIXKeptSourceTables* keeper) { FKeeper = keeper; }

  // While one lives on a thread, a statement's only table operator made
  // there holds its table's shared lock from its open on (FIsLocked), so
  // that the statement's lock before its run finds it held: one lock, one
  // release and one load of the table's counters a statement instead of
  // two. Only a statement that runs its tree at once and releases the
  // locks after the run sets it (other processes then wait for the table
  // at most until the statement ends, as they would during its run). When
  // a second table is opened the first one's lock goes back at once: no
  // table is held while another open waits, as before.
  class THoldLocksFromOpen {
   public:
    THoldLocksFromOpen();
    ~THoldLocksFromOpen();
    THoldLocksFromOpen(const THoldLocksFromOpen&) = delete;
    THoldLocksFromOpen& operator=(const THoldLocksFromOpen&) = delete;

    // Whether this table's open may keep its lock (the scope's first
    // table); a later one gives the first one's lock back.
    bool AdmitOpen(TZIXAOTable& table);
    // The table goes before the scope does.
    void Forget(TZIXAOTable& table);

   private:
    THoldLocksFromOpen* FPrevious;
    TZIXAOTable* FHolder = nullptr;
    int32_t FTablesOpened = 0;
  };

  // A select list of plain columns becomes the table's projection; an
  // all-fields item leaves the table as it is; a column of another table
  // raises 30327.
  void SetResultFields(std::vector<TZIXSelectListItem>& fieldRefs, bool bDistinct) override;
  // The table is only ever read through this operator's links, which
  // number its stored fields (an operator above copies its rows): the
  // select list then sets no projection on the table, which nothing would
  // read and which a kept table would have to undo.
  void ReadOnlyThroughLinks() { FReadOnlyThroughLinks = true; }
  void Execute(bool isRootAO, TZIXAO* parentQueryAO, TZIXCursor* parentCursor) override;
  // Moves the order to the caller when the table has no index for it.
  bool TransferIndexToParentIfNeeded(TZIXIndexLists& lists);
  // Moves the order to the caller also when the index the table would
  // read for it holds no column beyond the order's: rows of equal keys
  // then come in record ID order, through that index or without it. Not
  // when the index has further columns (they would order those rows).
  bool TransferOrderWithRecordIDTies(TZIXIndexLists& lists);
  // Takes back an order moved out before Execute: the table is read
  // through an index for it (found or built) from now on.
  void ApplyOrderAfterExecute(const TZIXIndexLists& lists);

 private:
  TZIXDatabase* FDatabase = nullptr;  // not owned
  TZIXKeptSourceTables* FKeeper = nullptr;  // not owned
  // Opens the table, its lock kept where the open lock scope admits it.
  void OpenTable();
  void HandTableBack() noexcept;
  // Leaves the scope that admitted this operator's lock, if it still lives.
  void ForgetOpenLockScope();
  THoldLocksFromOpen* FOpenLockScope = nullptr;  // the scope that admitted its lock, while it lives
  bool FReadOnlyThroughLinks = false;
};

class TZIXAOTableExpr : public TZIXAOBase {
 public:
  // resultTableWhenMaterializing: as TZIXAOBase's, for a root whose
  // result table nothing reads before it materializes.
  explicit TZIXAOTableExpr(std::unique_ptr<TZIXAOBase> child, bool resultTableWhenMaterializing = false);

  void InternalFirst() override;
  void InternalNext() override;
  bool InternalGetEof() override;
  int32_t InternalGetRecordCount() override;
  void Execute(bool isRootAO, TZIXAO* parentQueryAO, TZIXCursor* parentCursor) override;
  void SetTopRowCount(int32_t firstRowNo, int32_t topRowCount) override;
  // Over a table that resolved the same list of plain columns, item i is
  // this operator's link i (ShowsChildResultAsIs): the names are not
  // looked up a second time.
  void SetResultFields(std::vector<TZIXSelectListItem>& fieldRefs, bool bDistinct) override;

 protected:
  bool ResultTableMayBeKept() const override { return true; }

 private:
  // Whether the lookup of every item by name would find this operator's
  // link at the item's own position. It would where the child is a table
  // whose result fields are these items, each a plain column shown under
  // its name or an alias, and this operator's links are that order as it
  // stands: a table's column names differ from one another, and no alias
  // of the list is a name the list looks up, so the first link a name
  // matches is the one it matched in the table.
  bool ShowsChildResultAsIs(const std::vector<TZIXSelectListItem>& fieldRefs) const;
  // Index fields the child knows under another name take this operator's.
  void ReplacePseudonymsInIndexFields();
  // Columns named only by the order are brought in and stored, not shown.
  void AddHiddenIndexFields();
  // Tells the child where the window ends, when its rows are this
  // operator's rows one for one.
  void HandWindowToChild();
};
