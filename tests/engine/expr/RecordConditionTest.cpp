// A condition made ready for records (TZIXRecordCondition) answers every
// record as the tree's own evaluation does: the same truth, the same error,
// over NULLs, every pair of column and constant types a comparison meets
// in, texts in both cases and in Persian, and the Boolean operators;
// records laid out in another order of fields (as a store keeps them) too.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/expr/ZIXRecordCondition.h"
#include "engine/values/ZIXExcept.h"
#include "tests/engine/expr/ExprParseTestSupport.h"

namespace {

// The table's columns, in field order.
enum TColumnNo : int32_t { cN16, cN32, cN64, cB8, cF, cD, cS, cW, cColumnCount };

// What one evaluation gave: a truth, or the code of the error it raised.
struct TOutcome {
  // Stays false when the evaluation throws, so two failed outcomes compare equal on their error
  // codes alone.
  bool Truth = false;
  // Empty when the evaluation returned; the exception's NativeError for an EZIXException, -1 for
  // any other standard exception.
  std::optional<int32_t> Error;
  bool operator==(const TOutcome&) const = default;
};

// Turns a call returning a truth into a comparable TOutcome, so a thrown error is compared like
// any answer instead of ending the test.
template <typename Evaluation>
TOutcome OutcomeOf(const Evaluation& evaluate) {
  TOutcome outcome;
  try {
    // When evaluate throws, this assignment never happens and Truth keeps its false.
    outcome.Truth = evaluate();
  } catch (const EZIXException& error) {
    outcome.Error = error.NativeError;
  } catch (const std::exception&) {
    // All standard exceptions other than EZIXException share -1, so two different ones count as
    // agreeing; exceptions not derived from std::exception leave this function.
    outcome.Error = -1;
  }
  return outcome;
}

std::string Describe(const TOutcome& outcome) {
  // Renders an outcome for failure messages, for example Error 30111 as "error 30111" and no error
  // with Truth set as "true".
  return outcome.Error ? "error " + std::to_string(*outcome.Error) : (outcome.Truth ? "true" : "false");
}

class RecordConditionTest : public ::testing::Test {
 protected:
  // The fields are added in the order of TColumnNo, so cN16 through cW double as field numbers for
  // GetDef and SetFieldValue.
  void SetUp() override {
    FCursor.AddField("N16", aftSmallint);
    FCursor.AddField("N32", aftInteger);
    FCursor.AddField("N64", aftLargeint);
    FCursor.AddField("B8", aftByte);
    FCursor.AddField("F", aftDouble);
    FCursor.AddField("D", aftDate);
    FCursor.AddField("S", aftString, 12);
    FCursor.AddField("W", aftWideString, 12);
    // Open comes after every AddField and before any AppendRow.
    FCursor.Open();
    // Each row: N16, N32, N64, B8, F, D, S, W; an empty text is NULL.
    struct TRow {
      // An empty optional leaves that field unset in the appended row.
      std::optional<int32_t> N16, N32;
      std::optional<int64_t> N64;
      std::optional<int32_t> B8;
      std::optional<double> F;
      std::optional<int32_t> D;
      std::optional<std::u16string> S, W;
    };
    // Twelve rows, the count ExpectSameOutcomes checks; the fifth, {}, sets no field at all.
    const std::vector<TRow> rows = {
        {7, 7, 7, 7, 7.0, 738000, u"abc", u"abc"},
        {3, 9, -5, 200, 2.5, 738001, u"ABC", u"ABC"},
        {-300, 20, 5000000000LL, 0, -1.25, 1, u"Abc", u"سلام"},
        {300, -7, 0, 255, 1e300, 738000, u"", u""},
        {},
        {7, std::nullopt, 7, std::nullopt, std::nullopt, 738005, std::nullopt, u"كتاب"},
        {std::nullopt, 7, std::nullopt, 1, 7.5, std::nullopt, u"s", u"کتاب"},
        {12, 12, 12, 12, 12.0, 12, u"ab", u"ab"},
        {0, 0, 0, 0, 0.0, 0, u"b", u"يک"},
        {1, 1, 1, 1, 1.0, 1, u"سلام", u"یک"},
        {2, 2, 2, 2, 2.0, 2, u"7", u"7"},
        {5, 5, 5, 5, 5.0, 5, u"abcdefghijk", u"ABCDEFGHIJK"},
    };
    for (const TRow& row : rows) {
      FCursor.AppendRow();
      // Skips an empty value, so the field keeps whatever AppendRow gave it.
      auto set = [&](int32_t fieldNo, const std::optional<TZIXVariant>& value) {
        if (value) FCursor.SetFieldValue(*value, fieldNo, true);
      };
      // Every integer column, whatever its width, is handed a signed 64-bit variant.
      auto integer = [](std::optional<int64_t> value) -> std::optional<TZIXVariant> {
        if (!value) return std::nullopt;
        TZIXVariant result(bftSignedInt64);
        result.SetAsInt64(*value);
        return result;
      };
      set(cN16, row.N16 ? integer(*row.N16) : std::nullopt);
      set(cN32, row.N32 ? integer(*row.N32) : std::nullopt);
      set(cN64, integer(row.N64));
      set(cB8, row.B8 ? integer(*row.B8) : std::nullopt);
      if (row.F) {
        TZIXVariant value(bftDouble);
        value.SetAsDouble(*row.F);
        set(cF, value);
      }
      if (row.D) {
        TZIXVariant value(bftDate);
        // The date is set from the row's integer through SetAsZIXDate.
        value.SetAsZIXDate(*row.D);
        set(cD, value);
      }
      // Both text columns are given wide values, the 8-bit column S included, Persian texts among
      // them.
      if (row.S) set(cS, WideValue(*row.S));
      if (row.W) set(cW, WideValue(*row.W));
      FCursor.Post();
    }
  }

  // The WHERE condition of a SELECT over the table, parsed.
  static std::unique_ptr<TZIXExpression> Parse(const std::u16string& condition) {
    // The condition is wrapped in a SELECT so the lexer sees a whole statement; the parameter list
    // is null.
    TZIXLexer lexer(u"SELECT * FROM T WHERE " + condition, nullptr, false);
    lexer.GetNextCommand();
    TToken token;
    // Skips tokens up to the WHERE word; without one the loop ends when tokens run out.
    for (bool more = lexer.GetCurrentToken(token); more && !IsReservedWord(token, rwWHERE);)
      more = lexer.GetNextToken(token);
    // Steps past WHERE so the expression parser starts on the condition's first token.
    lexer.GetNextToken(token);
    auto expression = std::make_unique<TZIXExpression>();
    expression->ParseForBooleanExpression(nullptr, &lexer);
    // A token left over means the parser stopped before the condition ended; the expression is
    // still returned and its rows still checked.
    EXPECT_FALSE(lexer.GetCurrentToken(token)) << "left over: " << WideToAnsi(token.Text);
    return expression;
  }

  // The stored layout of this test: the NULL flags, three spare bytes,
  // then the fields in reverse order.
  std::vector<int32_t> StoredOffsets() const {
    std::vector<int32_t> offsets(cColumnCount);
    // Fields start after the NULL flags and three spare bytes and are laid out from the last field
    // to the first, so W gets the lowest offset and N16 the highest, each field following the
    // previous one's FMemoryDataSize with no gap.
    int32_t offset = NullFlagsSize(cColumnCount) + 3;
    for (int32_t fieldNo = cColumnCount - 1; fieldNo >= 0; --fieldNo) {
      offsets[size_t(fieldNo)] = offset;
      offset += FCursor.FFieldDefs->GetDef(fieldNo)->FMemoryDataSize;
    }
    return offsets;
  }
  std::vector<uint8_t> StoredImage(const uint8_t* record, const std::vector<int32_t>& offsets) const {
    // Three bytes longer than the memory record for the spare bytes, and filled with 0xEE so any
    // byte not copied below differs from the record's own.
    std::vector<uint8_t> image(size_t(FCursor.FRecordBufferSize) + 3, 0xEE);
    // The NULL flags are copied from the start of the memory record to the start of the image
    // unchanged.
    std::memcpy(image.data(), record, size_t(NullFlagsSize(cColumnCount)));
    for (int32_t fieldNo = 0; fieldNo < cColumnCount; ++fieldNo) {
      const TZIXFieldDef& field = *FCursor.FFieldDefs->GetDef(fieldNo);
      // Each field moves from its memory offset to the stored offset computed by StoredOffsets.
      std::memcpy(image.data() + offsets[size_t(fieldNo)], record + field.FMemoryOffset,
                  size_t(field.FMemoryDataSize));
    }
    return image;
  }

  // Every record tested both ways, in both layouts where the condition
  // reads only the record; returns whether it did.
  bool ExpectSameOutcomes(TZIXExpression& expression, const std::string& label) {
    // Field nodes are bound to the cursor before the condition is prepared from the tree.
    expression.AssignCursor(&FCursor, nullptr, nullptr);
    TZIXRecordCondition& prepared = expression.RecordCondition();
    prepared.Prepare(expression.Root());
    const std::vector<int32_t> offsets = StoredOffsets();
    // The stored offsets are handed over after Prepare; the second argument is not used here.
    prepared.SetStoredOffsets([&](int32_t fieldNo, int32_t) { return offsets[size_t(fieldNo)]; });
    // The stored layout is tried only when the condition reads nothing but the record and accepts
    // the stored offsets; otherwise only the memory layout is compared with the tree.
    const bool stored = prepared.ReadsRecordOnly() && prepared.StoredLayoutKnown();
    FCursor.InternalFirst();
    int32_t rowNo = 0;
    // Each grmNext fetch makes the next record current until the cursor stops answering grrOK.
    while (FCursor.GetRecordBuffer(grmNext) == grrOK) {
      ++rowNo;
      // The tree's answer for the current record is the reference both prepared answers must
      // equal, errors included.
      const TOutcome general = OutcomeOf([&] { return expression.GetResult(); });
      const TOutcome memory =
          OutcomeOf([&] { return prepared.Matches(FCursor.FCurrentRecordBuffer, TZIXRecordLayout::Memory); });
      EXPECT_EQ(memory, general) << label << ", row " << rowNo << ": " << Describe(memory) << " instead of "
                                 << Describe(general);
      if (!stored) continue;
      // The stored image is rebuilt from the current memory record for every row.
      const std::vector<uint8_t> image = StoredImage(FCursor.FCurrentRecordBuffer, offsets);
      const TOutcome inPlace = OutcomeOf([&] { return prepared.Matches(image.data(), TZIXRecordLayout::Stored); });
      EXPECT_EQ(inPlace, general) << label << " (stored), row " << rowNo << ": " << Describe(inPlace)
                                  << " instead of " << Describe(general);
    }
    // Fewer than twelve rows means the loop stopped early and some records went unchecked.
    EXPECT_EQ(rowNo, 12) << label;
    // Reports whether the condition reads only the record, whether or not the stored layout was
    // tried.
    return prepared.ReadsRecordOnly();
  }

  // A parsed condition and whether every part of it is prepared.
  struct TParsedCase {
    std::u16string Condition;
    // False when some part is still evaluated through its node, as in "N32 + 1 = 8".
    bool ReadsRecordOnly;
  };
  void ExpectParsedCasesAgree(const std::vector<TParsedCase>& cases) {
    for (const TParsedCase& testCase : cases) {
      const std::string label = WideToUtf8(testCase.Condition);
      std::unique_ptr<TZIXExpression> expression = Parse(testCase.Condition);
      // Mismatching rows and a wrong ReadsRecordOnly flag are reported separately, each under the
      // condition's text.
      EXPECT_EQ(ExpectSameOutcomes(*expression, label), testCase.ReadsRecordOnly) << label;
    }
  }

  TZIXTestSession FSession;
  // Built from FSession, which is declared above it and so constructed first.
  TZIXTestCursor FCursor{FSession, "T"};
};

TEST_F(RecordConditionTest, ParsedConditionsAgreeWithTheTree) {
  // Each case pairs a condition with whether it is expected to read only the record.
  ExpectParsedCasesAgree({
      // Integers of every width against integer constants.
      {u"N32 = 7", true}, {u"N32 <> 7", true}, {u"N32 > 7", true}, {u"7 < N32", true},
      {u"N32 >= 7 AND N32 <= 12", true}, {u"N16 = 7", true}, {u"N16 < 300", true}, {u"300 > N16", true},
      {u"N64 > 5", true}, {u"N64 = 5000000000", true}, {u"N32 < 5000000000", true}, {u"B8 = 200", true},
      {u"B8 > -1", false}, {u"N16 >= -300", false}, {u"B8 > 0", true},
      // Other types meeting: floats, texts read as numbers, dates.
      {u"N32 = 7.5", true}, {u"F > 2", true}, {u"F = 2.5", true}, {u"F <= N32", false}, {u"N32 = '7'", true},
      {u"S = 7", true}, {u"D > 737999", true}, {u"D = 12", true}, {u"D = 'abc'", false}, {u"S > 5", true},
      // 8-bit and wide texts, equality first.
      {u"S = 'abc'", true}, {u"S <> 'abc'", true}, {u"S = 'ABC'", true}, {u"S > 'b'", true}, {u"S = ''", true},
      {u"S < 'abd'", true}, {u"S = 'سلام'", true}, {u"S <> 'سلام'", true}, {u"W = 'سلام'", true},
      {u"W <> 'کتاب'", true}, {u"W = 'كتاب'", true}, {u"W > 'ک'", true}, {u"W = 'abc'", true},
      {u"W = 'ABC'", true}, {u"W = S", false}, {u"'abc' = S", true}, {u"S = 'abcdefghijkl'", true},
      // NULLs.
      {u"N32 = NULL", true}, {u"NULL <> S", true}, {u"N32 IS NULL", true}, {u"S IS NOT NULL", true},
      {u"NOT (N32 = 7)", true}, {u"NOT (N32 IS NULL)", true},
      // BETWEEN and IN.
      {u"N32 BETWEEN 3 AND 9", true}, {u"N32 NOT BETWEEN 3 AND 9", true}, {u"S BETWEEN 'a' AND 'ABD'", true},
      {u"W BETWEEN 'a' AND 'یک'", true}, {u"N32 BETWEEN NULL AND 9", true}, {u"N32 IN (1, 7, NULL)", true},
      {u"N32 NOT IN (1, 7)", true}, {u"N32 NOT IN (1, NULL)", true}, {u"S IN ('ABC', 'x')", true},
      {u"W IN ('یک', 'abc')", true}, {u"D IN (1, 'abc')", false}, {u"N16 IN (7, 300, 'x')", true},
      // The operators combined, with NULLs on the way.
      {u"(N32 = 7 OR S = 'abc') AND NOT (F > 2)", true}, {u"N32 = 7 OR N16 = 3 OR N64 IS NULL", true},
      {u"(N32 = 7 and N16 = 7 and S = 's') or (N32 = 9 and N64 = 5000000000 and S = 'ABC') or "
       u"(N32 = 12 and (N16 = 12 Or N16 = 30) and S = 'ab')",
       true},
      {u"NOT (N32 > 5 AND S = 'abc')", true}, {u"NOT (N32 > 5 OR F < 0)", true},
      {u"NOT (N32 IN (1, 7) OR N64 BETWEEN 3 AND 9)", true}, {u"NOT (N16 NOT IN (1, 7) AND F > 0)", true},
      // Parts evaluated through their nodes, alone and among prepared ones.
      {u"N32 + 1 = 8", false}, {u"S LIKE 'a%'", true}, {u"S LIKE '%b%'", true},
      {u"UPPER(S) = 'ABC' AND N32 > 0", false},
      {u"N32 = 7 OR S LIKE '%b%'", true}, {u"N32 / 0 = 1 AND N32 = 7", false},
  });
}

TEST_F(RecordConditionTest, ComparisonOptionsAgreeWithTheTree) {
  // Two-valued logic, case ignored and partial keys, as filters and
  // searches build comparisons.
  struct TCase {
    const char* Label;
    TZIXDataOperator Operator;
    int32_t Column;
    TZIXVariant Constant;
    // ColumnRight puts the constant on the left; the other three flags pass straight to Cmp.
    bool ColumnRight, ThreeValued, CaseInsensitive, PartialKey;
  };
  // A default TZIXVariant serves as the NULL constant of the first three cases.
  const TZIXVariant null;
  const std::vector<TCase> cases = {
      {"N32 < NULL, two-valued", doLT, cN32, null, false, false, false, false},
      {"N32 = NULL, two-valued", doEQ, cN32, null, false, false, false, false},
      {"NULL >= N32, two-valued", doGE, cN32, null, true, false, false, false},
      {"N32 > 7, two-valued", doGT, cN32, IntValue(7), false, false, false, false},
      {"S = 'ABC', case ignored", doEQ, cS, TextValue("ABC"), false, true, true, false},
      {"S <> 'abc', case ignored", doNE, cS, TextValue("abc"), false, true, true, false},
      {"S < 'abd', case ignored", doLT, cS, TextValue("abd"), false, true, true, false},
      {"W = 'ABC', case ignored", doEQ, cW, WideValue(u"ABC"), false, true, true, false},
      {"W = 'سلام', case ignored", doEQ, cW, WideValue(u"سلام"), false, true, true, false},
      {"S = 'سلام', case ignored", doEQ, cS, WideValue(u"سلام"), false, true, true, false},
      {"S = 'ab', partial", doEQ, cS, TextValue("ab"), false, true, false, true},
      {"S = 'AB', partial, case ignored", doEQ, cS, TextValue("AB"), false, true, true, true},
      {"W = 'AB', partial, case ignored", doEQ, cW, WideValue(u"AB"), false, true, true, true},
      {"'ab' = S, partial", doEQ, cS, TextValue("ab"), true, true, false, true},
      {"N32 = 7, partial", doEQ, cN32, IntValue(7), false, true, false, true},
      {"S = '', partial", doEQ, cS, TextValue(""), false, true, false, true},
  };
  // Comparisons are built directly with Cmp, bypassing the parser, so the flags can be set per
  // case.
  for (const TCase& testCase : cases) {
    // The field node is looked up by the name of the column's definition.
    NodePtr field = Field(&FCursor, FCursor.FFieldDefs->GetDef(testCase.Column)->FName);
    NodePtr constant = Const(testCase.Constant);
    NodePtr comparison =
        testCase.ColumnRight
            ? Cmp(testCase.Operator, std::move(constant), std::move(field), testCase.ThreeValued,
                  testCase.CaseInsensitive, testCase.PartialKey)
            : Cmp(testCase.Operator, std::move(field), std::move(constant), testCase.ThreeValued,
                  testCase.CaseInsensitive, testCase.PartialKey);
    TZIXExpression expression(std::move(comparison));
    // The returned flag is ignored here; only agreement with the tree is checked.
    ExpectSameOutcomes(expression, testCase.Label);
  }
}

TEST_F(RecordConditionTest, LikeOfATextColumnAgreesWithTheTree) {
  // Matched on the column's characters where the record holds them: NULL
  // columns (matched as empty texts), NOT LIKE, escapes, Persian letters,
  // patterns of the other text width; what cannot be matched so (no
  // column, no constant, a column of another type) goes through the node.
  ExpectParsedCasesAgree({
      {u"W LIKE '%b%'", true}, {u"W NOT LIKE '%b%'", true}, {u"W LIKE '%'", true}, {u"W NOT LIKE '%'", true},
      {u"W LIKE '%ک%'", true}, {u"W LIKE '%كتاب'", true}, {u"W LIKE '_ک%'", true}, {u"W LIKE 'ی_'", true},
      {u"W LIKE '%B%'", true}, {u"W LIKE '%!%%' ESCAPE '!'", true}, {u"W LIKE 'a!_%' ESCAPE '!'", true},
      {u"W LIKE '%k'", true}, {u"W LIKE '%%'", true}, {u"S LIKE '%b%'", true}, {u"S LIKE '%B_'", true},
      {u"S LIKE '%'", true}, {u"S NOT LIKE '_b%'", true}, {u"S LIKE '%ل%'", true}, {u"S LIKE 'a!%' ESCAPE '!'", true},
      {u"N32 LIKE '%7%'", false}, {u"W LIKE NULL", false}, {u"W LIKE S", false}, {u"'abc' LIKE W", false},
      {u"N32 = 7 OR W LIKE '%b%'", true}, {u"NOT (W LIKE '%a%') AND S LIKE '%'", true},
      {u"(W LIKE '%b%') OR (S LIKE '%s%')", true},
  });
}

TEST_F(RecordConditionTest, LikeIgnoringCaseAgreesWithTheTree) {
  struct TCase {
    const char* Label;
    TZIXDataOperator Operator;
    int32_t Column;
    TZIXVariant Pattern;
    std::string Escape;
  };
  const std::vector<TCase> cases = {
      {"W LIKE '%AB%'", doLIKE, cW, WideValue(u"%AB%"), ""},
      {"W NOT LIKE '%aBc'", doNOTLIKE, cW, WideValue(u"%aBc"), ""},
      {"W LIKE '%سلام%'", doLIKE, cW, WideValue(u"%سلام%"), ""},
      {"W LIKE 'A_!%' ESCAPE '!'", doLIKE, cW, WideValue(u"A_!%"), "!"},
      {"S LIKE '%aB%'", doLIKE, cS, TextValue("%aB%"), ""},
      {"S NOT LIKE 'a%C'", doNOTLIKE, cS, TextValue("a%C"), ""},
      {"S LIKE '%'", doLIKE, cS, TextValue("%"), ""},
  };
  for (const TCase& testCase : cases) {
    // The LIKE node is built by hand with the column on the left and the pattern as a constant on
    // the right.
    auto like = std::make_unique<TZIXExprNodeBoolean>(
        testCase.Operator, Field(&FCursor, FCursor.FFieldDefs->GetDef(testCase.Column)->FName),
        Const(testCase.Pattern), true, false);
    // Empty for cases without ESCAPE, "!" for the one that has it.
    like->EscapeStr = testCase.Escape;
    TZIXExpression expression(std::move(like));
    // Each of these LIKE cases must also be read from the record alone.
    EXPECT_TRUE(ExpectSameOutcomes(expression, testCase.Label)) << testCase.Label;
  }
}

TEST_F(RecordConditionTest, PreparedAgainForNewConstants) {
  // A kept plan gives its constants new values between runs; each run
  // prepares the condition again and answers for the new value.
  std::unique_ptr<TZIXExpression> expression = Parse(u"N32 = 7");
  // In "N32 = 7" the constant 7 is the root's second child; the cast relies on that shape.
  auto& constant = static_cast<TZIXExprNodeConst&>(expression->Root()->Child(1));
  ExpectSameOutcomes(*expression, "N32 = 7");
  constant.Value.Assign(IntValue(12), true);
  // ExpectSameOutcomes calls Prepare again, so the prepared condition now answers for 12.
  ExpectSameOutcomes(*expression, "N32 = 12");
  // The eighth row holds N32 = 12, so the prepared condition matches it, while the first row holds
  // 7 and must not match.
  FCursor.SetRecNo(8);
  EXPECT_TRUE(expression->RecordCondition().Matches(FCursor.FCurrentRecordBuffer, TZIXRecordLayout::Memory));
  FCursor.SetRecNo(1);
  EXPECT_FALSE(expression->RecordCondition().Matches(FCursor.FCurrentRecordBuffer, TZIXRecordLayout::Memory));
}

}  // namespace
