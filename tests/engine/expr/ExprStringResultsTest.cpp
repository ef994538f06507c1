// Results computed from string columns: the length of a field's text, a
// NULL text added to or concatenated with other values, through COALESCE,
// CASE and CAST, in filters and in value expressions. The same values give
// the same answer on every row, whatever rows were read before, for every
// string type of column.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "engine/values/ZIXBase.h"
#include "engine/values/ZIXStream.h"
#include "engine/expr/ZIXExprNodeArithmetic.h"
#include "tests/engine/expr/ExprParseTestSupport.h"

namespace {

using TText = std::optional<std::u16string>;

// A string column of each type; every row holds the same text in all of
// them. T is a second text and D is always NULL.
struct TStringColumn {
  const char* Name;
  TZIXAdvancedFieldType Type;
  int32_t Size;
};

const TStringColumn StringColumns[] = {
    {"S", aftString, 20},    {"C", aftChar, 10},    {"W", aftWideString, 20},
    {"WC", aftWideChar, 10}, {"M", aftMemo, 0},     {"WM", aftWideMemo, 0},
};

constexpr int32_t TFieldNo = int32_t(std::size(StringColumns));
constexpr int32_t DFieldNo = TFieldNo + 1;

bool IsMemo(TZIXAdvancedFieldType type) { return type == aftMemo || type == aftWideMemo; }

// Memo fields hold, in place of a BLOB descriptor, the number of their text
// in the cursor's list; their stream gives that text in the field's kind.
class TStringCursor : public TZIXTestCursor {
 public:
  using TZIXTestCursor::TZIXTestCursor;

  std::unique_ptr<TZIXStream> CreateTableBlobReadStream(int32_t fieldNo) override {
    int32_t textNo = LoadValue<int32_t>(FCurrentRecordBuffer + FFieldDefs->GetDef(fieldNo)->FMemoryOffset);
    const std::u16string& text = MemoTexts.at(size_t(textNo));
    auto stream = std::make_unique<TZIXMemoryStream>();
    if (FFieldDefs->GetDef(fieldNo)->FBaseFieldType == bftWideClob) {
      stream->Write(text.data(), int32_t(text.size() * 2));
    } else {
      std::string bytes = WideToAnsi(text);
      stream->Write(bytes.data(), int32_t(bytes.size()));
    }
    return stream;
  }
  void ClearBlobsCacheInRecordBuffer(uint8_t*) override {}

  std::vector<std::u16string> MemoTexts;
};

// A row's values: the text of the string columns and T's text.
struct TRowValues {
  TText X;
  TText T;
  bool operator<(const TRowValues& other) const { return std::tie(X, T) < std::tie(other.X, other.T); }
};

std::string Quoted(const TText& text) { return text ? "'" + WideToUtf8(*text) + "'" : "NULL"; }

// A value as a test compares it: NULL, a text in quotes, a logical, or a
// number after '#'.
std::string Answer(const TZIXVariant* value) {
  if (value == nullptr || value->IsNull()) return "NULL";
  if (value->IsStringDataType()) return "'" + WideToUtf8(value->AsWideString()) + "'";
  if (value->DataType() == bftLogical) return value->AsBoolean() ? "TRUE" : "FALSE";
  return "#" + value->AsAnsiString();
}

const std::u16string Persian = u"\u0633\u0644\u0627\u0645";  // four letters

class ExprStringResults : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const TStringColumn& column : StringColumns) FCursor.AddField(column.Name, column.Type, column.Size);
    FCursor.AddField("T", aftString, 20);
    FCursor.AddField("D", aftString, 20);
    FCursor.Open();
    // Every pair of values twice, the second time in another order, so
    // that each is read after rows of other kinds.
    const TText xs[] = {std::nullopt, u"a", u"b", Persian, u""};
    const TText ts[] = {std::nullopt, u"c", u"d"};
    std::vector<TRowValues> pairs;
    for (const TText& x : xs)
      for (const TText& t : ts) pairs.push_back({x, t});
    for (const TRowValues& pair : pairs) AddRow(pair);
    for (size_t step = 0; step < pairs.size(); ++step) AddRow(pairs[(step * 7 + 3) % pairs.size()]);
  }

  void AddRow(const TRowValues& values) {
    FCursor.AppendRow();
    for (int32_t fieldNo = 0; fieldNo < TFieldNo; ++fieldNo) SetText(fieldNo, values.X);
    SetText(TFieldNo, values.T);
    FCursor.Post();
    FRows.push_back(values);
  }

  // An empty text is stored as a field that is not NULL and holds no
  // characters.
  void SetText(int32_t fieldNo, const TText& text) {
    if (!text) return;
    if (fieldNo < TFieldNo && IsMemo(StringColumns[fieldNo].Type)) {
      FCursor.SetRaw(fieldNo, int32_t(FCursor.MemoTexts.size()));
      FCursor.MemoTexts.push_back(*text);
      return;
    }
    if (text->empty()) {
      SetNullFlag(false, fieldNo, FCursor.FCurrentRecordBuffer);
      return;
    }
    TZIXVariant value;
    value.SetAsWideString(*text);
    FCursor.SetFieldValue(value, fieldNo, true);
  }

  // The expression's answer on every row, visiting the rows forwards or
  // backwards with an expression parsed afresh.
  std::vector<std::string> AnswersOverRows(const std::string& text, bool condition, bool backwards) {
    TZIXExpression expression;
    if (condition) {
      expression.ParseForFilter(&FCursor, AnsiToWide(text), false, false);
    } else {
      TParsedText parsed(AnsiToWide(text));
      parsed.Expression.LCursor = &FCursor;
      parsed.Expression.ParseForValueExpression(nullptr, &parsed.Lexer);
      EXPECT_EQ(parsed.StoppedAt(), parsed.TokenCount()) << text;
      expression.AddNode(parsed.Expression.ExtractRoot());
    }
    std::vector<std::string> answers(FRows.size());
    for (size_t visit = 0; visit < FRows.size(); ++visit) {
      size_t rowNo = backwards ? FRows.size() - 1 - visit : visit;
      FCursor.SetRecNo(int64_t(rowNo) + 1);
      answers[rowNo] = Answer(expression.GetValue(true));
    }
    return answers;
  }

  // The answer for each pair of values; a pair that gets different answers
  // on different rows or in the two orders is a failure.
  std::map<TRowValues, std::string> AnswersByValues(const std::string& text, bool condition) {
    std::map<TRowValues, std::string> byValues;
    for (bool backwards : {false, true}) {
      std::vector<std::string> answers = AnswersOverRows(text, condition, backwards);
      for (size_t rowNo = 0; rowNo < FRows.size(); ++rowNo) {
        auto [known, added] = byValues.emplace(FRows[rowNo], answers[rowNo]);
        EXPECT_EQ(known->second, answers[rowNo])
            << text << " on row " << rowNo << (backwards ? " (backwards)" : "") << " with "
            << Quoted(FRows[rowNo].X) << ", " << Quoted(FRows[rowNo].T);
      }
    }
    return byValues;
  }

  TZIXTestSession FSession;
  TStringCursor FCursor{FSession, "Texts"};
  std::vector<TRowValues> FRows;
};

std::string WithColumn(std::string text, const std::string& column) {
  for (size_t at = text.find('X'); at != std::string::npos; at = text.find('X', at + column.size()))
    text.replace(at, 1, column);
  return text;
}

// X stands for the column; the answers are those of every string type,
// for X's text and T's text.
struct TExpectedAnswer {
  const char* Text;
  bool Condition;
  TText X;
  TText T;
  const char* Answer;
};

const TExpectedAnswer ExpectedAnswers[] = {
    // The length of the text, not of the field.
    {"LENGTH(X)", false, u"a", std::nullopt, "#1"},
    {"LENGTH(X)", false, Persian, std::nullopt, "#4"},
    {"LENGTH(X)", false, u"", std::nullopt, "#0"},
    {"LENGTH(X)", false, std::nullopt, std::nullopt, "#0"},
    {"LENGTH(COALESCE(X, 'xy'))", false, u"a", std::nullopt, "#1"},
    {"LENGTH(COALESCE(X, 'xy'))", false, std::nullopt, std::nullopt, "#2"},
    {"LENGTH(CASE WHEN 1 = 1 THEN X END)", false, Persian, std::nullopt, "#4"},
    {"LENGTH(CAST(X AS VARCHAR))", false, u"a", std::nullopt, "#1"},
    {"LENGTH(X || T)", false, u"a", std::nullopt, "#1"},
    {"LENGTH(X || T)", false, Persian, u"c", "#5"},
    {"LENGTH(UPPER(X))", false, u"b", std::nullopt, "#1"},
    {"SUBSTRING(X FROM 2)", false, Persian, std::nullopt, "'\u0644\u0627\u0645'"},
    {"LENGTH(X) = 1", true, u"a", std::nullopt, "TRUE"},
    {"LENGTH(X) = 4", true, Persian, std::nullopt, "TRUE"},
    // A NULL text plus a text is the text, however the NULL came.
    {"X + T", false, std::nullopt, u"d", "'d'"},
    {"X + T", false, u"b", std::nullopt, "'b'"},
    {"X + T", false, u"b", u"c", "'bc'"},
    {"X + T", false, std::nullopt, std::nullopt, "NULL"},
    {"T + X", false, u"b", std::nullopt, "'b'"},
    {"T + X", false, std::nullopt, u"d", "'d'"},
    {"X + T = 'd'", true, std::nullopt, u"d", "TRUE"},
    {"COALESCE(X, D) + T", false, std::nullopt, u"d", "'d'"},
    {"CASE WHEN FALSE THEN T END + X", false, u"b", u"c", "'b'"},
    {"CASE WHEN FALSE THEN X END + T", false, u"b", u"c", "'c'"},
    {"CASE WHEN 1 = 1 THEN X END + T", false, std::nullopt, u"c", "'c'"},
    {"CAST(X AS VARCHAR(3)) + T", false, std::nullopt, u"c", "'c'"},
    // Addition keeps the typed value's rule: a NULL text plus a number is
    // the number, on every row.
    {"X + 6", false, std::nullopt, std::nullopt, "#6"},
    {"X + 6", false, u"b", std::nullopt, "'b6'"},
    // Concatenation takes a NULL as empty text and always gives text.
    {"X || 6", false, std::nullopt, std::nullopt, "'6'"},
    {"X || 6", false, u"b", std::nullopt, "'b6'"},
    {"6 || X", false, std::nullopt, std::nullopt, "'6'"},
    {"X || 6 || D", false, std::nullopt, std::nullopt, "'6'"},
    {"X || '6' || D", false, std::nullopt, std::nullopt, "'6'"},
    {"X || T", false, std::nullopt, u"d", "'d'"},
    {"T || X", false, Persian, std::nullopt, "'\u0633\u0644\u0627\u0645'"},
    {"X || T || D", false, std::nullopt, std::nullopt, "NULL"},
    {"X || 6 = '6'", true, std::nullopt, std::nullopt, "TRUE"},
    {"UPPER(X) || T", false, u"a", u"c", "'Ac'"},
};

TEST_F(ExprStringResults, AnswersForEveryStringTypeOfColumn) {
  for (const TStringColumn& column : StringColumns) {
    std::map<std::string, std::map<TRowValues, std::string>> answers;
    for (const TExpectedAnswer& expected : ExpectedAnswers) {
      std::string text = WithColumn(expected.Text, column.Name);
      auto& byValues = answers[text];
      if (byValues.empty()) byValues = AnswersByValues(text, expected.Condition);
      TRowValues values{expected.X, expected.T};
      EXPECT_EQ(byValues[values], expected.Answer)
          << text << " with " << Quoted(expected.X) << ", " << Quoted(expected.T);
    }
  }
}

// Texts whose answers are not listed above still give one answer per pair
// of values, in both orders.
TEST_F(ExprStringResults, OneAnswerPerValuesOnEveryRow) {
  const char* const values[] = {"X", "X + T", "T + X", "X || T", "COALESCE(X, T)", "COALESCE(X, D) || T",
                                "CASE WHEN X IS NULL THEN T ELSE X END + T", "CAST(X AS VARCHAR(2)) + T",
                                "TRIM(X) + T", "X + 'k'", "6 + X", "X || D", "SUBSTRING(X FROM 1 FOR 2) || D", "POSITION('b' IN X)"};
  const char* const conditions[] = {"X + T = 'bc'", "X || T = T", "COALESCE(X, T) = 'd'", "LENGTH(X || T) = 1",
                                    "CASE WHEN FALSE THEN T END + X = X", "X + T IS NULL"};
  for (const TStringColumn& column : StringColumns) {
    for (const char* text : values) AnswersByValues(WithColumn(text, column.Name), false);
    for (const char* text : conditions) AnswersByValues(WithColumn(text, column.Name), true);
  }
}

TEST(ExprStringConstants, ConcatenationOfAnEmptyTextAndANumberIsText) {
  TParsedText parsed(u"'' || 1");
  parsed.Expression.ParseForValueExpression(nullptr, &parsed.Lexer);
  EXPECT_EQ(Answer(parsed.Expression.GetValue(true)), "'1'");
}

// A column read through a relational operator is typed by the column when
// the operator gives an untyped NULL.
TEST(ExprStringFieldOfOperator, NullCarriesTheColumnType) {
  TTestAO ao({{"", "S", aftString, 20}, {"", "T", aftString, 20}});
  ao.Rows = {{TZIXVariant(), TextValue("d")}};
  auto sum = std::make_unique<TZIXExprNodeArithmetic>(doADD, true, false);
  sum->AddChild(Field(nullptr, "S"));
  sum->AddChild(Field(nullptr, "T"));
  sum->AssignAO(&ao, nullptr, nullptr);
  EXPECT_EQ(sum->Child(0).GetDataValue().DataType(), bftVarchar);
  EXPECT_EQ(Answer(&sum->GetDataValue()), "'d'");
}

}  // namespace
