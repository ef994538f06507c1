// The dataset framework's parameter parsing and the SQL lexer must find the
// same named parameters in a text, or a query would create parameters the
// processor never binds, or miss ones it asks for.

#include <gtest/gtest.h>

#include "engine/expr/ZIXLexer.h"
#include "platform/db/Params.h"
#include "platform/db/Names.h"
#include "platform/os/Text.h"
#include "tests/platform/db/ParseSQLCases.h"

namespace {

void AddOnce(std::vector<std::u16string>& names, const std::u16string& name) {
  for (const std::u16string& known : names)
    if (SameName(known, name)) return;
  names.push_back(name);
}

// The names of the colon words the lexer sees when it binds nothing.
std::vector<std::u16string> LexerNames(const std::u16string& sql, bool& strayColon) {
  TZIXLexer lexer(sql, nullptr, true);
  std::vector<std::u16string> names;
  strayColon = false;
  for (const TSQLCommand& command : lexer.Commands())
    for (const TToken& token : command.Tokens) {
      if (token.TokenType != tktString || token.Text.empty() || token.Text[0] != u':') continue;
      if (token.Text.size() == 1)
        strayColon = true;
      else
        AddOnce(names, token.Text.substr(1));
    }
  return names;
}

}  // namespace

TEST(ParseSQLAgreesWithLexer, BothFindTheSameNamedParameters) {
  for (const TParseSQLCase& testCase : ParseSQLCases()) {
    SCOPED_TRACE(WideToUtf8(testCase.SQL));
    TParams params;
    params.ParseSQL(testCase.SQL, true);
    std::vector<std::u16string> parsed;
    for (int32_t i = 0; i < params.Count(); ++i) parsed.push_back(params[i].Name());
    bool strayColon = false;
    EXPECT_EQ(LexerNames(testCase.SQL, strayColon), parsed);
    if (strayColon) continue;  // the lexer refuses a colon without a name

    // Binding: every placeholder finds a parameter ParseSQL created.
    TZIXSQLParams values;
    for (const std::u16string& name : parsed) {
      TZIXSQLParam* value = values.AddCreated();
      value->Name = name;
      value->SetAsInteger(1);
    }
    TZIXLexer lexer(testCase.SQL, &values, false);
    std::vector<std::u16string> bound;
    for (const TSQLCommand& command : lexer.Commands())
      for (const TToken& token : command.Tokens)
        if (token.TokenType == tktParameter) AddOnce(bound, token.Text);
    EXPECT_EQ(bound, parsed);
  }
}
