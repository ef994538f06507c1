/*
 * Tests a list of named parameter values and how the lexer resolves SQL placeholders against it.
 * The fixture fills the list with A = 1, b = 2 and "my p" = 3 before each test. The lexer gets
 * that list at construction, and each placeholder token receives its own copy of the matching
 * value, so later changes to the list do not affect the tokens. Named placeholders match by name,
 * ignoring ASCII case; each positional "?" takes the next list entry, counting across the whole
 * script. A name or position with no value fails construction, while lexing with no list keeps
 * placeholders as plain string tokens.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/expr/ZIXLexer.h"
#include "tests/engine/EngineTestSupport.h"

namespace {

// A list with the integer parameters A = 1, b = 2, "my p" = 3.
class ZIXSQLParamsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Add(u"A", 1);
    Add(u"b", 2);
    Add(u"my p", 3);
  }

  // Returns the new entry so tests can compare its pointer with what GetParamByName finds.
  TZIXSQLParam* Add(const std::u16string& name, int32_t value) {
    TZIXSQLParam* param = Params.AddCreated();
    param->Name = name;
    param->SetAsInteger(value);
    return param;
  }

  // The tokens of the lexer's only command.
  std::vector<TToken> TokensOf(TZIXLexer& lexer) {
    // EXPECT rather than ASSERT lets the test go on after a wrong count; at(0) still throws if
    // there are no commands at all.
    EXPECT_EQ(lexer.NumCommands(), 1);
    return lexer.Commands().at(0).Tokens;
  }

  // Returns the message of the EZIXException that construction throws, or an empty string when
  // lexing succeeds.
  std::string MessageOf(const std::u16string& sql, TZIXSQLParams* params) {
    try {
      TZIXLexer lexer(sql, params, false);
    } catch (const EZIXException& error) {
      return error.Message();
    }
    return "";
  }

  TZIXSQLParams Params;
};

}  // namespace

TEST_F(ZIXSQLParamsTest, ListOperations) {
  EXPECT_EQ(Params.Count(), 3);
  EXPECT_EQ(Params.GetValue(1)->Name, u"b");
  TZIXSQLParam* added = Params.AddCreated();
  EXPECT_TRUE(added->IsNull());
  EXPECT_EQ(added->DataType(), bftUnknown);
  EXPECT_EQ(added->Name, u"");
  EXPECT_EQ(Params.Count(), 4);

  auto replacement = std::make_unique<TZIXSQLParam>();
  replacement->Name = std::u16string(1, u'c');
  Params.SetValue(0, std::move(replacement));
  EXPECT_EQ(Params.GetValue(0)->Name, u"c");
  Params.Clear();
  EXPECT_EQ(Params.Count(), 0);
}

TEST_F(ZIXSQLParamsTest, IndexOutsideTheListRaises) {
  for (int32_t index : {-1, 3, 100}) {
    // Covers below zero, one past the last index and far past it; the count check after the loop
    // shows that an out-of-range SetValue appends nothing.
    EXPECT_EQ(NativeErrorOf([&] { Params.GetValue(index); }), 30360) << index;
    EXPECT_EQ(NativeErrorOf([&] { Params.SetValue(index, std::make_unique<TZIXSQLParam>()); }), 30360) << index;
  }
  EXPECT_EQ(Params.Count(), 3);
}

TEST_F(ZIXSQLParamsTest, NamesCompareInAsciiUpperCase) {
  EXPECT_EQ(Params.GetParamByName(u"a"), Params.GetValue(0));
  EXPECT_EQ(Params.GetParamByName(u"B"), Params.GetValue(1));
  EXPECT_EQ(Params.GetParamByName(u"MY P"), Params.GetValue(2));
  EXPECT_EQ(Params.GetParamByName(u"c"), nullptr);
  Add(u"\u00E4", 4);
  EXPECT_EQ(Params.GetParamByName(u"\u00C4"), nullptr);  // only a-z fold
  TZIXSQLParam* second = Add(u"a", 5);
  // Duplicate names are accepted, and lookup returns the earliest match.
  EXPECT_NE(Params.GetParamByName(u"a"), second);  // the first in list order
}

TEST_F(ZIXSQLParamsTest, NamedPlaceholdersTakeACopy) {
  TZIXLexer lexer(u"select :a, :\"MY P\", :'b', :[my p] from t where x = :A", &Params, false);
  // Changed after lexing, so the checks below see the values as they were when the lexer ran.
  Params.GetValue(0)->SetAsInteger(99);  // later changes do not reach the tokens
  auto tokens = TokensOf(lexer);
  const std::vector<std::pair<size_t, std::u16string>> expected = {
      {1, u"a"}, {3, u"MY P"}, {5, u"b"}, {7, u"my p"}, {13, u"A"}};
  const int32_t values[] = {1, 3, 2, 3, 1};
  for (size_t i = 0; i < expected.size(); ++i) {
    const TToken& token = tokens[expected[i].first];
    SCOPED_TRACE(i);
    EXPECT_EQ(token.TokenType, tktParameter);
    EXPECT_EQ(token.Text, expected[i].second);
    ASSERT_NE(token.ParamValue, nullptr);
    EXPECT_EQ(token.ParamValue->AsInteger(), values[i]);
  }
  // Both tokens resolve to entry A, yet each holds its own copy.
  EXPECT_NE(tokens[1].ParamValue, tokens[13].ParamValue);
  // Columns are 1-based and point at the colon: "select " is 7 characters, so ":a" starts at 8,
  // and "select :a, " puts the next one at 12.
  EXPECT_EQ(tokens[1].ColumnNum, 8);
  EXPECT_EQ(tokens[3].ColumnNum, 12);
}

TEST_F(ZIXSQLParamsTest, PositionalPlaceholdersCountAcrossTheScript) {
  // Numbering does not restart at the ";", so the third "?" is Param3 and takes the value at list
  // index 2.
  TZIXLexer lexer(u"select ?, ? from t; select ?", &Params, false);
  ASSERT_EQ(lexer.NumCommands(), 2);
  const TToken& first = lexer.Commands()[0].Tokens[1];
  const TToken& second = lexer.Commands()[0].Tokens[3];
  const TToken& third = lexer.Commands()[1].Tokens[1];
  EXPECT_EQ(first.TokenType, tktParameter);
  EXPECT_EQ(first.Text, u"Param1");
  EXPECT_EQ(first.ParamValue->AsInteger(), 1);
  EXPECT_EQ(second.Text, u"Param2");
  EXPECT_EQ(second.ParamValue->AsInteger(), 2);
  EXPECT_EQ(third.Text, u"Param3");
  EXPECT_EQ(third.ParamValue->AsInteger(), 3);
}

TEST_F(ZIXSQLParamsTest, MissingValues) {
  EXPECT_EQ(NativeErrorOf([&] { TZIXLexer lexer(u"select :c", &Params, false); }), 30358);
  EXPECT_EQ(MessageOf(u"select :c", &Params).rfind("Value for parameter 'c' not found", 0), 0u);
  EXPECT_EQ(MessageOf(u"select :c", nullptr).rfind("Value for parameter 'c' not found", 0), 0u);
  EXPECT_EQ(MessageOf(u"select ?", nullptr).rfind("Value for parameter '' not found", 0), 0u);
  // A position past the end of the list is a missing value, never a read
  // outside the list.
  EXPECT_EQ(NativeErrorOf([&] { TZIXLexer lexer(u"select ?, ?, ?, ?", &Params, false); }), 30358);
  // Four "?" against three entries: Param4 has no entry, so lexing fails instead of reading past
  // the list.
  EXPECT_EQ(MessageOf(u"select ?, ?, ?, ?", &Params).rfind("Value for parameter 'Param4' not found", 0), 0u);
  TZIXSQLParams empty;
  EXPECT_EQ(MessageOf(u"?", &empty).rfind("Value for parameter 'Param1' not found", 0), 0u);
}

TEST_F(ZIXSQLParamsTest, NoParamsLeavesPlaceholdersAsWords) {
  // Without a list, the quoted name becomes the plain word :x.
  TZIXLexer lexer(u":c ? :\"x\"", nullptr, true);
  auto tokens = TokensOf(lexer);
  ASSERT_EQ(tokens.size(), 3u);
  for (const TToken& token : tokens) {
    EXPECT_EQ(token.TokenType, tktString);
    EXPECT_EQ(token.ParamValue, nullptr);
  }
  EXPECT_EQ(tokens[0].Text, u":c");
  EXPECT_EQ(tokens[1].Text, u"?");
  EXPECT_EQ(tokens[2].Text, u":x");
}

TEST_F(ZIXSQLParamsTest, UnterminatedQuotedNameIsAnUnterminatedString) {
  EXPECT_EQ(NativeErrorOf([&] { TZIXLexer lexer(u"select :\"a", &Params, false); }), 30061);
}

TEST_F(ZIXSQLParamsTest, AddedTokensOwnTheirValues) {
  TZIXLexer target(u"", nullptr, false);
  target.AddCommand();
  {
    TZIXLexer source(u"where x = :b", &Params, false);
    for (const TToken& token : source.Commands()[0].Tokens) target.AddToken(token);
  }
  // Runs after the source lexer is destroyed, and the copied token still holds the value 2.
  Params.Clear();
  const TToken& added = target.Commands()[0].Tokens[3];
  EXPECT_EQ(added.TokenType, tktParameter);
  ASSERT_NE(added.ParamValue, nullptr);
  EXPECT_EQ(added.ParamValue->AsInteger(), 2);
}
