// START TRANSACTION, COMMIT [FLUSH] and ROLLBACK.
//
// Each hands over to the transaction operations of the query component's
// database component, whose errors pass on unchanged (COMMIT outside a
// transaction, for one). A transaction started by one statement stays open
// for the following statements and later scripts until COMMIT or ROLLBACK.
// Words after the statement's own are ignored, so COMMIT WORK commits; a
// FLUSH anywhere after COMMIT has the commit flush the file's buffers.
#pragma once

#include <cstdint>

#include "engine/sql/ZIXSQLCommand.h"

constexpr int32_t ZIXErrStartBlank = 30457;            // "Blank SQL command"
constexpr int32_t ZIXErrStartExpected = 30458;
constexpr int32_t ZIXErrStartAlone = 30459;            // nothing after START
constexpr int32_t ZIXErrTransactionExpected = 30460;   // START followed by another word
constexpr int32_t ZIXErrCommitBlank = 30461;
constexpr int32_t ZIXErrCommitExpected = 30462;
constexpr int32_t ZIXErrRollbackBlank = 30463;
constexpr int32_t ZIXErrRollbackExpected = 30464;

class TZIXSQLStartTransaction : public TZIXSQLCommand {
 public:
  using TZIXSQLCommand::TZIXSQLCommand;
  void Parse() override;
  void ExecSQL(TZIXQuery* query, bool isRoot, bool requestLive, bool& readOnly, TZIXAO* parentQueryAO,
               TZIXCursor* parentCursor) override;
};

class TZIXSQLCommit : public TZIXSQLCommand {
 public:
  using TZIXSQLCommand::TZIXSQLCommand;
  void Parse() override;
  void ExecSQL(TZIXQuery* query, bool isRoot, bool requestLive, bool& readOnly, TZIXAO* parentQueryAO,
               TZIXCursor* parentCursor) override;
  bool Flush() const { return FFlush; }

 private:
  bool FFlush = false;
};

class TZIXSQLRollback : public TZIXSQLCommand {
 public:
  using TZIXSQLCommand::TZIXSQLCommand;
  void Parse() override;
  void ExecSQL(TZIXQuery* query, bool isRoot, bool requestLive, bool& readOnly, TZIXAO* parentQueryAO,
               TZIXCursor* parentCursor) override;
};
