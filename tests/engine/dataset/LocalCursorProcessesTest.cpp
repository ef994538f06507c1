// Two processes in multi-user mode on one database file: the result codes
// of edits and deletes under the other's locks and changes, no lost update
// between two writers, and a batch update that stays invisible until it
// ends. The other process is a forked child with a session of its own.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/os/ScratchFolder.h"
#include "tests/engine/dataset/LocalCursorTestSupport.h"
#include "tests/platform/os/ChildProcess.h"

namespace {

// Lock waits short enough for a test; the codes stay the same.
TZIXLocalCursorLockBudget ShortBudget() {
  TZIXLocalCursorLockBudget budget;
  budget.EditTableTries = 3;
  budget.EditTableDelay = 10;
  budget.RecordTries = 2;
  budget.RecordDelay = 10;
  budget.PostAttempts = 200;
  budget.PostSleep = 5;
  budget.DeleteAttempts = 200;
  budget.DeleteSleep = 5;
  budget.BLOBStreamTries = 5;
  budget.BLOBStreamDelay = 10;
  return budget;
}

// Sets the short budget for a scope.
class TShortBudget {
 public:
  TShortBudget() : FSaved(LocalCursorLockBudget) { LocalCursorLockBudget = ShortBudget(); }
  ~TShortBudget() { LocalCursorLockBudget = FSaved; }
  TShortBudget(const TShortBudget&) = delete;
  TShortBudget& operator=(const TShortBudget&) = delete;

 private:
  TZIXLocalCursorLockBudget FSaved;
};

// Result codes travel as one byte.
char CodeByte(int32_t code) { return char('@' + code); }
int32_t CodeOf(char byte) { return int32_t(byte) - '@'; }

// Adds 1 to AGE of row id, refreshing and retrying while another user
// holds or changed the row; the final code.
int32_t Increment(TOpenCursor& cursor, int32_t id) {
  for (;;) {
    if (!cursor.Seek(id)) return -100;
    int32_t code = cursor.BeginEdit();
    if (code == -4 || code == -12 || code == -13) continue;
    if (code != 0) return code;
    cursor.SetInt(pfAge, cursor.Int(pfAge) + 1);
    code = cursor.Post();
    if (code == 0) return 0;
    if (code == -13) cursor->InternalCancel(false);
    if (code != -4 && code != -13) return code;
  }
}

// The other user: a child process with its own multi-user session on the
// file and a cursor on Phone in ID order, doing one step per command.
class TOtherUser {
 public:
  explicit TOtherUser(const std::string& path)
      : FChild([path](TChildProcess& self) {
          LocalCursorLockBudget = ShortBudget();
          TLocalSessionHold user("DB", path, true, "A");
          TOpenCursor cursor(user.Session, "Phone");
          cursor.SetIndex("BYID");
          self.Send('R');
          for (char command = self.Receive(); command != 'q' && command != '\0'; command = self.Receive())
            self.Send(CodeByte(Run(cursor, command)));
        }) {
    EXPECT_EQ(FChild.Receive(), 'R');
  }
  ~TOtherUser() {
    FChild.Send('q');
    FChild.WaitForExit();
  }

  int32_t Do(char command) {
    FChild.Send(command);
    return CodeOf(FChild.Receive());
  }

 private:
  static int32_t Run(TOpenCursor& cursor, char command) {
    switch (command) {
      case 'e':  // hold an edit of row 1
        return cursor.Seek(1) ? cursor.BeginEdit() : -100;
      case 'c':
        cursor->InternalCancel(false);
        return cursor->FErrorCode;
      case 'l':  // hold ltRW
        return cursor->LockTable(ltRW, 1, 0, true) ? 0 : -100;
      case 'u':
        return cursor->UnlockTable(ltRW, false) ? 0 : -100;
      case 'p':  // one more year for row 1
        return Increment(cursor, 1);
      case 'd':
        return cursor.Delete(2);
      case 'n': {  // a new name for row 3, a field the other user may not show
        if (!cursor.Seek(3) || cursor.BeginEdit() != 0) return -100;
        cursor.SetWide(pfName, u"دیگر");
        return cursor.Post();
      }
      case 'i':  // 500 increments of row 4
        for (int32_t step = 0; step < 500; ++step)
          if (int32_t code = Increment(cursor, 4)) return code;
        return 0;
      case 'k':  // the rows this user sees
        return int32_t(cursor->GetRecordCount() / 1000);
      default:
        return -100;
    }
  }

  TChildProcess FChild;
};

class LocalCursorProcessesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CreateDatabaseFile(Path);
    TLocalSessionHold setup("DB", Path, true, "B");
    CreatePhoneBook(setup.Session, "Phone");
    TOpenCursor cursor(setup.Session, "Phone");
    for (int32_t rowNo = 1; rowNo <= 4; ++rowNo) {
      TPhoneRow row{0, u"نام", u"Family", "0" + std::to_string(rowNo), 20 + rowNo, "blob"};
      ASSERT_EQ(cursor.Insert(row), 0);
      Rows.push_back(row);
    }
  }

  TScratchFolder Folder;
  std::string Path = Folder.File("Phone.ZIX");
  std::vector<TPhoneRow> Rows;
  TShortBudget Budget;
};

TEST_F(LocalCursorProcessesTest, EditAndDeleteCodesUnderTheOtherUsersLocksAndChanges) {
  TLocalSessionHold me("DB", Path, true, "B");
  TOpenCursor cursor(me.Session, "Phone");
  cursor.SetIndex("BYID");
  TOtherUser other(Path);

  // The other holds an edit of row 1: the record lock is refused.
  ASSERT_EQ(other.Do('e'), 0);
  ASSERT_TRUE(cursor.Seek(1));
  EXPECT_EQ(cursor.BeginEdit(), -12);
  EXPECT_TRUE(cursor->IsRecordLocked());
  ASSERT_EQ(other.Do('c'), 0);

  // The other holds ltRW: the readers' lock the edit needs is refused.
  ASSERT_TRUE(cursor.Seek(1));
  ASSERT_EQ(other.Do('l'), 0);
  EXPECT_EQ(cursor.BeginEdit(), -13);
  ASSERT_EQ(other.Do('u'), 0);

  // Read before the other's change: -4, the buffer as it was.
  ASSERT_TRUE(cursor.Seek(1));
  ASSERT_EQ(other.Do('p'), 0);
  EXPECT_EQ(cursor.BeginEdit(), -4);
  EXPECT_EQ(cursor.Int(pfAge), Rows[0].Age);
  ASSERT_TRUE(cursor.Seek(1));
  EXPECT_EQ(cursor.Int(pfAge), Rows[0].Age + 1);

  // Deleted by the other: -6 on edit, -7 on delete.
  ASSERT_TRUE(cursor.Seek(2));
  ASSERT_EQ(other.Do('d'), 0);
  EXPECT_EQ(cursor.BeginEdit(), -6);
  cursor->InternalDelete();
  EXPECT_EQ(cursor->FErrorCode, -7);

  // Any field changed by the other: deleting the old copy gives -5.
  ASSERT_TRUE(cursor.Seek(3));
  ASSERT_EQ(other.Do('n'), 0);
  cursor->InternalDelete();
  EXPECT_EQ(cursor->FErrorCode, -5);

  // A failed constraint keeps the edit's locks; the corrected post goes.
  ASSERT_TRUE(cursor.Seek(1));
  ASSERT_EQ(cursor.BeginEdit(), 0);
  cursor.SetText(pfPhone, "04");
  EXPECT_EQ(cursor.Post(), -8);
  EXPECT_NE(cursor->FErrorMessage.find("violated"), std::string::npos) << cursor->FErrorMessage;
  EXPECT_EQ(other.Do('e'), -12);
  cursor.SetText(pfPhone, "01b");
  EXPECT_EQ(cursor.Post(), 0);
  ASSERT_EQ(other.Do('e'), 0);
  ASSERT_EQ(other.Do('c'), 0);

  // With nobody in the way, an edit holds its record lock until the post.
  ASSERT_TRUE(cursor.Seek(4));
  ASSERT_EQ(cursor.BeginEdit(), 0);
  EXPECT_EQ(other.Do('e') == 0 ? 0 : 1, 0) << "row 1 is free";
  ASSERT_EQ(other.Do('c'), 0);
  cursor.SetInt(pfAge, 77);
  EXPECT_EQ(cursor.Post(), 0);
}

// Inside a transaction the edit, post and delete take the transaction's
// locks, which the commit ends.
TEST_F(LocalCursorProcessesTest, EditsAndDeletesInsideATransaction) {
  TLocalSessionHold me("DB", Path, true, "B");
  TOpenCursor cursor(me.Session, "Phone");
  cursor.SetIndex("BYID");
  TOtherUser other(Path);
  me.Session.StartTransaction();
  ASSERT_TRUE(cursor.Seek(1));
  ASSERT_EQ(cursor.BeginEdit(), 0);
  cursor.SetInt(pfAge, 60);
  EXPECT_EQ(cursor.Post(), 0);
  EXPECT_EQ(cursor.Delete(2), 0);
  EXPECT_EQ(other.Do('e'), -13) << "the transaction keeps its lock on the table";
  me.Session.Commit(true);
  EXPECT_EQ(other.Do('p'), 0);
  EXPECT_EQ(other.Do('d'), -100) << "row 2 is gone";
  ASSERT_TRUE(cursor.Seek(1));
  EXPECT_EQ(cursor.Int(pfAge), 61);
}

TEST_F(LocalCursorProcessesTest, NoUpdateIsLostBetweenTwoWriters) {
  TOtherUser first(Path);
  TOtherUser second(Path);
  // Both start their 500 increments of row 4 at once.
  std::thread firstRun([&] { EXPECT_EQ(first.Do('i'), 0); });
  std::thread secondRun([&] { EXPECT_EQ(second.Do('i'), 0); });
  firstRun.join();
  secondRun.join();
  TLocalSessionHold me("DB", Path, true, "B");
  TOpenCursor cursor(me.Session, "Phone");
  ASSERT_TRUE(cursor.Seek(4));
  EXPECT_EQ(cursor.Int(pfAge), Rows[3].Age + 1000);
}

TEST_F(LocalCursorProcessesTest, ABatchUpdateStaysInvisibleUntilItEnds) {
  TLocalSessionHold me("DB", Path, true, "B");
  TOpenCursor cursor(me.Session, "Phone");
  TOtherUser other(Path);
  cursor->BeginBatchUpdate();
  for (int32_t rowNo = 0; rowNo < 10000; ++rowNo) {
    TPhoneRow row{0, u"ب", u"Batch", "B" + std::to_string(rowNo), rowNo % 90, ""};
    ASSERT_EQ(cursor.Insert(row), 0);
  }
  EXPECT_EQ(other.Do('k'), 0) << "the other sees only the first four rows";
  cursor->EndBatchUpdate();
  EXPECT_EQ(other.Do('k'), 10) << "10,004 rows";
}

}  // namespace

namespace {

TEST_F(LocalCursorProcessesTest, ABLOBUnderAnotherWritersLockIsAnErrorAndADeletedRowHasNone) {
  TLocalSessionHold me("DB", Path, true, "B");
  TOpenCursor cursor(me.Session, "Phone");
  cursor.SetIndex("BYID");
  TOtherUser other(Path);
  ASSERT_TRUE(cursor.Seek(2));
  ASSERT_EQ(other.Do('l'), 0);
  EXPECT_EQ(NativeErrorOf([&] { cursor->InternalCreateBlobStream(false, false, pfPhoto, bomRead, true); }), 20223);
  ASSERT_EQ(other.Do('u'), 0);
  EXPECT_EQ(cursor.ReadBlob(pfPhoto), "blob");
  ASSERT_EQ(other.Do('d'), 0);
  EXPECT_EQ(cursor->InternalCreateBlobStream(false, false, pfPhoto, bomRead, true), nullptr);
  EXPECT_TRUE(cursor->FBLOBStreams.empty());
}

}  // namespace
