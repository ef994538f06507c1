// The query component: the SQL text and its parameters, preparing and
// unpreparing, the affected-row count, the parameters as the processor
// receives them, and the master link.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/sql/ZIXQuery.h"
#include "tests/engine/sql/QueryTestSupport.h"

namespace zix_query_test {

// Reports "engine error" for any EZIXException, the message of an EDatabaseError, and an empty
// string when nothing is thrown. Handlers are tried in order, so an exception that matches both is
// reported as "engine error".
std::string DatabaseErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const EZIXException&) {
    return "engine error";
  } catch (const EDatabaseError& error) {
    return error.Message();
  }
  return "";
}

}  // namespace zix_query_test

using namespace zix_query_test;

// -1 means the count is unknown. The parameter check is on until it is turned off.
TEST(ZIXQuery, ANewQueryKnowsNoAffectedRows) {
  TZIXQuery query;
  EXPECT_EQ(query.RowsAffected(), -1);
  EXPECT_FALSE(query.Prepared());
  EXPECT_TRUE(query.ParamCheck());
}

TEST(ZIXQuery, TooShortOrMissingTextIsRefused) {
  TQueryFixture db;
  // A one-character text is too short to prepare. The failed attempt leaves the query unprepared
  // and holding no database.
  db.Query->SetSQL(u"A");
  EXPECT_EQ(QueryErrorOf([&] { db.Query->Prepare(); }).Code, ZIXErrQueryTextTooShort);
  EXPECT_FALSE(db.Query->Prepared());
  EXPECT_EQ(db.Query->Database(), nullptr);
  // An empty text is refused by both ExecSQL and Open, with a code distinct from too short.
  db.Query->SetSQL(u"");
  EXPECT_EQ(QueryErrorOf([&] { db.Query->ExecSQL(); }).Code, ZIXErrQueryWithoutSQL);
  EXPECT_EQ(QueryErrorOf([&] { db.Query->Open(); }).Code, ZIXErrQueryWithoutSQL);
  // A line break alone is a text, of one line, only too short.
  db.Query->SetSQL(u"\n");
  EXPECT_EQ(QueryErrorOf([&] { db.Query->ExecSQL(); }).Code, ZIXErrQueryTextTooShort);
  // Clearing the text leaves the query inactive and detached from the database.
  db.Query->SetSQL(u"");
  EXPECT_FALSE(db.Query->Active());
  EXPECT_EQ(db.Query->Database(), nullptr);
}

TEST(ZIXQuery, TheSameTextKeepsTheQueryPreparedAndAnotherUnpreparesIt) {
  TQueryFixture db;
  db.Query->SetSQL(u"START TRANSACTION");
  db.Query->Prepare();
  ASSERT_TRUE(db.Query->Prepared());
  ASSERT_NE(db.Query->StmtHandle(), nullptr);
  // Setting an identical text keeps the statement. A different text releases the handle and the
  // database link.
  db.Query->SetSQL(u"START TRANSACTION");
  EXPECT_TRUE(db.Query->Prepared());
  db.Query->SetSQL(u"ROLLBACK");
  EXPECT_FALSE(db.Query->Prepared());
  EXPECT_EQ(db.Query->StmtHandle(), nullptr);
  EXPECT_EQ(db.Query->Database(), nullptr);
}

TEST(ZIXQuery, ExecutingUnpreparesAgainAndKeepsTheAffectedRows) {
  TQueryFixture db;
  // An unprepared query prepares itself only for the run and is unprepared afterwards. The count
  // of 0 remains readable.
  db.Exec(u"START TRANSACTION; ROLLBACK");
  EXPECT_FALSE(db.Query->Prepared());
  EXPECT_EQ(db.Query->RowsAffected(), 0);
  EXPECT_EQ(db.Query->Database(), nullptr);
  // Prepared beforehand, it stays prepared.
  db.Query->SetSQL(u"START TRANSACTION");
  db.Query->Prepare();
  db.Query->ExecSQL();
  EXPECT_TRUE(db.Query->Prepared());
  // The statement really ran: a transaction is open until the rollback below.
  EXPECT_TRUE(db.Db.Database->InTransaction());
  db.Db.Database->Rollback();
  db.Query->UnPrepare();
  // UnPrepare does not clear the affected-row count.
  EXPECT_EQ(db.Query->RowsAffected(), 0);
}

TEST(ZIXQuery, AColonInDoubleQuotesStartsNoParameter) {
  struct TCase {
    std::u16string SQL;
    std::vector<std::u16string> Params;
  };
  // Neither double nor single quotes start a parameter. Parameter names match without regard to
  // case, so :X and :x are one parameter, X.
  const std::vector<TCase> cases = {
      {u"SELECT * FROM T WHERE A=\":\"", {}},
      {u"SELECT * FROM T WHERE A=:X", {u"X"}},
      {u"SELECT * FROM T WHERE A=\":\" AND B=:Y AND C=':Z'", {u"Y"}},
      {u"SELECT * FROM T WHERE A=:X OR B=:x", {u"X"}},
  };
  TZIXQuery query;
  for (const TCase& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.SQL));
    query.SetSQL(c.SQL);
    std::vector<std::u16string> names;
    for (int32_t i = 0; i < query.ParamCount(); ++i) names.push_back(query.Params()[i].Name());
    EXPECT_EQ(names, c.Params);
    EXPECT_EQ(query.Text().find(u"cut colon"), std::u16string::npos);
  }
  // Without the check the text is taken as it stands.
  query.SetParamCheck(false);
  query.SetSQL(u"SELECT * FROM T WHERE A=:Z");
  EXPECT_EQ(query.Text(), u"SELECT * FROM T WHERE A=:Z");
}

// Values are carried over by name when the text changes. X keeps 7, and Y, absent from the new
// text, is gone.
TEST(ZIXQuery, ParameterValuesSurviveAChangedTextByName) {
  TZIXQuery query;
  query.SetSQL(u"SELECT * FROM T WHERE A=:X AND B=:Y");
  query.ParamByName(u"X").SetAsInteger(7);
  query.SetSQL(u"SELECT * FROM T WHERE B=:X");
  ASSERT_EQ(query.ParamCount(), 1);
  EXPECT_EQ(query.ParamByName(u"X").AsInteger(), 7);
}

TEST(ZIXQuery, ParametersReachTheProcessorAsTypedValues) {
  struct TCase {
    std::function<void(TParam&)> Set;
    TZIXBaseFieldType Type;
    int32_t DataSize;  // -1: not checked
    bool IsNull;
  };
  // A two-character wide memo takes 4 bytes. The blob keeps its 3 bytes, zero bytes included. A
  // cleared parameter with an integer type is a typed NULL; with no type it is an unknown NULL.
  const std::vector<TCase> cases = {
      {[](TParam& p) { p.SetAsWideMemo(u"ab"); }, bftWideVarchar, 4, false},
      {[](TParam& p) { p.SetAsMemo("abc"); }, bftVarchar, -1, false},
      {[](TParam& p) { p.SetAsBlob(std::string("\0\1\2", 3)); }, bftBlob, 3, false},
      {[](TParam& p) { p.SetAsInteger(5); }, bftSignedInt32, 4, false},
      {[](TParam& p) {
         p.Clear();
         p.SetDataType(ftInteger);
       },
       bftSignedInt32, -1, true},
      {[](TParam& p) { p.Clear(); }, bftUnknown, -1, true},
  };
  TQueryFixture db;
  for (const TCase& c : cases) {
    db.Query->SetSQL(u"START TRANSACTION :X");
    TParam& param = db.Query->ParamByName(u"X");
    // The type is reset on each pass because the same text keeps the parameter from the previous
    // case.
    param.SetDataType(ftUnknown);
    c.Set(param);
    db.Query->Prepare();
    db.Query->ExecSQL();
    // Ends the transaction that each run of this text starts.
    db.Db.Database->Rollback();
    // The statement handle lives until UnPrepare, so its parameters are read before that call.
    TZIXSQLParams& params = db.Query->StmtHandle()->SQLParams();
    ASSERT_EQ(params.Count(), 1);
    TZIXSQLParam* value = params.GetValue(0);
    EXPECT_EQ(value->Name, u"X");
    EXPECT_EQ(value->DataType(), c.Type);
    EXPECT_EQ(value->IsNull(), c.IsNull);
    if (c.DataSize >= 0) {
      EXPECT_EQ(value->DataSize(), c.DataSize);
    }
    db.Query->UnPrepare();
  }
  // Beyond type and size, this checks that the wide value itself reaches the processor.
  db.Query->SetSQL(u"START TRANSACTION :X");
  db.Query->ParamByName(u"X").SetAsWideMemo(u"ab");
  db.Query->Prepare();
  db.Query->ExecSQL();
  EXPECT_EQ(db.Query->StmtHandle()->SQLParams().GetValue(0)->AsWideString(), u"ab");
  db.Db.Database->Rollback();
}

TEST(ZIXQuery, ADataSourceLinkedBackToTheQueryIsRefused) {
  TZIXQuery query;
  TDataSource own;
  own.SetDataSet(&query);
  EXPECT_EQ(DatabaseErrorOf([&] { query.SetDataSource(&own); }), "Circular datalinks are not allowed");
  EXPECT_EQ(query.DataSource(), nullptr);
  // Through another query too.
  TZIXQuery detail;
  TDataSource detailSource;
  detailSource.SetDataSet(&detail);
  // This forms the chain detail, own, query. Linking query to detailSource would close it into a
  // loop.
  detail.SetDataSource(&own);
  EXPECT_EQ(DatabaseErrorOf([&] { query.SetDataSource(&detailSource); }), "Circular datalinks are not allowed");
  detail.SetDataSource(nullptr);
}

TEST(ZIXQuery, AMasterFeedsTheParametersThatHaveNoValue) {
  TQueryFixture db;
  db.Db.CreateTable("M", {{"ID", aftInteger}, {"NAME", aftWideString, 10}});
  TTableDataSet* master = db.Db.OpenDataSet("M");
  master->Append();
  master->FieldByName(u"ID")->SetAsInteger(42);
  master->Post();
  TDataSource source;
  source.SetDataSet(master);
  db.Query->SetSQL(u"SELECT * FROM D WHERE ID=:ID AND NAME=:NAME AND X=:OTHER");
  db.Query->ParamByName(u"OTHER").SetAsInteger(3);
  db.Query->SetDataSource(&source);
  // OTHER is marked bound after the link is made, so the master must leave its value alone.
  db.Query->ParamByName(u"OTHER").SetBound(true);
  std::vector<TField*> masterFields, detailFields;
  // Only the unbound parameters find master fields, matched by name and listed in parameter order.
  db.Query->GetDetailLinkFields(masterFields, detailFields);
  ASSERT_EQ(masterFields.size(), 2u);
  EXPECT_EQ(masterFields[0], master->FieldByName(u"ID"));
  EXPECT_EQ(masterFields[1], master->FieldByName(u"NAME"));
  // Copies 42 into ID. The copy does not mark ID as bound.
  db.Query->SetParamsFromCursor();
  EXPECT_EQ(db.Query->ParamByName(u"ID").AsInteger(), 42);
  EXPECT_FALSE(db.Query->ParamByName(u"ID").Bound());
  // A NULL master value becomes an integer NULL.
  EXPECT_TRUE(db.Query->ParamByName(u"NAME").IsNull());
  EXPECT_EQ(db.Query->ParamByName(u"NAME").DataType(), ftInteger);
  EXPECT_EQ(db.Query->ParamByName(u"OTHER").AsInteger(), 3);
  db.Query->SetDataSource(nullptr);
}

TEST(ZIXQuery, OpeningAScriptWithoutResultRunsItButOpensNothing) {
  TQueryFixture db;
  db.Query->SetSQL(u"START TRANSACTION");
  // The statement runs, so a transaction opens, but with no result set Open fails and the query
  // stays closed.
  EXPECT_EQ(QueryErrorOf([&] { db.Query->Open(); }).Code, ZIXErrErrorCreatingHandle);
  EXPECT_FALSE(db.Query->Active());
  EXPECT_TRUE(db.Db.Database->InTransaction());
  // Nothing holds the database any more, and nothing stays prepared.
  EXPECT_EQ(db.Query->Database(), nullptr);
  EXPECT_FALSE(db.Query->Prepared());
  db.Db.Database->Rollback();
}

TEST(ZIXQuery, ReopeningAPreparedQueryRunsItAgainWithTheNewParameters) {
  TQueryFixture db;
  db.Db.CreateTable("T", {{"ID", aftInteger}, {"NAME", aftWideString, 10}});
  TTableDataSet* table = db.Db.OpenDataSet("T");
  for (const auto& [id, name] : std::vector<std::pair<int32_t, std::u16string>>{{1, u"one"}, {2, u"two"}}) {
    table->Append();
    table->FieldByName(u"ID")->SetAsInteger(id);
    table->FieldByName(u"NAME")->SetAsString(name);
    table->Post();
  }
  db.Query->SetSQL(u"SELECT NAME FROM T WHERE ID = :ID");
  db.Query->Prepare();
  // ID 3 has no row yet and gives an empty result. After each Close the query is still prepared,
  // so Open reruns the same statement with the new value.
  for (const auto& [id, name] : std::vector<std::pair<int32_t, std::u16string>>{{1, u"one"}, {2, u"two"}, {3, u""}}) {
    db.Query->ParamByName(u"ID").SetAsInteger(id);
    db.Query->Open();
    EXPECT_EQ(db.Query->RecordCount(), name.empty() ? 0 : 1) << id;
    if (!name.empty()) {
      EXPECT_EQ(db.Query->FieldByName(u"NAME")->AsString(), name);
    }
    db.Query->Close();
    EXPECT_TRUE(db.Query->Prepared());
  }
  // A row added between two opens is in the second result.
  table->Append();
  table->FieldByName(u"ID")->SetAsInteger(3);
  table->FieldByName(u"NAME")->SetAsString(u"three");
  table->Post();
  // ID is still 3 from the last pass, so this open finds the row just added.
  db.Query->Open();
  EXPECT_EQ(db.Query->FieldByName(u"NAME")->AsString(), u"three");
  db.Query->Close();
}
