// The processor's dispatch: which statement a script's first words make,
// and the error, with the token and its position, for those that make
// none; and the shared parse steps of a statement (table reference,
// alias, name list, field list) on their own.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "engine/sql/ZIXSQLIndexStatements.h"
#include "engine/sql/ZIXSQLProcessor.h"
#include "engine/sql/ZIXSQLTransactionStatements.h"
#include "tests/engine/sql/QueryTestSupport.h"

namespace sql_dispatch_test {

// What a script's first command makes: the statement's class, or an error
// code with the text that must appear in its message.
struct TDispatchCase {
  std::u16string Script;
  const std::type_info* Statement;  // nullptr when an error is expected
  int32_t Code;
  std::string MessagePart;
};

// The statement the first command of script makes, or the error.
TQueryError ParseFirstCommand(const std::u16string& script, const std::type_info*& statement) {
  // Cleared first, so a script that fails or makes no command leaves it null. The test reads it
  // only for cases that expect a statement.
  statement = nullptr;
  TZIXQuery query;
  // The processor is given a query with no database name set. Only parsing happens here; nothing
  // is executed.
  TZIXLocalSQLProcessor processor(&query);
  // The cases that expect a statement also expect code 0 from this call. The error cases compare
  // its code and message against the table.
  return QueryErrorOf([&] {
    // The lexer reads the whole script and is given the processor's parameter list.
    // ParseNextCommand takes only the first command from it.
    TZIXLexer lexer(script, &processor.SQLParams(), false);
    // ParseNextCommand gives True when it made a statement. The typeid of the dereferenced pointer
    // names its dynamic class, because TZIXSQLCommand has virtual members. An error or a blank
    // script leaves statement null.
    if (processor.ParseNextCommand(lexer)) statement = &typeid(*processor.CurrentStatement());
  });
}

// A statement that only reads a table reference, for the shared steps.
class TTableReference : public TZIXSQLCommand {
 public:
  using TZIXSQLCommand::TZIXSQLCommand;
  // Parse takes the current token first, so the table-name step starts on the command's first
  // word. It then fills the five members below.
  void Parse() override {
    GetCurrentToken();
    ParseTableNameToken(DatabaseFileName, TableName, TableAlias, Password, InMemory);
  }
  // Never run. The shared-step tests only parse this command.
  void ExecSQL(TZIXQuery*, bool, bool, bool&, TZIXAO*, TZIXCursor*) override {}

  // TableAlias starts as "unchanged", so a case that expects "" shows the parse cleared it when no
  // alias was given.
  std::string DatabaseFileName, TableName, TableAlias = "unchanged";
  std::u16string Password;
  bool InMemory = false;
};

// A statement made of a list of names, or of field references.
class TNameList : public TZIXSQLCommand {
 public:
  // fieldReferences picks the step under test: ParseColumnList for plain names, or ParseFieldList
  // for field references.
  TNameList(TZIXLexer* lexer, TZIXQuery* query, bool fieldReferences)
      : TZIXSQLCommand(lexer, query), FFieldReferences(fieldReferences) {}
  void Parse() override {
    GetCurrentToken();
    if (!FFieldReferences) {
      ParseColumnList(Names);
      return;
    }
    TZIXFields fields;
    ParseFieldList(fields);
    // In field mode Names is built here from the parsed fields. In name mode ParseColumnList is
    // handed the pointer itself.
    Names = std::make_unique<std::vector<std::string>>();
    // Each entry joins the table and field with '|', and the table part is empty when unqualified.
    // For example, "a, t.b" gives "|a" and "t|b".
    for (const TZIXSelectListItem& item : fields.Items) Names->push_back(item.TableName + "|" + item.FieldName);
  }
  void ExecSQL(TZIXQuery*, bool, bool, bool&, TZIXAO*, TZIXCursor*) override {}

  std::unique_ptr<std::vector<std::string>> Names;

 private:
  bool FFieldReferences;
};

}  // namespace sql_dispatch_test

using namespace sql_dispatch_test;

TEST(SQLDispatch, FirstWordsMakeTheirStatementOrTheDispatchErrorAtTheOffendingToken) {
  const std::vector<TDispatchCase> cases = {
      {u"CREATE UNIQUE INDEX ix ON t (a)", &typeid(TZIXDDLCreateIndex), 0, ""},
      {u"create index ix on t (a)", &typeid(TZIXDDLCreateIndex), 0, ""},
      {u"DROP INDEX t.ix", &typeid(TZIXDDLDropIndex), 0, ""},
      {u"START TRANSACTION", &typeid(TZIXSQLStartTransaction), 0, ""},
      {u"COMMIT", &typeid(TZIXSQLCommit), 0, ""},
      {u"COMMIT WORK", &typeid(TZIXSQLCommit), 0, ""},
      {u"ROLLBACK", &typeid(TZIXSQLRollback), 0, ""},
      {u";; -- nothing here\n; COMMIT", &typeid(TZIXSQLCommit), 0, ""},
      {u"", nullptr, ZIXErrBlankScript, "Blank SQL command"},
      {u"-- a comment\n/* and another */ ;;", nullptr, ZIXErrBlankScript, "Blank SQL command"},
      {u"CREATE VIEW v AS SELECT 1", nullptr, ZIXErrCreateObjectType,
       "Object type keyword expected, but 'VIEW' found at line 1, column 8"},
      {u"CREATE", nullptr, ZIXErrCreateAlone, "Unexpected end of SQL command found at line 1, column 1"},
      {u"DROP VIEW v", nullptr, ZIXErrDropObjectType, "but 'VIEW' found at line 1, column 6"},
      {u"  DROP", nullptr, ZIXErrDropAlone, "Unexpected end of SQL command found at line 1, column 3"},
      {u"ALTER INDEX ix", nullptr, ZIXErrAlterObjectType, "but 'INDEX' found at line 1, column 7"},
      {u"\nALTER", nullptr, ZIXErrAlterAlone, "Unexpected end of SQL command found at line 2, column 1"},
      {u"RENAME", nullptr, ZIXErrRenameAlone, "Unexpected end of SQL command found at line 1, column 1"},
      {u"42 x", nullptr, ZIXErrUnknownStatementToken, "SQL token expected, but '42' found at line 1, column 1"},
      {u"'text'", nullptr, ZIXErrUnknownStatementToken, "but 'text' found at line 1, column 1"},
      {u"frobnicate t", nullptr, ZIXErrUnknownStatementToken, "but 'frobnicate' found"},
      {u"\n   GRANT ALL", nullptr, ZIXErrUnknownStatementWord,
       "SQL token expected, but 'GRANT' found at line 2, column 4"},
      // The statements' own parse errors pass on from the dispatch.
      {u"CREATE INDEX ON t (a)", nullptr, ZIXErrOnKeywordExpected,
       "'ON' keyword expected, but 't' found at line 1, column 17"},
      {u"CREATE UNIQUE ix ON t (a)", nullptr, ZIXErrIndexKeywordAfterUnique, "but 'ix' found"},
      {u"CREATE INDEX ix FOR t (a)", nullptr, ZIXErrOnKeywordWrongWord, "but 'FOR' found"},
      {u"CREATE INDEX ix ON t a", nullptr, ZIXErrIndexFieldsParenthesisExpected, "'(' symbol expected"},
      {u"CREATE INDEX ix ON t", nullptr, ZIXErrIndexFieldsParenthesisExpected, "'(' symbol expected"},
      {u"CREATE INDEX ix ON t (1)", nullptr, ZIXErrIndexFieldNameExpected, "but '1' found"},
      {u"DROP INDEX ix", nullptr, ZIXErrDropIndexTableNameExpected, "Table name expected, but 'ix' found"},
      {u"DROP INDEX", nullptr, ZIXErrDropIndexBlank, "Unexpected end of SQL command"},
      {u"DROP INDEX db.t.", nullptr, ZIXErrDropIndexNameMissing, "Unexpected end of SQL command"},
      {u"START", nullptr, ZIXErrStartAlone, "Unexpected end of SQL command found at line 1, column 1"},
      {u"START WORK", nullptr, ZIXErrTransactionExpected,
       "Token 'TRANSACTION' expected, but 'WORK' found at line 1, column 7"},
  };
  // Each case parses its script in a fresh query and processor, so no state carries over from the
  // case before.
  for (const TDispatchCase& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.Script));
    const std::type_info* statement = nullptr;
    TQueryError error = ParseFirstCommand(c.Script, statement);
    EXPECT_EQ(error.Code, c.Code) << error.Message;
    // An empty MessagePart is found at position 0 of any message, so the cases that expect a
    // statement pass this check.
    EXPECT_NE(error.Message.find(c.MessagePart), std::string::npos) << error.Message;
    // The statement's class is compared only when one is expected. Error cases do not check what
    // statement holds.
    if (c.Statement != nullptr) {
      ASSERT_NE(statement, nullptr);
      EXPECT_EQ(*statement, *c.Statement);
    }
  }
}

// Two commands sit in one lexer, split by ';'. Each ParseNextCommand takes the next one, and the
// third call finds none and gives False.
TEST(SQLDispatch, TheIndexStatementsKeepWhatTheyRead) {
  TZIXQuery query;
  TZIXLocalSQLProcessor processor(&query);
  TZIXLexer lexer(u"CREATE UNIQUE INDEX ix ON t (a DESC, b NOCASE, c DESC ASC NOCASE CASE);"
                  u"DROP INDEX db.t.ix PASSWORD 'pw'",
                  &processor.SQLParams(), false);
  ASSERT_TRUE(processor.ParseNextCommand(lexer));
  auto* create = dynamic_cast<TZIXDDLCreateIndex*>(processor.CurrentStatement());
  ASSERT_NE(create, nullptr);
  EXPECT_TRUE(create->Unique);
  EXPECT_EQ(create->IndexName, "ix");
  EXPECT_EQ(create->TableName, "t");
  ASSERT_EQ(create->ZIXIndexFields.size(), 3u);
  // The tuples are (name, desc, nocase). For c, "DESC ASC NOCASE CASE" ends with both False: the
  // later word of each pair is the one kept.
  const std::vector<std::tuple<std::string, bool, bool>> fields = {{"a", true, false}, {"b", false, true},
                                                                   {"c", false, false}};
  for (size_t i = 0; i < fields.size(); ++i) {
    EXPECT_EQ(create->ZIXIndexFields[i].FieldName, std::get<0>(fields[i]));
    EXPECT_EQ(create->ZIXIndexFields[i].desc, std::get<1>(fields[i]));
    EXPECT_EQ(create->ZIXIndexFields[i].nocase, std::get<2>(fields[i]));
  }
  ASSERT_TRUE(processor.ParseNextCommand(lexer));
  auto* drop = dynamic_cast<TZIXDDLDropIndex*>(processor.CurrentStatement());
  ASSERT_NE(drop, nullptr);
  EXPECT_EQ(drop->DatabaseFileName, "db");
  EXPECT_EQ(drop->TableName, "t");
  EXPECT_EQ(drop->IndexName, "ix");
  EXPECT_EQ(drop->Password, u"pw");
  EXPECT_FALSE(processor.ParseNextCommand(lexer));
}

// The password can stand before or after the field list's names, and in either place it is not
// counted as a field.
TEST(SQLDispatch, APasswordMayStandAmongTheIndexFields) {
  TZIXQuery query;
  TZIXLocalSQLProcessor processor(&query);
  TZIXSQLParam* secret = processor.SQLParams().AddCreated();
  secret->Name = u"S";
  // The value holds a quote, a semicolon and a comment marker. The test expects it back exactly as
  // the Password, not read as SQL.
  secret->SetAsWideString(u"it's; --");
  for (const std::u16string text : {u"CREATE INDEX ix ON t (a, PASSWORD :S)", u"CREATE INDEX ix ON t (PASSWORD :S, a)"}) {
    TZIXLexer lexer(text, &processor.SQLParams(), false);
    ASSERT_TRUE(processor.ParseNextCommand(lexer));
    auto* create = dynamic_cast<TZIXDDLCreateIndex*>(processor.CurrentStatement());
    ASSERT_NE(create, nullptr);
    EXPECT_EQ(create->Password, u"it's; --");
    ASSERT_EQ(create->ZIXIndexFields.size(), 1u);
    EXPECT_EQ(create->ZIXIndexFields[0].FieldName, "a");
  }
  // A literal password followed directly by a name, with no comma, is refused with the separator
  // error.
  TQueryError error = QueryErrorOf([&] {
    TZIXLexer lexer(u"CREATE INDEX ix ON t (a, PASSWORD 'x' b)", &processor.SQLParams(), false);
    processor.ParseNextCommand(lexer);
  });
  EXPECT_EQ(error.Code, ZIXErrIndexFieldSeparatorExpected);
}

TEST(SQLDispatch, ATableReferenceGivesItsParts) {
  struct TCase {
    std::u16string Text;
    std::string DatabaseFileName, TableName, TableAlias;
    std::u16string Password;
    bool InMemory;
    // The token left current after the reference. An empty Rest means that check is skipped for
    // the case.
    std::u16string Rest;  // the token left current
  };
  const std::vector<TCase> cases = {
      {u"t", "", "t", "", u"", false, u""},
      {u"MEMORY t AS x PASSWORD 'secret' WHERE", "", "t", "x", u"secret", true, u"WHERE"},
      {u"db.t y", "db", "t", "y", u"", false, u""},
      {u"\"/tmp/a b.ZIX\".[my table] AS 'q r' WHERE", "/tmp/a b.ZIX", "my table", "q r", u"", false, u"WHERE"},
      {u"t WHERE", "", "t", "", u"", false, u"WHERE"},
      {u":d.:t AS :a PASSWORD :p", "file'; --.ZIX", "t */ x", "al;ias", u"pass'word", false, u""},
  };
  // These values look like SQL on purpose. The last case shows that ":d.:t AS :a PASSWORD :p"
  // takes each placeholder's value verbatim as the file, table, alias and password.
  TZIXSQLParams params;
  const std::vector<std::pair<std::u16string, std::u16string>> values = {
      {u"d", u"file'; --.ZIX"}, {u"t", u"t */ x"}, {u"a", u"al;ias"}, {u"p", u"pass'word"}};
  for (const auto& [name, value] : values) {
    TZIXSQLParam* param = params.AddCreated();
    param->Name = name;
    param->SetAsWideString(value);
  }
  for (const TCase& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.Text));
    TZIXLexer lexer(c.Text, &params, false);
    // GetNextCommand must run before the command is made, so there is a current command for Parse
    // to read tokens from.
    ASSERT_TRUE(lexer.GetNextCommand());
    // The five parts are read from the command returned here, after its Parse has run.
    std::unique_ptr<TTableReference> reference = MakeParsedCommand<TTableReference>(&lexer, nullptr);
    EXPECT_EQ(reference->DatabaseFileName, c.DatabaseFileName);
    EXPECT_EQ(reference->TableName, c.TableName);
    EXPECT_EQ(reference->TableAlias, c.TableAlias);
    EXPECT_EQ(reference->Password, c.Password);
    EXPECT_EQ(reference->InMemory, c.InMemory);
    if (!c.Rest.empty()) {
      EXPECT_EQ(reference->CurrentToken().Text, c.Rest);
    }
  }
}

// Each text fails at the token named in its message. For example, "MEMORY" alone reports the end
// at column 1, and "db.," reports the ',' at column 4.
TEST(SQLDispatch, AMalformedTableReferenceNamesTheTokenThatIsWrong) {
  const std::vector<std::tuple<std::u16string, int32_t, std::string>> cases = {
      {u"(a)", ZIXErrTableNameExpected, "Table name expected, but '(' found at line 1, column 1"},
      {u"", ZIXErrTableNameExpected, "Table name expected, but '' found"},
      {u"MEMORY ,", ZIXErrTableNameAfterMemoryExpected, "but ',' found at line 1, column 8"},
      {u"MEMORY", ZIXErrUnexpectedEndOfCommand, "Unexpected end of SQL command found at line 1, column 1"},
      {u"t PASSWORD secret", ZIXErrQuotedPasswordExpected, "but 'secret' found at line 1, column 12"},
      {u"t AS ,", ZIXErrFieldPseudonymExpected, "Field pseudonym expected, but ',' found at line 1, column 6"},
      {u"db.,", ZIXErrTableNameExpected, "but ',' found at line 1, column 4"},
  };
  for (const auto& [text, code, message] : cases) {
    SCOPED_TRACE(WideToUtf8(text));
    TQueryError error = QueryErrorOf([&] {
      // No parameter list is given, since none of these texts holds a placeholder.
      TZIXLexer lexer(text, nullptr, false);
      lexer.GetNextCommand();
      MakeParsedCommand<TTableReference>(&lexer, nullptr);
    });
    EXPECT_EQ(error.Code, code) << error.Message;
    EXPECT_NE(error.Message.find(message), std::string::npos) << error.Message;
  }
}

// Each list stops at the first token that is not part of it. "FROM" ends the first case without an
// error, while a number where a name should be fails with its own code.
TEST(SQLDispatch, NameListsAndFieldListsAreReadUpToTheirFirstForeignToken) {
  struct TCase {
    std::u16string Text;
    bool FieldReferences;
    std::vector<std::string> Names;
    int32_t Code;
  };
  const std::vector<TCase> cases = {
      {u"a, [b c], \"d\" FROM", false, {"a", "b c", "d"}, 0},
      {u"a", false, {"a"}, 0},
      {u"1, a", false, {}, ZIXErrColumnListNameExpected},
      {u"a, 1", false, {}, ZIXErrColumnListUnexpectedToken},
      {u"a, t.b", true, {"|a", "t|b"}, 0},
      {u"a + 1", true, {}, ZIXErrFieldListNotAField},
      {u"a, 1", true, {}, ZIXErrFieldListUnexpectedToken},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.Text));
    std::vector<std::string> names;
    TQueryError error = QueryErrorOf([&] {
      TZIXLexer lexer(c.Text, nullptr, false);
      lexer.GetNextCommand();
      // Built with no query, and Parse is called directly, since only parsing is under test.
      auto list = std::make_unique<TNameList>(&lexer, nullptr, c.FieldReferences);
      list->Parse();
      // Copied only after Parse returns, so every failing case leaves names empty. That is why
      // those cases expect an empty list.
      names = *list->Names;
    });
    EXPECT_EQ(error.Code, c.Code) << error.Message;
    EXPECT_EQ(names, c.Names);
  }
}
