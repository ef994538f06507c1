// Constant and field nodes: literals, binding to cursors, buffers and
// operators, reading values, aliases and field lists.
#include <gtest/gtest.h>

#include "engine/values/ZIXStream.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/expr/ExprTestSupport.h"

namespace {

// A cursor of three rows: ID integer, NAME string(10), WNAME wide string(10).
class ExprLeaves : public ::testing::Test {
 protected:
  void SetUp() override {
    // The third row is posted with only ID set, so its NAME and WNAME keep the NULL flag;
    // NullFlagWinsOverBytes reads NAME on that row.
    cursor.AddField("ID", aftInteger);
    cursor.AddField("NAME", aftString, 10);
    cursor.AddField("WNAME", aftWideString, 10);
    cursor.Open();
    AddRow(1, "one");
    AddRow(2, "two");
    cursor.AppendRow();
    cursor.SetRaw(0, int32_t(3));
    cursor.Post();
  }
  // Each row follows the same order: append, write ID raw and NAME as text, then post.
  void AddRow(int32_t id, const std::string& name) {
    cursor.AppendRow();
    cursor.SetRaw(0, id);
    cursor.SetText(1, name);
    cursor.Post();
  }

  // Gives blobs one row, ID and a non-NULL wide memo MEMO, and a node of
  // MEMO on that row's buffer, which is not the cursor's current one.
  std::unique_ptr<TZIXExprNodeField> WideMemoOnARow(TZIXTestCursor& blobs) {
    blobs.AddField("ID", aftInteger);
    blobs.AddField("MEMO", aftWideMemo);
    blobs.Open();
    blobs.AppendRow();
    // MEMO is field 1. Its NULL flag is cleared in the current buffer before Post, so the posted
    // row holds a non-NULL memo. A set flag makes the node report NULL whatever the bytes, as
    // NullFlagWinsOverBytes shows.
    SetNullFlag(false, 1, blobs.FCurrentRecordBuffer);
    blobs.Post();
    auto memo = Field(&blobs, "MEMO");
    // The node is bound to Rows()[0] rather than to the current buffer. This lets the blob tests
    // check which buffer is current while the blob is read, and that the old one is back
    // afterwards.
    memo->AssignCursorBuffer(blobs.Rows()[0], false);
    return memo;
  }

  // The session is declared before the cursor because the cursor's initializer takes it, and
  // members are initialised in declaration order.
  TZIXTestSession session;
  TZIXTestCursor cursor{session, "T"};
};

TEST_F(ExprLeaves, FieldReadsTheCurrentRowInPlace) {
  cursor.SetRecNo(2);
  // The lower-case name still finds ID, at field number 0.
  auto id = Field(&cursor, "id");
  EXPECT_EQ(id->FieldNo(), 0);
  EXPECT_EQ(id->GetDataType(), aftInteger);
  EXPECT_EQ(id->GetDataSize(), 4);
  TZIXVariant& value = id->GetDataValue();
  EXPECT_EQ(value.AsInteger(), 2);
  // The value is linked to the row's bytes. That is why rebinding the buffer below changes what it
  // reads without building a new node.
  EXPECT_TRUE(value.IsDataLinked());
  auto name = Field(&cursor, "NAME");
  EXPECT_EQ(name->GetDataValue().AsAnsiString(), "two");
  // NAME was declared with length 10, but FieldSize reports 11, one more than declared.
  EXPECT_EQ(name->FieldSize(), 11);
  EXPECT_EQ(name->BaseFieldType(), bftVarchar);
  // Rebinding to another row is a pointer store.
  name->AssignCursorBuffer(cursor.Rows()[0], false);
  EXPECT_EQ(name->GetDataValue().AsAnsiString(), "one");
}

TEST_F(ExprLeaves, NullFlagWinsOverBytes) {
  cursor.SetRecNo(3);
  auto name = Field(&cursor, "NAME");
  EXPECT_TRUE(name->GetDataValue().IsNull());
  // Writes "abc" and its terminating zero straight into NAME's bytes at its memory offset, leaving
  // the NULL flag set. The value still reads as NULL, so the flag decides, not the content.
  std::memcpy(cursor.FCurrentRecordBuffer + cursor.FFieldDefs->GetDef(1)->FMemoryOffset, "abc", 4);
  EXPECT_TRUE(name->GetDataValue().IsNull());
}

TEST_F(ExprLeaves, BindingErrors) {
  // The node is made with no cursor, for a name the fixture's cursor lacks. Each misuse below
  // raises its own native error code.
  auto unknown = Field(nullptr, "NOPE");
  EXPECT_EQ(NativeErrorOf([&] { unknown->AssignCursor(&cursor, nullptr, nullptr); }), 30115);
  // The same unbound node is given no cursor at all, which raises a different code than a cursor
  // without the field.
  EXPECT_EQ(NativeErrorOf([&] { unknown->AssignCursor(nullptr, nullptr, nullptr); }), 30202);
  EXPECT_EQ(NativeErrorOf([&] { unknown->GetDataType(); }), 30284);
  EXPECT_EQ(NativeErrorOf([&] { unknown->GetDataValue(); }), 30196);
  TTestAO ao({{"T", "ID"}});
  EXPECT_EQ(NativeErrorOf([&] { unknown->AssignAO(&ao, nullptr, nullptr); }), 30197);
}

TEST_F(ExprLeaves, AVisibleFieldIsReadAsThePhysicalFieldItShows) {
  // Only NAME stays visible, under the name ALIASN, so visible position 0 maps to physical field
  // 1.
  cursor.ApplyProjection({"NAME"}, {"ALIASN"});
  cursor.SetRecNo(1);
  // Found by its visible name.
  auto byAlias = Field(&cursor, "ALIASN");
  EXPECT_EQ(byAlias->FieldNo(), 1);
  EXPECT_EQ(byAlias->GetDataValue().AsAnsiString(), "one");
  // Found by the operator's column name: visible position 0 is field 1.
  TZIXExprNodeField byColumn(nullptr, "", "NOPE");
  // FFieldName is NOPE, so the lookup below can succeed only through the operator's column name.
  byColumn.FFieldNameInAO = "ALIASN";
  int32_t fieldNo = -1;
  ASSERT_TRUE(byColumn.FindFieldInCursor(&cursor, fieldNo));
  EXPECT_EQ(fieldNo, 1);
  byColumn.AssignCursor(&cursor, nullptr, nullptr);
  EXPECT_EQ(byColumn.GetDataValue().AsAnsiString(), "one");
}

TEST_F(ExprLeaves, ParentFieldsTakeOnlyParentBuffers) {
  // The node's own cursor has no ID field, so ID can resolve only in the parent cursor.
  TZIXTestSession otherSession;
  TZIXTestCursor own(otherSession, "U");
  own.AddField("OTHER", aftInteger);
  own.Open();
  auto parentField = Field(nullptr, "ID");
  // With no operator and only a parent cursor given, CanBeAssigned succeeds and marks the node to
  // read from the parent.
  EXPECT_TRUE(parentField->CanBeAssigned(nullptr, nullptr, &cursor, false));
  EXPECT_TRUE(parentField->FGetFromParent);
  parentField->AssignCursor(&own, nullptr, &cursor);
  EXPECT_EQ(parentField->LCursor, &cursor);
  // A buffer passed with the parent flag set is taken, giving row 2's ID, 2. The next buffer is
  // passed without the flag and is ignored, so the value stays 2 rather than row 1's 1.
  parentField->AssignCursorBuffer(cursor.Rows()[1], true);
  EXPECT_EQ(parentField->GetDataValue().AsInteger(), 2);
  parentField->AssignCursorBuffer(cursor.Rows()[0], false);
  EXPECT_EQ(parentField->GetDataValue().AsInteger(), 2);

  // The reverse holds for a field of the node's own cursor: the buffer without the parent flag
  // (row 1) is kept, the parent one is ignored, and the value is 1.
  auto ownField = Field(&cursor, "ID");
  ownField->AssignCursorBuffer(cursor.Rows()[0], false);
  ownField->AssignCursorBuffer(cursor.Rows()[1], true);
  EXPECT_EQ(ownField->GetDataValue().AsInteger(), 1);
}

TEST_F(ExprLeaves, FieldsBindToOperatorColumns) {
  TTestAO ao({{"A", "X", aftInteger, 4}, {"A", "NAME", aftString, 21}});
  ao.Rows = {{IntValue(7), TextValue("seven")}, {IntValue(8), TextValue("eight")}};
  // Lower-case "name" and table "a" match column A.NAME, at field number 1. Its declared size 21
  // becomes the data size.
  auto name = Field(nullptr, "name", "a");
  name->AssignAO(&ao, nullptr, nullptr);
  EXPECT_EQ(name->FieldNo(), 1);
  EXPECT_EQ(name->FFieldNameInAO, "NAME");
  EXPECT_EQ(name->GetDataType(), aftString);
  EXPECT_EQ(name->GetDataSize(), 21);
  EXPECT_EQ(name->GetDataValue().AsAnsiString(), "seven");
  // Only the operator's CurrentRow moves, with no rebinding, so each GetDataValue reads the
  // operator's current row.
  ao.CurrentRow = 1;
  EXPECT_EQ(name->GetDataValue().AsAnsiString(), "eight");
  // A reference the operator lacks binds to the enclosing query's operator.
  TTestAO inner({{"B", "Y"}});
  // inner has only B.Y, so X binds to the outer operator ao, which is still on row 1 and gives 8.
  auto outer = Field(nullptr, "X");
  outer->AssignAO(&inner, &ao, nullptr);
  EXPECT_EQ(outer->LAO, &ao);
  EXPECT_EQ(outer->GetDataValue().AsInteger(), 8);
}

TEST_F(ExprLeaves, CanBeAssignedDecidesWhereAReferenceBelongs) {
  TTestAO ao({{"A", "X"}, {"B", "X"}, {"A", "Z"}});
  auto ambiguous = Field(nullptr, "X");
  // X exists under both A and B, so an unqualified X is ambiguous and refused.
  EXPECT_FALSE(ambiguous->CanBeAssigned(&ao, nullptr, nullptr, false));
  auto qualified = Field(nullptr, "X", "B");
  // Qualified as B.X it is accepted. The last argument, true, is kept as
  // FScanOnlyVisibleFieldsInAO.
  EXPECT_TRUE(qualified->CanBeAssigned(&ao, nullptr, nullptr, true));
  EXPECT_FALSE(qualified->FGetFromParent);
  EXPECT_TRUE(qualified->FScanOnlyVisibleFieldsInAO);
  TTestAO parent({{"P", "Q"}});
  auto fromParent = Field(nullptr, "Q");
  // Q is absent from ao but present in the parent operator, so the node is marked to read from the
  // parent.
  EXPECT_TRUE(fromParent->CanBeAssigned(&ao, &parent, nullptr, false));
  EXPECT_TRUE(fromParent->FGetFromParent);
  auto nowhere = Field(nullptr, "W");
  // W is in neither operator nor the cursor, so every source is refused.
  EXPECT_FALSE(nowhere->CanBeAssigned(&ao, &parent, &cursor, false));
}

TEST_F(ExprLeaves, WideClobIsReadThroughTheTableStream) {
  class TBlobCursor : public TZIXTestCursor {
   public:
    using TZIXTestCursor::TZIXTestCursor;
    // Records the current buffer and the field number at the moment the stream is asked for. The
    // test uses them to see which row was current during the read.
    std::unique_ptr<TZIXStream> CreateTableBlobReadStream(int32_t fieldNo) override {
      SeenBuffer = FCurrentRecordBuffer;
      SeenFieldNo = fieldNo;
      auto stream = std::make_unique<TZIXMemoryStream>();
      const char16_t text[] = u"abc";
      // Six bytes are the three 16-bit characters of u"abc", with no terminator.
      stream->Write(text, 6);
      return stream;
    }
    void ClearBlobsCacheInRecordBuffer(uint8_t* recordBuffer) override { Cleared = recordBuffer; }
    uint8_t* SeenBuffer = nullptr;
    uint8_t* Cleared = nullptr;
    int32_t SeenFieldNo = -1;
  };
  TBlobCursor blobs(session, "B");
  auto memo = WideMemoOnARow(blobs);
  uint8_t* current = blobs.FCurrentRecordBuffer;
  TZIXVariant& value = memo->GetDataValue();
  EXPECT_EQ(value.AsWideString(), u"abc");
  EXPECT_EQ(value.StrLen(), 3);
  // The stream was opened while the bound row was current, and that row's blob cache was cleared.
  // Afterwards the earlier current buffer is back, so the read swaps the bound row in and restores
  // the cursor.
  EXPECT_EQ(blobs.SeenBuffer, blobs.Rows()[0]);
  EXPECT_EQ(blobs.SeenFieldNo, 1);
  EXPECT_EQ(blobs.Cleared, blobs.Rows()[0]);
  EXPECT_EQ(blobs.FCurrentRecordBuffer, current);
}

TEST_F(ExprLeaves, AWideClobHandedOverInPlaceIsReadWithoutAStream) {
  class TInPlaceCursor : public TZIXTestCursor {
   public:
    using TZIXTestCursor::TZIXTestCursor;
    bool ReadTableBlobInPlace(int32_t fieldNo, const std::function<void(const uint8_t*, int64_t)>& read) override {
      SeenBuffer = FCurrentRecordBuffer;
      SeenFieldNo = fieldNo;
      // Returning false makes the node fall back to CreateTableBlobReadStream. The last part of
      // the test counts that call in Streams.
      if (!InPlace) return false;
      read(reinterpret_cast<const uint8_t*>(Bytes.data()), int64_t(Bytes.size()));
      return true;
    }
    std::unique_ptr<TZIXStream> CreateTableBlobReadStream(int32_t) override {
      ++Streams;
      auto stream = std::make_unique<TZIXMemoryStream>();
      stream->Write(u"st", 4);
      return stream;
    }
    void ClearBlobsCacheInRecordBuffer(uint8_t* recordBuffer) override { Cleared.push_back(recordBuffer); }
    bool InPlace = true;
    // Four bytes, read as two 16-bit characters, give u"in".
    std::string Bytes = std::string("i\0n\0", 4);
    uint8_t* SeenBuffer = nullptr;
    int32_t SeenFieldNo = -1;
    int32_t Streams = 0;
    std::vector<uint8_t*> Cleared;
  };
  TInPlaceCursor blobs(session, "B");
  auto memo = WideMemoOnARow(blobs);
  uint8_t* current = blobs.FCurrentRecordBuffer;
  EXPECT_EQ(memo->GetDataValue().AsWideString(), u"in");
  EXPECT_EQ(blobs.SeenBuffer, blobs.Rows()[0]);
  EXPECT_EQ(blobs.SeenFieldNo, 1);
  // Zero streams were made, so an in-place read replaces the stream entirely, while the blob cache
  // is still cleared once.
  EXPECT_EQ(blobs.Streams, 0);
  EXPECT_EQ(blobs.Cleared, std::vector<uint8_t*>{blobs.Rows()[0]});
  EXPECT_EQ(blobs.FCurrentRecordBuffer, current);
  // An odd byte is dropped, as the stream's reader drops it.
  blobs.Bytes = std::string("a\0b\0c", 5);
  EXPECT_EQ(memo->GetDataValue().AsWideString(), u"ab");
  // Not in place: the stream reads it.
  blobs.InPlace = false;
  // Cleared is emptied so the check below sees only this read's clearing.
  blobs.Cleared.clear();
  EXPECT_EQ(memo->GetDataValue().AsWideString(), u"st");
  EXPECT_EQ(blobs.Streams, 1);
  EXPECT_EQ(blobs.Cleared, std::vector<uint8_t*>{blobs.Rows()[0]});
  EXPECT_EQ(blobs.FCurrentRecordBuffer, current);
}

TEST_F(ExprLeaves, AWideClobsStoredBytesBecomeItsTextUpToTheFirstZero) {
  class TBytesCursor : public TZIXTestCursor {
   public:
    using TZIXTestCursor::TZIXTestCursor;
    std::unique_ptr<TZIXStream> CreateTableBlobReadStream(int32_t) override {
      auto stream = std::make_unique<TZIXMemoryStream>();
      if (!Bytes.empty()) stream->Write(Bytes.data(), int64_t(Bytes.size()));
      return stream;
    }
    std::string Bytes;
  };
  // 5000 characters, so 10000 bytes come from the stream for this case.
  const std::u16string longText(5000, u'\u0645');
  const struct {
    const char* Name;
    std::string Bytes;
    bool Null;
    std::u16string Text;
  } cases[] = {
      {"whole characters", std::string("a\0b\0c\0", 6), false, u"abc"},
      {"an odd byte at the end is dropped", std::string("a\0b\0c", 5), false, u"ab"},
      {"no bytes", "", true, u""},
      {"a zero first", std::string("\0\0a\0", 4), true, u""},
      {"a zero inside ends the text", std::string("a\0b\0\0\0c\0", 8), false, u"ab"},
      {"a long text", std::string(reinterpret_cast<const char*>(longText.data()), longText.size() * 2), false,
       longText},
  };
  TBytesCursor blobs(session, "B");
  blobs.AddField("MEMO", aftWideMemo);
  blobs.Open();
  blobs.AppendRow();
  // MEMO is field 0 in this cursor, so this flag is the one cleared.
  SetNullFlag(false, 0, blobs.FCurrentRecordBuffer);
  blobs.Post();
  auto memo = Field(&blobs, "MEMO");
  memo->AssignCursorBuffer(blobs.Rows()[0], false);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    blobs.Bytes = c.Bytes;
    TZIXVariant& value = memo->GetDataValue();
    // Even when the result is NULL, the value's type is bftWideVarchar.
    EXPECT_EQ(value.DataType(), bftWideVarchar);
    EXPECT_EQ(value.IsNull(), c.Null);
    if (c.Null) continue;
    EXPECT_EQ(value.AsWideString(), c.Text);
    // The size counts one extra character: u"abc" gives (3 + 1) * 2 = 8 bytes.
    EXPECT_EQ(value.DataSize(), int32_t(c.Text.size() + 1) * 2);
  }
}

TEST_F(ExprLeaves, ClobIsReadAsAnsiTextAndFailuresRestoreTheCursor) {
  class TFailingBlobCursor : public TZIXTestCursor {
   public:
    using TZIXTestCursor::TZIXTestCursor;
    std::unique_ptr<TZIXStream> CreateTableBlobReadStream(int32_t) override {
      // Throws native error 20001 when Fail is set, to check that a failing read still restores
      // the cursor.
      if (Fail) throw EZIXException(20001, "Stream failed");
      auto stream = std::make_unique<TZIXMemoryStream>();
      stream->Write("\xd3\xe1\xc7\xe3", 4);
      return stream;
    }
    bool Fail = false;
  };
  TFailingBlobCursor blobs(session, "B");
  blobs.AddField("MEMO", aftMemo);
  blobs.Open();
  blobs.AppendRow();
  SetNullFlag(false, 0, blobs.FCurrentRecordBuffer);
  blobs.Post();
  uint8_t* current = blobs.FCurrentRecordBuffer;
  auto memo = Field(&blobs, "MEMO");
  memo->AssignCursorBuffer(blobs.Rows()[0], false);
  // A plain memo reads as bftVarchar, not as a wide type.
  EXPECT_EQ(memo->GetDataValue().DataType(), bftVarchar);
  EXPECT_EQ(memo->GetDataValue().AsWideString(), u"\u0633\u0644\u0627\u0645");
  blobs.Fail = true;
  // The stream's error reaches the caller with its own code, and the cursor's current buffer is
  // still the one from before the read.
  EXPECT_EQ(NativeErrorOf([&] { memo->GetDataValue(); }), 20001);
  EXPECT_EQ(blobs.FCurrentRecordBuffer, current);
}

TEST(ExprConst, PrefixPatterns) {
  // Only a plain prefix followed by a single trailing % qualifies. The loop refuses a lone %, an
  // inner %, a leading %, an underscore, no % at all and a doubled %; a number is refused too.
  EXPECT_TRUE(Const("abc%")->IsLikePatternEqualToPartialComparePattern());
  for (const char* pattern : {"%", "a%b%", "%abc", "a_c%", "abc", "a%%"})
    EXPECT_FALSE(Const(pattern)->IsLikePatternEqualToPartialComparePattern()) << pattern;
  EXPECT_FALSE(Const(5)->IsLikePatternEqualToPartialComparePattern());
  auto ansi = Const("abc%");
  // Truncation drops the trailing %, keeping the text type: bftVarchar for ANSI, bftWideVarchar
  // for wide.
  ansi->TruncateForPartialCompare();
  EXPECT_EQ(ansi->Value.AsAnsiString(), "abc");
  EXPECT_EQ(ansi->Value.DataType(), bftVarchar);
  auto wide = Const(WideValue(u"\u0633\u0644%"));
  ASSERT_TRUE(wide->IsLikePatternEqualToPartialComparePattern());
  wide->TruncateForPartialCompare();
  EXPECT_EQ(wide->Value.AsWideString(), u"\u0633\u0644");
  EXPECT_EQ(wide->Value.DataType(), bftWideVarchar);
}

TEST(ExprConst, LetterCase) {
  // Digits do not stop a text from being all upper or all lower case; one letter of the other case
  // does.
  EXPECT_TRUE(Const("ABC1")->IsUpperCase());
  EXPECT_FALSE(Const("AbC")->IsUpperCase());
  EXPECT_FALSE(Const(5)->IsUpperCase());
  EXPECT_TRUE(Const("abc1")->IsLowerCase());
  EXPECT_FALSE(Const("aBc")->IsLowerCase());
  EXPECT_TRUE(Const(WideValue(u"\u0633\u0644\u0627\u0645"))->IsUpperCase());
}

TEST(ExprConst, TypeAndSize) {
  // Text sizes are in bytes: 3 for ANSI "abc", 6 for wide u"abc". A number and a typed NULL report
  // 0.
  EXPECT_EQ(Const("abc")->GetDataSize(), 3);
  EXPECT_EQ(Const(WideValue(u"abc"))->GetDataSize(), 6);
  EXPECT_EQ(Const(12345)->GetDataSize(), 0);
  EXPECT_EQ(Null(bftVarchar)->GetDataSize(), 0);
  EXPECT_EQ(Const(1)->GetDataType(), BaseFieldTypeToAdvancedFieldType(bftSignedInt32));
  EXPECT_EQ(Const("x")->GetDataType(), BaseFieldTypeToAdvancedFieldType(bftVarchar));
  EXPECT_TRUE(Const(1)->CanBeAssigned(nullptr, nullptr, nullptr, false));
  auto constant = Const(7);
  // A constant hands out its own Value member, not a copy.
  EXPECT_EQ(&constant->GetDataValue(), &constant->Value);
}

TEST(ExprFieldNames, FillFieldNames) {
  std::vector<std::string> names{"stale"};
  // Names are trimmed and upper-cased. Doubled ';' keep an empty entry, and the old "stale"
  // content is replaced rather than appended to.
  FillFieldNames(names, " a ; b;;c ");
  EXPECT_EQ(names, (std::vector<std::string>{"A", "B", "", "C"}));
  FillFieldNames(names, "");
  EXPECT_TRUE(names.empty());
  int32_t pos = 3;
  std::string name;
  ExtractFieldName("x; yz\t;w", pos, name);
  EXPECT_EQ(name, "yz");
  EXPECT_EQ(pos, 8);
}

TEST(ExprFieldNames, GroupByUsesTheFieldNameOnly) {
  auto field = Field(nullptr, "City", "T");
  // Only the field name City is compared, case-insensitively, with the ';'-separated list; table T
  // plays no part.
  EXPECT_TRUE(field->CanBeUsedInGroupBy("name; city"));
  EXPECT_FALSE(field->CanBeUsedInGroupBy("name"));
}

TEST(ExprFieldNames, AliasesAreReplacedOnce) {
  auto item = [](const std::string& field, const std::string& alias, const std::string& table = "") {
    TZIXSelectListItem result;
    result.FieldName = field;
    result.Pseudonym = alias;
    result.TableName = table;
    return result;
  };
  auto replaced = [](const std::string& table, const std::string& name, const std::vector<TZIXSelectListItem>& list) {
    auto field = Field(nullptr, name, table);
    field->ReplacePseudonyms(list);
    return field->FTableName + "." + field->FFieldName;
  };
  // Two items share alias X, and the first one wins. The lowercase x still matches, so aliases are
  // compared case-insensitively.
  EXPECT_EQ(replaced("", "x", {item("A", "X"), item("B", "X")}), ".A");
  // X is A's field, not C's, although C is called A.
  EXPECT_EQ(replaced("", "X", {item("A", "X"), item("C", "A")}), ".A");
  EXPECT_EQ(replaced("", "A", {item("A", "X"), item("C", "A")}), ".C");
  // Table t matches the item's table T case-insensitively, and the node takes T as its table.
  // Table u matches nothing and is left alone.
  EXPECT_EQ(replaced("t", "X", {item("A", "X", "T")}), "T.A");
  EXPECT_EQ(replaced("u", "X", {item("A", "X", "T")}), "u.X");
  TZIXSelectListItem expression = item("", "X");
  expression.IsExpression = true;
  // Items that are expressions are skipped, so X keeps its name.
  EXPECT_EQ(replaced("", "X", {expression}), ".X");
}

}  // namespace
