// The element list of the table statements, parsed from the lexer alone:
// column types and options, column and table indexes, and the errors of
// each part, with the token they name.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "engine/expr/ZIXLexer.h"
#include "engine/sql/ZIXDDLTable.h"
#include "engine/sql/ZIXSQLCommand.h"
#include "engine/values/ZIXExcept.h"
#include "platform/os/Text.h"

namespace ddl_table_elements_test {

// CREATE TABLE t followed by the elements, parsed as the processor does
// it: the statement begins at TABLE.
class TElementList {
 public:
  // The lexer holds the whole CREATE TABLE text. GetNextCommand and one more token are read before
  // MakeParsedCommand hands the lexer to the create-table parser. So the constructor alone runs
  // the parse, and any parse error leaves it as an exception, which RaisedBy catches.
  explicit TElementList(const std::u16string& elements) : FLexer(u"CREATE TABLE t " + elements, nullptr, false) {
    FLexer.GetNextCommand();
    // The token read here is thrown away; only the lexer's advance past it matters.
    TToken table;
    FLexer.GetNextToken(table);
    FStatement = MakeParsedCommand<TZIXDDLCreateTable>(&FLexer, nullptr);
  }

  // Both accessors return references into the owned statement, so they are valid only while this
  // TElementList lives.
  const TSQLFieldDefs& SQLFieldDefs() const { return FStatement->SQLFieldDefs; }
  const std::vector<TZIXDDLTableManipulation::TZIXIndex>& Indexes() const { return FStatement->Indexes; }

 private:
  // Members are destroyed in reverse order, so FStatement goes before the lexer it was parsed
  // from.
  TZIXLexer FLexer;
  std::unique_ptr<TZIXDDLCreateTable> FStatement;
};

// Code 0 with an empty message means the action raised nothing.
struct TRaised {
  int32_t Code = 0;
  std::string Message;
};

// Only EZIXException is caught; any other exception leaves the test. The result takes the native
// code and message from the exception.
TRaised RaisedBy(const std::function<void()>& action) {
  try {
    action();
  } catch (const EZIXException& error) {
    return {error.NativeError, error.Message()};
  }
  return {};
}

}  // namespace ddl_table_elements_test

using namespace ddl_table_elements_test;

// INCREMENT fills AutoincIncrement and INITIALVALUE fills AutoincLastValue. Options the text
// leaves out keep their new* flags false, as with the length and NOT NULL of id.
TEST(DDLTableElements, AnAutoincColumnWithOptionsARequiredDefaultedTextAndAPrimaryKey) {
  TElementList list(
      u"(id AUTOINC(INTEGER, INCREMENT 2, INITIALVALUE 100), name VARCHAR(20) NOT NULL DEFAULT 'x', "
      u"PRIMARY KEY (id))");
  ASSERT_EQ(list.SQLFieldDefs().GetCount(), 2);
  const TSQLFieldDef& id = *list.SQLFieldDefs().GetDef(0);
  EXPECT_EQ(id.FieldName, "id");
  EXPECT_EQ(id.FieldType, aftAutoInc);
  EXPECT_TRUE(id.newAutoincIncrement);
  EXPECT_EQ(id.AutoincIncrement, 2);
  EXPECT_TRUE(id.newAutoincLastValue);
  EXPECT_EQ(id.AutoincLastValue, 100);
  EXPECT_FALSE(id.newLength);
  EXPECT_FALSE(id.newRequired);
  const TSQLFieldDef& name = *list.SQLFieldDefs().GetDef(1);
  EXPECT_EQ(name.FieldType, aftString);
  EXPECT_EQ(name.Length, 20);
  EXPECT_TRUE(name.newRequired && name.Required);
  ASSERT_TRUE(name.newDefaultValue);
  // The quoted SQL string is kept as a double-quoted text, so 'x' becomes "x".
  EXPECT_EQ(name.DefaultValue.AsWideString(), u"\"x\"");
  ASSERT_EQ(list.Indexes().size(), 1u);
  EXPECT_TRUE(list.Indexes()[0].Primary);
  EXPECT_FALSE(list.Indexes()[0].Unique);
  // The parser leaves an unnamed primary key with an empty name.
  EXPECT_EQ(list.Indexes()[0].IndexName, "");
  ASSERT_EQ(list.Indexes()[0].IndexFields.size(), 1u);
  EXPECT_EQ(list.Indexes()[0].IndexFields[0].FieldName, "id");
}

// The column-level UNIQUE on a becomes an index of its own, listed before the table-level INDEX
// ib. An explicit NULL on c sets newRequired with Required false, which differs from giving no
// option.
TEST(DDLTableElements, AColumnKeyAndANamedIndexWithDescendingAndCaseInsensitiveFields) {
  TElementList list(u"(a INTEGER UNIQUE, b INTEGER, c VARCHAR(5) NULL, INDEX ib (b DESC NOCASE, c ASC CASE))");
  ASSERT_EQ(list.SQLFieldDefs().GetCount(), 3);
  EXPECT_TRUE(list.SQLFieldDefs().GetDef(2)->newRequired);
  EXPECT_FALSE(list.SQLFieldDefs().GetDef(2)->Required);
  ASSERT_EQ(list.Indexes().size(), 2u);
  EXPECT_TRUE(list.Indexes()[0].Unique);
  EXPECT_EQ(list.Indexes()[0].IndexFields[0].FieldName, "a");
  EXPECT_EQ(list.Indexes()[1].IndexName, "ib");
  ASSERT_EQ(list.Indexes()[1].IndexFields.size(), 2u);
  // DESC and NOCASE hold per field; ASC and CASE on c leave both flags false.
  EXPECT_TRUE(list.Indexes()[1].IndexFields[0].desc);
  EXPECT_TRUE(list.Indexes()[1].IndexFields[0].nocase);
  EXPECT_FALSE(list.Indexes()[1].IndexFields[1].desc);
  EXPECT_FALSE(list.Indexes()[1].IndexFields[1].nocase);
}

TEST(DDLTableElements, AutoincWidthsBoundsAndBlobOptions) {
  TElementList list(
      u"(a AUTOINC(SMALLINT NOCYCLED NOMAXVALUE), b AUTOINCBYTE(CYCLED, MINVALUE 3), "
      u"m BLOB BLOBBLOCKSIZE 1024 BLOBCOMPRESSIONALGORITHM ZLIB BLOBCOMPRESSIONMODE 6, "
      u"n INTEGER MINVALUE 5 MAXVALUE 9, o INTEGER NOMINVALUE, IF NOT EXISTS p INTEGER, UNIQUE INDEX (n))");
  const TSQLFieldDef& a = *list.SQLFieldDefs().GetDef(0);
  EXPECT_EQ(a.FieldType, aftAutoIncSmallint);
  EXPECT_TRUE(a.newAutoincCycled && !a.AutoincCycled);
  // NOMAXVALUE stores INT64_MAX as the bound.
  EXPECT_EQ(a.AutoincMaxValue, INT64_MAX);
  const TSQLFieldDef& b = *list.SQLFieldDefs().GetDef(1);
  EXPECT_EQ(b.FieldType, aftAutoIncByte);
  EXPECT_TRUE(b.AutoincCycled);
  EXPECT_EQ(b.AutoincMinValue, 3);
  const TSQLFieldDef& m = *list.SQLFieldDefs().GetDef(2);
  EXPECT_EQ(m.BlobBlockSize, 1024);
  EXPECT_TRUE(m.newBlobCompressionAlgorithm);
  // Only checks that ZLIB maps to some nonzero algorithm, not which one.
  EXPECT_NE(m.BlobCompressionAlgorithm, 0);
  EXPECT_EQ(m.BlobCompressionMode, 6);
  const TSQLFieldDef& n = *list.SQLFieldDefs().GetDef(3);
  EXPECT_EQ(n.MinValue.AsInt64(), 5);
  EXPECT_EQ(n.MaxValue.AsInt64(), 9);
  // NOMINVALUE sets the flag with a null MinValue, so a removed bound can be told apart from an
  // absent one.
  EXPECT_TRUE(list.SQLFieldDefs().GetDef(4)->newMinValue);
  EXPECT_TRUE(list.SQLFieldDefs().GetDef(4)->MinValue.IsNull());
  // IF NOT EXISTS before a column name marks only that column; the name after it is still read.
  EXPECT_TRUE(list.SQLFieldDefs().GetDef(5)->CreateIfNotExists);
  EXPECT_EQ(list.SQLFieldDefs().GetDef(5)->FieldName, "p");
  ASSERT_EQ(list.Indexes().size(), 1u);
  EXPECT_TRUE(list.Indexes()[0].Unique);
  EXPECT_EQ(list.Indexes()[0].IndexName, "");
}

// Expressions are evaluated while parsing, so 1 + 2 gives 3. The bare word now and the string
// 'current_date' both come out as upper-case keywords, and a doubled quote collapses to one.
// UPPER('now') yields a text, so it stays quoted as "NOW" and is not the keyword. A second DEFAULT
// of NOW after 1 replaces the first without an error.
TEST(DDLTableElements, DefaultsOfEveryKind) {
  struct TCase {
    std::u16string Text;
    bool IsNull;
    std::u16string Value;
  };
  const TCase cases[] = {
      {u"(a INTEGER DEFAULT 1 + 2)", false, u"3"},
      {u"(a INTEGER DEFAULT now)", false, u"NOW"},
      {u"(a DATE DEFAULT 'current_date')", false, u"CURRENT_DATE"},
      {u"(a VARCHAR(3) DEFAULT 'it''s')", false, u"\"it's\""},
      {u"(a INTEGER DEFAULT NULL)", true, u""},
      {u"(a INTEGER DEFAULT 1 DEFAULT NOW)", false, u"NOW"},
      {u"(a VARCHAR(9) DEFAULT UPPER('now'))", false, u"\"NOW\""},
  };
  for (const TCase& c : cases) {
    // Each failure is labelled with its case text, converted to UTF-8.
    SCOPED_TRACE(WideToUtf8(c.Text));
    TElementList list(c.Text);
    const TSQLFieldDef& a = *list.SQLFieldDefs().GetDef(0);
    EXPECT_TRUE(a.newDefaultValue);
    // DEFAULT NULL still sets newDefaultValue; only the value is null.
    EXPECT_EQ(a.DefaultValue.IsNull(), c.IsNull);
    if (!c.IsNull) {
      EXPECT_EQ(a.DefaultValue.AsWideString(), c.Value);
    }
  }
}

// Positions count over the whole text, which begins with the 15 characters of "CREATE TABLE t ".
// For "a INTEGER", a is column 16 and INTEGER starts at 18. For "(a INTEGER NOT x)", x lands at
// 31.
TEST(DDLTableElements, ErrorsNameTheirTokenAndPosition) {
  struct TCase {
    std::u16string Text;
    int32_t Code;
    std::string InMessage;
  };
  const TCase cases[] = {
      {u"a INTEGER", 30226, "Token '(' expected, but 'INTEGER' found at line 1, column 18"},
      {u"(a FOO)", 30232, "Unknown field type 'FOO' at line 1, column 19"},
      {u"(s VARCHAR)", 30233, "'(' symbol expected, but ')' found"},
      {u"(s VARCHAR(x))", 30235, "Decimal constant expected, but 'x' found"},
      {u"(s VARCHAR(5 6))", 30236, "')' or ',' symbol expected, but '6' found"},
      {u"(a INTEGER DEFAULT 1 DEFAULT 2)", 30299, "default value for column 'a' declared twice"},
      {u"(a INTEGER DEFAULT NOW DEFAULT 1)", 30299, "default value for column 'a' declared twice"},
      {u"(a INTEGER NOT x)", 30237, "'NULL' expected (for NOT NULL), but 'x' found at line 1, column 31"},
      {u"(a INTEGER NOT DEFAULT)", 2011, "'NULL' expected (for NOT NULL), but 'DEFAULT' found"},
      {u"(a INTEGER NOT NULL 5)", 30229, "')' or ',' symbol expected, but '5' found"},
      {u"(5 INTEGER)", 30227, "Field name expected, but '5' found"},
      {u"(a 'INTEGER')", 30228, "Field type expected, but 'INTEGER' found"},
      {u"(a AUTOINC(VARCHAR))", 30295, "Unsupported Autoinc DataType (VARCHAR)"},
      {u"(a AUTOINC(INTEGER SMALLINT))", 30294, "Unexpected token 'SMALLINT'"},
      {u"(a AUTOINCWORD(INTEGER))", 30294, "Unexpected token 'INTEGER'"},
      {u"(a AUTOINC(INCREMENT x))", 30292, "Integer expected, but 'x' found"},
      {u"(a AUTOINC(INCREMENT 99999999999999999999))", 30291, "Integer expected"},
      {u"(m BLOB BLOBCOMPRESSIONMODE 256)", 30291, "Integer expected, but '256' found"},
      // Modes run from 0 to 9; a stored 10 would make the table unreadable.
      {u"(m BLOB BLOBCOMPRESSIONMODE 10)", 30291, "Integer expected, but '10' found"},
      {u"(m BLOB BLOBCOMPRESSIONMODE 99)", 30291, "Integer expected, but '99' found"},
      {u"(a INTEGER DEFAULT )", 30297, "Error parsing parameter ')'"},
      {u"(a INTEGER DEFAULT b)", 30297, "Error parsing parameter 'b'"},
      {u"(UNIQUE KEY (a))", 30268, "'INDEX' keyword expected, but 'KEY' found"},
      {u"(UNIQUE x (a))", 30267, "'INDEX' keyword expected, but 'x' found"},
      {u"(INDEX 5 (a))", 30269, "index name expected, but '5' found"},
      {u"(INDEX ix (5))", 30274, "Field name expected, but '5' found"},
      {u"(IF EXISTS a INTEGER)", 30488, "Token 'NOT' expected, but 'EXISTS' found"},
      {u"(IF NOT a INTEGER)", 30489, "Token 'EXISTS' expected, but 'a' found"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.Text));
    // The lambda only builds and drops the list. A case that parses raises nothing and gives code
    // 0, which fails the code check.
    TRaised raised = RaisedBy([&] { TElementList list(c.Text); });
    EXPECT_EQ(raised.Code, c.Code);
    // The full message is printed when the expected part is not in it.
    EXPECT_NE(raised.Message.find(c.InMessage), std::string::npos) << raised.Message;
  }
}
