// SQL texts with the named parameters they hold, shared by the tests of
// the framework's ParseSQL and of the SQL lexer, which must find the same.
#pragma once

#include <string>
#include <vector>

struct TParseSQLCase {
  std::u16string SQL;
  std::vector<std::u16string> Names;
  std::u16string Text;  // ParseSQL's result
};

inline const std::vector<TParseSQLCase>& ParseSQLCases() {
  static const std::vector<TParseSQLCase> cases = {
      {u"select * from t where a = :name", {u"name"}, u"select * from t where a = ?"},
      {u"select * from t where a = :\"my name\"", {u"my name"}, u"select * from t where a = ?"},
      {u"select * from t where a=:x and b=:'y z'", {u"x", u"y z"}, u"select * from t where a=? and b=?"},
      {u"select * from t where a = :[p q]", {u"p q"}, u"select * from t where a = ?"},
      {u"select * from t where t = '08:00'", {}, u"select * from t where t = '08:00'"},
      {u"select 'a:b', :c from t", {u"c"}, u"select 'a:b', ? from t"},
      {u"select \"x:y\" from t where a = :v", {u"v"}, u"select \"x:y\" from t where a = ?"},
      {u"select [x:y] from t", {}, u"select [x:y] from t"},
      {u"select `x:y` from t", {}, u"select `x:y` from t"},
      // A backslash is dropped and the backquote after it still closes.
      {u"select `a\\`:b` from t", {u"b`"}, u"select `a\\`? from t"},
      {u"select a from t -- :c\nwhere b = :d", {u"d"}, u"select a from t -- :c\nwhere b = ?"},
      {u"select a /* :d */ from t", {}, u"select a /* :d */ from t"},
      {u"select a from t where b = :", {}, u"select a from t where b = :"},
      {u"select 'it''s :not' from t where a = :yes", {u"yes"}, u"select 'it''s :not' from t where a = ?"},
      {u"select a from t where b in (:p1,:p2)", {u"p1", u"p2"}, u"select a from t where b in (?,?)"},
      {u"select a from t where b = :p1+1", {u"p1"}, u"select a from t where b = ?+1"},
      {u"select a from t where b = :شماره", {u"شماره"}, u"select a from t where b = ?"},
      {u"insert into t values (:a); delete from t where id = :b", {u"a", u"b"},
       u"insert into t values (?); delete from t where id = ?"},
  };
  return cases;
}
