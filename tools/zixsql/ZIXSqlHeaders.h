// The names a result's columns are shown under.
//
// The engine names a computed column without an alias "Expr" followed by a
// braced GUID, which says nothing to a reader. The shell shows such a
// column under its expression as written in the statement's first select
// list (count(*), price*2), the whitespace in it closed up to single
// blanks. Every other column keeps the engine's name (its alias, or the
// column's own name). The select list's items are matched to the result's
// columns by position; a "*" or "t.*" stands for columns the text does not
// count, so the items before the first one are matched from the start and
// those after the last one from the end, and a computed column that no
// item can be matched to keeps its engine name.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The shown names of a statement's result columns, given the engine's
// names (UTF-8) in result order. A statement the lexer cannot read keeps
// the engine's names.
std::vector<std::string> ShownColumnNames(std::u16string_view statement, const std::vector<std::string>& fieldNames);
