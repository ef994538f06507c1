// The engine's SQL against SQLite's, side by side in one run: the same
// statement texts on the same data from a fixed seed, files in one folder,
// 4096-byte pages, no password and each engine's default durability (the
// engine commits every statement outside a transaction; SQLite keeps its
// rollback journal with full sync). Each statement shape is prepared once
// where it takes parameters (a TZIXQuery with ":name" parameters against
// sqlite3_prepare_v2 with the same names), every row of every result is
// read inside the timed part, and both sides' rows are compared. Per case
// the program prints both times, their ratio and whether the rows agree;
// after the repetitions, the minimum and median ratio of each case. After
// the insert it gives both files' sizes (each holds every table the cases
// read, the verses included) and, in the first repetition, where the
// engine file's pages go.
//
//   bench_sql [--smoke] [--repeat N] [--rows N] [--only TEXT] [folder]
//     (default: full sizes, 1 repetition, a scratch folder under $TMPDIR;
//     --rows sets the rows of the large table, --only runs the insert and
//     the cases whose names contain TEXT, or one of the texts TEXT names
//     separated by "|")
//   bench_sql --joins N,N,... [--repeat N] [folder]
//     (chains of N joins of one four-row table, each planned and read once;
//     SQLite joins at most 64 tables, so it runs only the chains it can)
//   bench_sql --select-list N,N,... [--repeat N] [folder]
//     (select lists of N items over one row, the engine alone: the median
//     wall-clock and processor time of each length, and their ratios to
//     the length before and to a quarter of it, e.g. 4000,8000,16000,32000)
//
// The cases: 100,000 rows inserted with one parameterised INSERT each in
// one transaction (a table with a primary key and two indexes); 10,000
// point lookups through the text index and 10,000 through the primary key;
// 1,000 range scans of 100 rows on
// the indexed integer; every row read in the order of that index, 5 times;
// GROUP BY on 1,000 groups with COUNT and SUM; every row ordered on an
// unindexed column (its ties by the key); a join of the 100,000 rows
// with a 1,000-row table on its key (its primary key), the same join with
// neither side indexed, with only the large side indexed and with both;
// an UPDATE of 10% of the rows and a DELETE of another 10%, one statement
// each; one row with one column 2,000 times in the select list; and 100
// verse searches over
// 6,236 rows of generated Arabic-script text in two wide memo columns, as
// the verse program sends them (LIKE '%...%' on both columns, a new
// literal text each time).
//
// --smoke runs 1% of every size once and only checks that the sides agree:
// the program fails (exit 1) when any case's rows differ, and never on a
// time. It is a benchmark, not a timed test.
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <numeric>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/support/FileSizes.h"
#include "engine/dataset/ZIXDatabase.h"
#include "engine/dataset/ZIXMain.h"
#include "engine/sql/ZIXQuery.h"
#include "engine/values/ZIXExcept.h"
#include "platform/db/Field.h"
#include "platform/os/ScratchFolder.h"
#include "platform/os/Text.h"

namespace {

// Both files' page size.
constexpr int32_t BenchPageSize = 4096;
// The verse table's rows: as many as the verse database holds.
constexpr int32_t FullVerseCount = 6236;

// How large the run is.
struct TSizes {
  int32_t Rows = 100000;
  int32_t Lookups = 10000;
  int32_t Ranges = 1000;
  // Rows of each range scan.
  int32_t RangeRows = 100;
  int32_t OrderedPasses = 5;
  // Groups of the GROUP BY, and rows of the joined table.
  int32_t Groups = 1000;
  int32_t Verses = FullVerseCount;
  int32_t Searches = 100;
  // Items of the select list that names one column again and again (SQLite
  // takes at most 2,000 result columns).
  int32_t RepeatedColumns = 2000;
};

// A hundredth of every count, at least a few of each, one ordered pass.
TSizes SmokeSizes() {
  TSizes sizes;
  sizes.Rows = 1000;
  sizes.Lookups = 100;
  sizes.Ranges = 10;
  sizes.RangeRows = 20;
  sizes.OrderedPasses = 1;
  sizes.Groups = 10;
  sizes.Verses = FullVerseCount / 100;
  sizes.Searches = 5;
  sizes.RepeatedColumns = 20;
  return sizes;
}

// A parameter's value, in the form each side binds without converting
// inside the timed part.
struct TValue {
  enum TKind { Integer, Text, WideMemo, Boolean } Kind = Integer;
  int64_t Number = 0;
  std::u16string Wide;
  std::string Utf8;

  static TValue Int(int64_t number) { return {Integer, number, {}, {}}; }
  static TValue Bool(bool value) { return {Boolean, value ? 1 : 0, {}, {}}; }
  static TValue String(const std::u16string& text, TKind kind = Text) { return {kind, 0, text, WideToUtf8(text)}; }
};
using TValues = std::vector<TValue>;

// What both sides' rows are compared by: the row count, a sum of row
// hashes (the same for any order) and a hash of the rows in order. Values
// are hashed as numbers (a whole float as the integer it equals) or as the
// code points of their text, so UTF-16 and UTF-8 texts hash alike.
class TRowHash {
 public:
  void Null() { Mix(0x6e756c6cULL); }
  void Number(int64_t value) { Mix(1), Mix(uint64_t(value)); }
  void Float(double value) {
    if (value == double(int64_t(value))) return Number(int64_t(value));
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    Mix(2), Mix(bits);
  }
  void Text16(const char16_t* text, size_t length) {
    Mix(3);
    for (size_t i = 0; i < length; ++i) {
      uint32_t point = text[i];
      if (point >= 0xD800 && point < 0xDC00 && i + 1 < length)
        point = 0x10000 + ((point - 0xD800) << 10) + (text[++i] - 0xDC00);
      Mix(point);
    }
    Mix(4);
  }
  void Text8(const unsigned char* text, size_t length) {
    Mix(3);
    for (size_t i = 0; i < length;) {
      uint32_t point = text[i++];
      int32_t more = point >= 0xF0 ? 3 : point >= 0xE0 ? 2 : point >= 0xC0 ? 1 : 0;
      if (more > 0) point &= 0x3F >> more;
      for (; more > 0 && i < length; --more) point = (point << 6) | (text[i++] & 0x3F);
      Mix(point);
    }
    Mix(4);
  }
  uint64_t Value() const { return FHash; }

 private:
  void Mix(uint64_t value) { FHash = (FHash ^ value) * 0x100000001b3ULL; }
  uint64_t FHash = 0xcbf29ce484222325ULL;
};

struct TDigest {
  int64_t Rows = 0;
  uint64_t Sum = 0;
  uint64_t Ordered = 0;

  void Add(const TRowHash& row) {
    ++Rows;
    Sum += row.Value();
    Ordered = (Ordered ^ row.Value()) * 0x100000001b3ULL + uint64_t(Rows);
  }
  bool SameRows(const TDigest& other) const { return Rows == other.Rows && Sum == other.Sum; }
  bool SameOrder(const TDigest& other) const { return SameRows(other) && Ordered == other.Ordered; }
};

// The engine: a new database file, one query component per shape.
class TEngineSide {
 public:
  class TShape {
   public:
    TShape(const std::u16string& sql, const std::vector<std::u16string>& parameters) {
      FQuery.SetDatabaseName("BENCH");
      FQuery.SetSQL(sql);
      FQuery.Prepare();
      for (const std::u16string& name : parameters) FParams.push_back(&FQuery.ParamByName(name));
    }
    ~TShape() { FQuery.Close(); }
    TShape(const TShape&) = delete;
    TShape& operator=(const TShape&) = delete;

    // Runs the shape and adds every row of its result to digest.
    void Read(const TValues& values, TDigest& digest) {
      FQuery.Close();
      Bind(values);
      FQuery.Open();
      ReadRows(FQuery, digest);
      FQuery.Close();
    }
    // Runs a statement without a result; the rows it changed.
    int64_t Exec(const TValues& values) {
      Bind(values);
      FQuery.ExecSQL();
      return FQuery.RowsAffected();
    }

   private:
    void Bind(const TValues& values) {
      for (size_t i = 0; i < values.size(); ++i) {
        const TValue& value = values[i];
        switch (value.Kind) {
          case TValue::Integer: FParams[i]->SetAsInteger(int32_t(value.Number)); break;
          case TValue::Boolean: FParams[i]->SetAsBoolean(value.Number != 0); break;
          case TValue::Text: FParams[i]->SetAsString(value.Wide); break;
          case TValue::WideMemo: FParams[i]->SetAsWideMemo(value.Wide); break;
        }
      }
    }

    TZIXQuery FQuery;
    std::vector<TParam*> FParams;
  };

  explicit TEngineSide(const std::string& path) {
    ZIXEngineStartup();
    // No wait window: the bench has no screen.
    FDatabase.SetSilentMode(true);
    FDatabase.SetDatabaseName("BENCH");
    FDatabase.SetDatabaseFileName(path);
    FDatabase.SetPageSize(BenchPageSize);
    FDatabase.CreateDatabase();
    FDatabase.Open();
    FScript.SetDatabaseName("BENCH");
    FScript.SetParamCheck(false);
  }
  ~TEngineSide() {
    FScript.Close();
    FDatabase.Close();
  }
  TEngineSide(const TEngineSide&) = delete;
  TEngineSide& operator=(const TEngineSide&) = delete;

  static const char* Name() { return "engine"; }

  std::unique_ptr<TShape> Prepare(const std::string& sql, const std::vector<std::string>& parameters) {
    std::vector<std::u16string> names;
    for (const std::string& name : parameters) names.push_back(AnsiToWide(name));
    return std::make_unique<TShape>(Utf8ToWide(sql), names);
  }
  // A statement run once, from its text.
  int64_t Exec(const std::string& sql) {
    FScript.Close();
    FScript.SetSQL(Utf8ToWide(sql));
    FScript.ExecSQL();
    return FScript.RowsAffected();
  }
  void Read(const std::string& sql, TDigest& digest) {
    FScript.Close();
    FScript.SetSQL(Utf8ToWide(sql));
    FScript.Open();
    ReadRows(FScript, digest);
    FScript.Close();
  }
  void Begin() { Exec("START TRANSACTION"); }
  void Commit() { Exec("COMMIT"); }
  std::string PageAccount() { return file_sizes::PageAccountText(FDatabase); }

 private:
  static void ReadRows(TZIXQuery& query, TDigest& digest) {
    std::vector<TField*> fields;
    for (int32_t i = 0; i < query.FieldCount(); ++i) fields.push_back(query.Fields(i));
    for (; !query.Eof(); query.Next()) {
      TRowHash row;
      for (TField* field : fields) HashField(*field, row);
      digest.Add(row);
    }
  }
  static void HashField(const TField& field, TRowHash& row) {
    if (field.IsNull()) return row.Null();
    switch (field.DataType()) {
      case ftSmallint:
      case ftInteger:
      case ftWord:
      case ftAutoInc:
      case ftLargeint:
        return row.Number(field.AsLargeInt());
      case ftBoolean:
        return row.Number(field.AsBoolean() ? 1 : 0);
      case ftFloat:
      case ftCurrency:
      case ftBCD:
      case ftFMTBcd:
        return row.Float(field.AsFloat());
      default: {
        const std::u16string text = field.AsString();
        return row.Text16(text.data(), text.size());
      }
    }
  }

  TZIXDatabase FDatabase;
  TZIXQuery FScript;
};

// SQLite 3.40 on a file beside the engine's, with its defaults but for the
// page size.
class TSQLiteSide {
 public:
  class TShape {
   public:
    TShape(sqlite3* db, const std::string& sql, const std::vector<std::string>& parameters) : FDB(db) {
      if (sqlite3_prepare_v2(db, sql.c_str(), -1, &FStatement, nullptr) != SQLITE_OK)
        throw std::runtime_error("sqlite: " + std::string(sqlite3_errmsg(db)) + " in " + sql);
      for (const std::string& name : parameters) {
        const int index = sqlite3_bind_parameter_index(FStatement, (":" + name).c_str());
        if (index == 0) throw std::runtime_error("sqlite: no parameter " + name + " in " + sql);
        FIndexes.push_back(index);
      }
    }
    ~TShape() { sqlite3_finalize(FStatement); }
    TShape(const TShape&) = delete;
    TShape& operator=(const TShape&) = delete;

    void Read(const TValues& values, TDigest& digest) {
      Bind(values);
      int step;
      while ((step = sqlite3_step(FStatement)) == SQLITE_ROW) digest.Add(HashRow(FStatement));
      Finish(step);
    }
    int64_t Exec(const TValues& values) {
      Bind(values);
      Finish(sqlite3_step(FStatement));
      return sqlite3_changes(FDB);
    }

   private:
    void Bind(const TValues& values) {
      for (size_t i = 0; i < values.size(); ++i) {
        const TValue& value = values[i];
        if (value.Kind == TValue::Integer || value.Kind == TValue::Boolean)
          sqlite3_bind_int64(FStatement, FIndexes[i], value.Number);
        else
          sqlite3_bind_text(FStatement, FIndexes[i], value.Utf8.data(), int(value.Utf8.size()), SQLITE_STATIC);
      }
    }
    void Finish(int step) {
      sqlite3_reset(FStatement);
      if (step != SQLITE_DONE) throw std::runtime_error("sqlite: " + std::string(sqlite3_errmsg(FDB)));
    }

    sqlite3* FDB;
    sqlite3_stmt* FStatement = nullptr;
    std::vector<int> FIndexes;
  };

  explicit TSQLiteSide(const std::string& path) {
    if (sqlite3_open(path.c_str(), &FDB) != SQLITE_OK) throw std::runtime_error("sqlite open " + path);
    Exec("PRAGMA page_size = " + std::to_string(BenchPageSize));
    // The engine's LIKE tells letter case apart; SQLite's does not unless
    // asked (it matters only for ASCII letters, which the searches lack).
    Exec("PRAGMA case_sensitive_like = ON");
  }
  ~TSQLiteSide() { sqlite3_close(FDB); }
  TSQLiteSide(const TSQLiteSide&) = delete;
  TSQLiteSide& operator=(const TSQLiteSide&) = delete;

  static const char* Name() { return "sqlite"; }

  std::unique_ptr<TShape> Prepare(const std::string& sql, const std::vector<std::string>& parameters) {
    return std::make_unique<TShape>(FDB, sql, parameters);
  }
  int64_t Exec(const std::string& sql) { return TShape(FDB, sql, {}).Exec({}); }
  void Read(const std::string& sql, TDigest& digest) { TShape(FDB, sql, {}).Read({}, digest); }
  void Begin() { Exec("BEGIN"); }
  void Commit() { Exec("COMMIT"); }

  static TRowHash HashRow(sqlite3_stmt* statement) {
    TRowHash row;
    for (int i = 0; i < sqlite3_column_count(statement); ++i) {
      switch (sqlite3_column_type(statement, i)) {
        case SQLITE_NULL: row.Null(); break;
        case SQLITE_INTEGER: row.Number(sqlite3_column_int64(statement, i)); break;
        case SQLITE_FLOAT: row.Float(sqlite3_column_double(statement, i)); break;
        default: {
          const unsigned char* text = sqlite3_column_text(statement, i);
          row.Text8(text, size_t(sqlite3_column_bytes(statement, i)));
        }
      }
    }
    return row;
  }

 private:
  sqlite3* FDB = nullptr;
};

// The data, the same for every repetition.
struct TBenchRow {
  int32_t ID;
  int32_t A;  // unique: ten times a shuffled row number
  int32_t G;  // the group, also the key of the joined table
  std::u16string C;  // unique text of lower-case letters and digits
};

struct TVerse {
  int32_t AID, SID, ANum;
  std::u16string AText;   // with diacritics
  std::u16string AText2;  // the plain copy the search also compares
  bool Sejde;
};

struct TBenchData {
  std::vector<TBenchRow> Rows;
  std::vector<TValues> Lookups;  // texts of rows
  std::vector<TValues> KeyLookups;  // keys of rows
  std::vector<TValues> Ranges;   // low and high ends
  std::vector<TVerse> Verses;
  std::vector<std::string> Searches;  // whole statement texts
};

std::vector<TBenchRow> MakeRows(const TSizes& sizes, std::mt19937& random) {
  std::vector<int32_t> order(size_t(sizes.Rows));
  std::iota(order.begin(), order.end(), 0);
  std::shuffle(order.begin(), order.end(), random);
  std::vector<TBenchRow> rows;
  for (int32_t n = 0; n < sizes.Rows; ++n) {
    std::u16string text;
    for (int32_t letter = 0; letter < 8; ++letter) text += char16_t(u'a' + random() % 26);
    text += AnsiToWide(std::to_string(n));
    rows.push_back({n + 1, 10 * order[size_t(n)], int32_t(random() % uint32_t(sizes.Groups)), text});
  }
  return rows;
}

// Words of Arabic letters in the stored spelling (Arabic yeh, Persian
// keheh); the verse text puts diacritics after some letters, the plain
// copy has none.
std::u16string Word(std::mt19937& random) {
  static const std::u16string Letters = u"ابتثجحخدذرزسشصضطظعغفقلمنهويةءآأإئؤک";
  std::u16string word;
  const int32_t length = 2 + int32_t(random() % 6);
  for (int32_t n = 0; n < length; ++n) word += Letters[random() % Letters.size()];
  return word;
}

std::u16string WithDiacritics(const std::u16string& plain, std::mt19937& random) {
  static const std::u16string Marks = u"\u064E\u064F\u0650\u0652\u0651\u064B\u064C";
  std::u16string text;
  for (char16_t letter : plain) {
    text += letter;
    if (letter != u' ' && random() % 3 != 0) text += Marks[random() % Marks.size()];
  }
  return text;
}

std::vector<TVerse> MakeVerses(const TSizes& sizes, std::mt19937& random) {
  std::vector<TVerse> verses;
  int32_t sura = 1, number = 0;
  for (int32_t n = 0; n < sizes.Verses; ++n) {
    // 114 suras of uneven length.
    if (number > 0 && random() % uint32_t(std::max(1, sizes.Verses / 57)) == 0) ++sura, number = 0;
    std::u16string plain;
    const int32_t words = 3 + int32_t(random() % 40);
    for (int32_t w = 0; w < words; ++w) plain += (w ? u" " : u"") + Word(random);
    verses.push_back({n + 1, sura, number++, WithDiacritics(plain, random), plain, random() % 15 == 0});
  }
  return verses;
}

// The verse program's search: what the reader typed (here a piece of a
// verse's plain text, as typed without diacritics) against the text with
// diacritics, or its plain copy against the plain text.
std::vector<std::string> MakeSearches(const TSizes& sizes, const std::vector<TVerse>& verses, std::mt19937& random) {
  std::vector<std::string> searches;
  std::vector<std::u16string> typed;
  while (int32_t(searches.size()) < sizes.Searches) {
    const std::u16string& plain = verses[random() % verses.size()].AText2;
    const size_t length = 3 + random() % 6;
    if (plain.size() <= length) continue;
    const std::u16string text = plain.substr(random() % (plain.size() - length), length);
    if (std::find(typed.begin(), typed.end(), text) != typed.end()) continue;
    typed.push_back(text);
    const std::string quoted = WideToUtf8(text);
    searches.push_back("Select A.* From tbAye A\r\nWhere (A.AText Like '%" + quoted + "%')\r\nor (A.AText2 Like '%" +
                       quoted + "%')");
  }
  return searches;
}

TBenchData MakeData(const TSizes& sizes) {
  TBenchData data;
  std::mt19937 random(20261213);
  data.Rows = MakeRows(sizes, random);
  for (int32_t n = 0; n < sizes.Lookups; ++n)
    data.Lookups.push_back({TValue::String(data.Rows[random() % data.Rows.size()].C)});
  for (int32_t n = 0; n < sizes.Lookups; ++n)
    data.KeyLookups.push_back({TValue::Int(data.Rows[random() % data.Rows.size()].ID)});
  for (int32_t n = 0; n < sizes.Ranges; ++n) {
    const int32_t low = 10 * int32_t(random() % uint32_t(sizes.Rows - sizes.RangeRows + 1));
    data.Ranges.push_back({TValue::Int(low), TValue::Int(low + 10 * (sizes.RangeRows - 1))});
  }
  data.Verses = MakeVerses(sizes, random);
  data.Searches = MakeSearches(sizes, data.Verses, random);
  return data;
}

// The schema, the same text on both sides (SQLite takes the engine's type
// names with its affinity rules; an INTEGER primary key is its row ID).
const char* const Schema[] = {
    "CREATE TABLE t1 (id INTEGER NOT NULL, a INTEGER, g INTEGER, c VARCHAR(20), PRIMARY KEY (id))",
    "CREATE INDEX t1a ON t1 (a)",
    "CREATE INDEX t1c ON t1 (c)",
    "CREATE TABLE t2 (g INTEGER NOT NULL, name VARCHAR(20), PRIMARY KEY (g))",
    // The joined table again, without an index.
    "CREATE TABLE t3 (g INTEGER NOT NULL, name VARCHAR(20))",
    // The verse table as the verse database has it.
    "CREATE TABLE tbAye (AID INTEGER NOT NULL, SID INTEGER NOT NULL, ANum INTEGER NOT NULL, AText WIDEMEMO, "
    "AText2 WIDEMEMO, Sejde BOOLEAN, PRIMARY KEY (AID))",
    "CREATE INDEX ixAyeSura ON tbAye (SID, ANum)",
};

const char InsertRowSQL[] = "INSERT INTO t1 (id, a, g, c) VALUES (:id, :a, :g, :c)";
const char InsertGroupSQL[] = "INSERT INTO t2 (g, name) VALUES (:g, :name)";
const char InsertUnindexedGroupSQL[] = "INSERT INTO t3 (g, name) VALUES (:g, :name)";
const char InsertVerseSQL[] =
    "INSERT INTO tbAye (AID, SID, ANum, AText, AText2, Sejde) VALUES (:AID, :SID, :ANum, :AText, :AText2, :Sejde)";
const char LookupSQL[] = "SELECT id, a, g FROM t1 WHERE c = :c";
const char KeyLookupSQL[] = "SELECT id, a, g, c FROM t1 WHERE id = :id";
// Not BETWEEN: the engine answers only comparisons through an index.
const char RangeSQL[] = "SELECT id, c FROM t1 WHERE a >= :lo AND a <= :hi";
const char OrderedSQL[] = "SELECT id, a FROM t1 ORDER BY a";
const char GroupSQL[] = "SELECT g, COUNT(*), SUM(a) FROM t1 GROUP BY g";
// g has no index; id settles its ties, so that both sides have one order.
const char SortSQL[] = "SELECT id, g FROM t1 ORDER BY g, id";
const char JoinSQL[] = "SELECT t1.id, t2.name FROM t1 INNER JOIN t2 ON t1.g = t2.g";
const char JoinUnindexedSQL[] = "SELECT t1.id, t3.name FROM t1 INNER JOIN t3 ON t1.g = t3.g";
// For the joins over an indexed large side; dropped before the changes.
const char IndexJoinFieldSQL[] = "CREATE INDEX t1g ON t1 (g)";
// The engine names the index with its table, SQLite alone.
const char EngineDropJoinFieldIndexSQL[] = "DROP INDEX t1.t1g";
const char SQLiteDropJoinFieldIndexSQL[] = "DROP INDEX t1g";
const char AllRowsSQL[] = "SELECT id, a, g, c FROM t1";

// What one side did in one case: its time, rows and, for changes, the
// number of rows changed.
struct TSideRun {
  double Seconds = 0;
  TDigest Digest;
  int64_t Changed = 0;
};

template <typename TWork>
double Seconds(TWork work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The cases, each a function of one side that returns its run.
template <typename TSide>
struct TCases {
  static TSideRun Insert(TSide& side, const TBenchData& data) {
    TSideRun run;
    run.Seconds = Seconds([&] {
      auto shape = side.Prepare(InsertRowSQL, {"id", "a", "g", "c"});
      side.Begin();
      for (const TBenchRow& row : data.Rows)
        run.Changed += shape->Exec({TValue::Int(row.ID), TValue::Int(row.A), TValue::Int(row.G), TValue::String(row.C)});
      side.Commit();
    });
    return run;
  }
  static TSideRun Lookups(TSide& side, const TBenchData& data) {
    return Shape(side, LookupSQL, {"c"}, data.Lookups);
  }
  static TSideRun KeyLookups(TSide& side, const TBenchData& data) {
    return Shape(side, KeyLookupSQL, {"id"}, data.KeyLookups);
  }
  static TSideRun Ranges(TSide& side, const TBenchData& data) {
    return Shape(side, RangeSQL, {"lo", "hi"}, data.Ranges);
  }
  static TSideRun Ordered(TSide& side, const TSizes& sizes) {
    return Shape(side, OrderedSQL, {}, std::vector<TValues>(size_t(sizes.OrderedPasses)));
  }
  static TSideRun Group(TSide& side) { return Shape(side, GroupSQL, {}, {TValues{}}); }
  static TSideRun Sort(TSide& side) { return Shape(side, SortSQL, {}, {TValues{}}); }
  static TSideRun Join(TSide& side, const char* sql = JoinSQL) { return Shape(side, sql, {}, {TValues{}}); }
  static TSideRun RepeatedColumn(TSide& side, const std::string& sql) {
    return Shape(side, sql.c_str(), {}, {TValues{}});
  }
  static TSideRun Change(TSide& side, const std::string& sql) {
    TSideRun run;
    run.Seconds = Seconds([&] { run.Changed = side.Exec(sql); });
    side.Read(AllRowsSQL, run.Digest);
    return run;
  }
  static TSideRun Searches(TSide& side, const TBenchData& data) {
    TSideRun run;
    run.Seconds = Seconds([&] {
      for (const std::string& sql : data.Searches) side.Read(sql, run.Digest);
    });
    return run;
  }

  // The joined table and the verses: set up, not timed.
  static void Fill(TSide& side, const TBenchData& data, const TSizes& sizes) {
    for (const char* statement : Schema) side.Exec(statement);
    side.Begin();
    for (const char* insert : {InsertGroupSQL, InsertUnindexedGroupSQL}) {
      auto group = side.Prepare(insert, {"g", "name"});
      for (int32_t g = 0; g < sizes.Groups; ++g)
        group->Exec({TValue::Int(g), TValue::String(u"group " + AnsiToWide(std::to_string(g)))});
    }
    auto verse = side.Prepare(InsertVerseSQL, {"AID", "SID", "ANum", "AText", "AText2", "Sejde"});
    for (const TVerse& v : data.Verses)
      verse->Exec({TValue::Int(v.AID), TValue::Int(v.SID), TValue::Int(v.ANum),
                   TValue::String(v.AText, TValue::WideMemo), TValue::String(v.AText2, TValue::WideMemo),
                   TValue::Bool(v.Sejde)});
    side.Commit();
  }

 private:
  // One prepared shape run once for each set of values, every row read.
  // Never inlined, so that a profiler can take each case apart by it.
  [[gnu::noinline]] static TSideRun Shape(TSide& side, const char* sql, const std::vector<std::string>& parameters,
                        const std::vector<TValues>& runs) {
    TSideRun run;
    run.Seconds = Seconds([&] {
      auto shape = side.Prepare(sql, parameters);
      for (const TValues& values : runs) shape->Read(values, run.Digest);
    });
    return run;
  }
};

// One line of the results: the times of one case in one repetition.
struct TCaseResult {
  std::string Name;
  double Engine = 0;
  double SQLite = 0;
  bool Agree = false;
};

class TBench {
 public:
  // Only the cases whose names contain only, or one of its "|"-separated
  // texts (all when empty), run, after the insert every case reads.
  TBench(const TSizes& sizes, const TBenchData& data, const std::string& only)
      : FSizes(sizes), FData(data), FOnly(only) {}

  // One repetition on new files in folder. The engine runs first in the
  // first case of an even repetition, SQLite in that of an odd one, and
  // the sides take turns from case to case.
  std::vector<TCaseResult> Run(const std::string& folder, int32_t repetition) {
    const std::string stem = folder + "/bench-" + std::to_string(repetition);
    std::remove((stem + ".sqlite").c_str());
    TEngineSide engine(stem + ".zix");
    TSQLiteSide sqlite(stem + ".sqlite");
    FResults.clear();
    FEngineFirst = repetition % 2 == 0;
    TCases<TEngineSide>::Fill(engine, FData, FSizes);
    TCases<TSQLiteSide>::Fill(sqlite, FData, FSizes);

    const std::string rows = Count(FSizes.Rows);
    Case("insert " + rows + " rows, one transaction", Changes,
         [&] { return TCases<TEngineSide>::Insert(engine, FData); },
         [&] { return TCases<TSQLiteSide>::Insert(sqlite, FData); });
    file_sizes::ReportSizes("after the insert", stem + ".zix", stem + ".sqlite");
    if (repetition == 0) std::printf("%s", engine.PageAccount().c_str());
    Case(Count(FSizes.Lookups) + " point lookups by text", Rows,
         [&] { return TCases<TEngineSide>::Lookups(engine, FData); },
         [&] { return TCases<TSQLiteSide>::Lookups(sqlite, FData); });
    Case(Count(FSizes.Lookups) + " point lookups by key", Rows,
         [&] { return TCases<TEngineSide>::KeyLookups(engine, FData); },
         [&] { return TCases<TSQLiteSide>::KeyLookups(sqlite, FData); });
    Case(Count(FSizes.Ranges) + " range scans of " + Count(FSizes.RangeRows) + " rows", Rows,
         [&] { return TCases<TEngineSide>::Ranges(engine, FData); },
         [&] { return TCases<TSQLiteSide>::Ranges(sqlite, FData); });
    Case("ORDER BY an index, " + Count(FSizes.OrderedPasses) + "x", InOrder,
         [&] { return TCases<TEngineSide>::Ordered(engine, FSizes); },
         [&] { return TCases<TSQLiteSide>::Ordered(sqlite, FSizes); });
    Case("GROUP BY, " + Count(FSizes.Groups) + " groups", Rows, [&] { return TCases<TEngineSide>::Group(engine); },
         [&] { return TCases<TSQLiteSide>::Group(sqlite); });
    Case("ORDER BY an unindexed column", InOrder, [&] { return TCases<TEngineSide>::Sort(engine); },
         [&] { return TCases<TSQLiteSide>::Sort(sqlite); });
    const std::string join = "join " + rows + " x " + Count(FSizes.Groups);
    Case(join, Rows, [&] { return TCases<TEngineSide>::Join(engine); },
         [&] { return TCases<TSQLiteSide>::Join(sqlite); });
    // The same join with neither side indexed, then with the large side
    // indexed (alone and with the small side's key).
    Case(join + ", no index", Rows, [&] { return TCases<TEngineSide>::Join(engine, JoinUnindexedSQL); },
         [&] { return TCases<TSQLiteSide>::Join(sqlite, JoinUnindexedSQL); });
    engine.Exec(IndexJoinFieldSQL);
    sqlite.Exec(IndexJoinFieldSQL);
    Case(join + ", large side indexed", Rows,
         [&] { return TCases<TEngineSide>::Join(engine, JoinUnindexedSQL); },
         [&] { return TCases<TSQLiteSide>::Join(sqlite, JoinUnindexedSQL); });
    Case(join + ", both indexed", Rows, [&] { return TCases<TEngineSide>::Join(engine); },
         [&] { return TCases<TSQLiteSide>::Join(sqlite); });
    engine.Exec(EngineDropJoinFieldIndexSQL);
    sqlite.Exec(SQLiteDropJoinFieldIndexSQL);
    // a holds every tenth number below ten times the row count once: the
    // lowest tenth is updated, the highest deleted.
    const std::string update = "UPDATE t1 SET g = g + 1 WHERE a < " + std::to_string(FSizes.Rows);
    const std::string remove = "DELETE FROM t1 WHERE a >= " + std::to_string(9 * FSizes.Rows);
    Case("UPDATE 10% of the rows", ChangesAndRows, [&] { return TCases<TEngineSide>::Change(engine, update); },
         [&] { return TCases<TSQLiteSide>::Change(sqlite, update); });
    Case("DELETE 10% of the rows", ChangesAndRows, [&] { return TCases<TEngineSide>::Change(engine, remove); },
         [&] { return TCases<TSQLiteSide>::Change(sqlite, remove); });
    std::string repeated = "SELECT g";
    for (int32_t item = 1; item < FSizes.RepeatedColumns; ++item) repeated += ", g";
    repeated += " FROM t2 WHERE g = 1";
    Case("one column " + Count(FSizes.RepeatedColumns) + " times in a select list", Rows,
         [&] { return TCases<TEngineSide>::RepeatedColumn(engine, repeated); },
         [&] { return TCases<TSQLiteSide>::RepeatedColumn(sqlite, repeated); });
    Case(Count(int32_t(FData.Searches.size())) + " verse searches, LIKE '%..%'", Rows,
         [&] { return TCases<TEngineSide>::Searches(engine, FData); },
         [&] { return TCases<TSQLiteSide>::Searches(sqlite, FData); });
    return FResults;
  }

 private:
  // What a case compares.
  enum TCompare { Rows, InOrder, Changes, ChangesAndRows };

  bool Selected(const std::string& name) const {
    if (FOnly.empty() || name.starts_with("insert ")) return true;
    for (size_t start = 0;;) {
      const size_t end = FOnly.find('|', start);
      const std::string text = FOnly.substr(start, end == std::string::npos ? std::string::npos : end - start);
      if (!text.empty() && name.find(text) != std::string::npos) return true;
      if (end == std::string::npos) return false;
      start = end + 1;
    }
  }

  static std::string Count(int32_t count) {
    const std::string digits = std::to_string(count);
    std::string text;
    for (size_t i = 0; i < digits.size(); ++i) {
      if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
      text += digits[i];
    }
    return text;
  }

  void Case(const std::string& name, TCompare compare, const std::function<TSideRun()>& engineRun,
            const std::function<TSideRun()>& sqliteRun) {
    if (!Selected(name)) return;
    TSideRun engine, sqlite;
    if (FEngineFirst) {
      engine = engineRun();
      sqlite = sqliteRun();
    } else {
      sqlite = sqliteRun();
      engine = engineRun();
    }
    FEngineFirst = !FEngineFirst;
    bool agree = true;
    if (compare == Rows || compare == ChangesAndRows) agree = engine.Digest.SameRows(sqlite.Digest);
    if (compare == InOrder) agree = engine.Digest.SameOrder(sqlite.Digest);
    if (compare == Changes || compare == ChangesAndRows) agree = agree && engine.Changed == sqlite.Changed;
    std::printf("%-40s engine %9.4f s   sqlite %9.4f s   ratio %6.2f   %s (%lld rows, %lld changed)\n",
                name.c_str(), engine.Seconds, sqlite.Seconds, engine.Seconds / sqlite.Seconds,
                agree ? "rows agree" : "ROWS DIFFER", (long long)engine.Digest.Rows, (long long)engine.Changed);
    if (!agree)
      std::printf("  sqlite: %lld rows, %lld changed\n", (long long)sqlite.Digest.Rows, (long long)sqlite.Changed);
    std::fflush(stdout);
    FResults.push_back({name, engine.Seconds, sqlite.Seconds, agree});
  }

  const TSizes& FSizes;
  const TBenchData& FData;
  const std::string FOnly;
  std::vector<TCaseResult> FResults;
  bool FEngineFirst = true;
};

// A chain of joins of one small table: the planner's work grows with the
// chain, the rows stay four.
const char* const JoinChainSchema[] = {
    "CREATE TABLE jc (x INTEGER, s VARCHAR(10))",
    "INSERT INTO jc (x, s) VALUES (1, 'a')",
    "INSERT INTO jc (x, s) VALUES (2, 'b')",
    "INSERT INTO jc (x, s) VALUES (3, 'c')",
    "INSERT INTO jc (x, s) VALUES (4, 'd')",
};
// The most tables SQLite puts in one join.
constexpr int32_t SQLiteMaxJoinTables = 64;

std::string JoinChainSQL(int32_t joins) {
  std::string text = "SELECT * FROM jc t0";
  for (int32_t join = 1; join <= joins; ++join) {
    const std::string previous = "t" + std::to_string(join - 1), table = "t" + std::to_string(join);
    text += " JOIN jc " + table + " ON " + previous + ".x = " + table + ".x";
  }
  return text;
}

template <typename TSide>
TSideRun JoinChain(TSide& side, int32_t joins) {
  TSideRun run;
  const std::string sql = JoinChainSQL(joins);
  run.Seconds = Seconds([&] { side.Read(sql, run.Digest); });
  return run;
}

// Each chain once per repetition, both sides on files of their own; false
// when the rows differ.
bool RunJoinChains(const std::vector<int32_t>& lengths, const std::string& folder, int32_t repetitions) {
  bool agree = true;
  for (int32_t repetition = 0; repetition < repetitions; ++repetition) {
    const std::string stem = folder + "/joins-" + std::to_string(repetition);
    std::remove((stem + ".sqlite").c_str());
    TEngineSide engine(stem + ".zix");
    TSQLiteSide sqlite(stem + ".sqlite");
    for (const char* statement : JoinChainSchema) {
      engine.Exec(statement);
      sqlite.Exec(statement);
    }
    for (int32_t joins : lengths) {
      const TSideRun ours = JoinChain(engine, joins);
      std::printf("%4d joins   engine %9.4f s", int(joins), ours.Seconds);
      if (joins < SQLiteMaxJoinTables) {
        const TSideRun theirs = JoinChain(sqlite, joins);
        const bool same = ours.Digest.SameRows(theirs.Digest);
        agree = agree && same;
        std::printf("   sqlite %9.4f s   ratio %7.2f   %s", theirs.Seconds, ours.Seconds / theirs.Seconds,
                    same ? "rows agree" : "ROWS DIFFER");
      }
      std::printf("   (%lld rows)\n", (long long)ours.Digest.Rows);
      std::fflush(stdout);
    }
  }
  return agree;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Select lists far wider than any table, of one small table's row: the
// engine alone (SQLite takes at most 2,000 result columns). The work of a
// list should grow in step with its length; each length's time is set
// against that of the length before it and of a quarter of it.
const char* const WideListSchema[] = {
    "CREATE TABLE wl (a INTEGER, b VARCHAR(10), c INTEGER)",
    "INSERT INTO wl (a, b, c) VALUES (1, 'one', 10)",
    "INSERT INTO wl (a, b, c) VALUES (2, 'two', 20)",
    "INSERT INTO wl (a, b, c) VALUES (3, 'three', 30)",
};

// The list's items, and the row it must give (that of a = 2). "one column"
// names a again and again; "mixed" also names b, c under an alias of its
// own, an expression and a qualified c, in turn.
struct TWideList {
  std::string Sql;
  TDigest Expected;
};

TWideList WideList(int32_t items, bool mixed) {
  TWideList list;
  list.Sql = "SELECT ";
  TRowHash row;
  for (int32_t item = 0; item < items; ++item) {
    const std::string number = std::to_string(item);
    if (item > 0) list.Sql += ", ";
    switch (mixed ? item % 5 : 0) {
      case 0: list.Sql += "a"; row.Number(2); break;
      case 1: list.Sql += "b"; row.Text16(u"two", 3); break;
      case 2: list.Sql += "c AS k" + number; row.Number(20); break;
      case 3: list.Sql += "a + " + number; row.Number(2 + item); break;
      default: list.Sql += "wl.c"; row.Number(20); break;
    }
  }
  list.Sql += " FROM wl WHERE a = 2";
  list.Expected.Add(row);
  return list;
}

// The processor time this thread has spent, in seconds: unlike the wall
// clock, it leaves out the time other processes of a busy machine take.
double ThreadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// A length's medians of the wall clock and of the thread's processor time.
struct TWideListTimes {
  double Wall = 0;
  double Thread = 0;
};

// Each length and shape once per repetition, on a file of its own; the
// medians of the repetitions are reported, each against the length before
// and a quarter of the length. False when a row differs from what the
// list must give.
bool RunWideLists(const std::vector<int32_t>& lengths, const std::string& folder, int32_t repetitions) {
  bool agree = true;
  for (bool mixed : {false, true}) {
    std::vector<TWideListTimes> medians;
    for (int32_t items : lengths) {
      const TWideList list = WideList(items, mixed);
      std::vector<double> walls, threads;
      for (int32_t repetition = 0; repetition < repetitions; ++repetition) {
        const std::string path = folder + "/wide-" + std::to_string(items) + "-" + std::to_string(repetition) + ".zix";
        TEngineSide engine(path);
        for (const char* statement : WideListSchema) engine.Exec(statement);
        TDigest digest;
        const double threadStart = ThreadSeconds();
        walls.push_back(Seconds([&] { engine.Read(list.Sql, digest); }));
        threads.push_back(ThreadSeconds() - threadStart);
        agree = agree && digest.SameRows(list.Expected);
      }
      medians.push_back({Median(walls), Median(threads)});
      const TWideListTimes& now = medians.back();
      std::printf("%-10s %6d items   wall %8.4f s   processor %8.4f s", mixed ? "mixed" : "one column", int(items),
                  now.Wall, now.Thread);
      auto ratios = [&](const char* what, const TWideListTimes& before, int32_t beforeItems) {
        std::printf("   over %d items%s %5.2f / %5.2f", int(beforeItems), what, now.Wall / before.Wall,
                    now.Thread / before.Thread);
      };
      if (medians.size() > 1) ratios("", medians[medians.size() - 2], lengths[medians.size() - 2]);
      for (size_t quarter = 0; quarter + 1 < medians.size(); ++quarter)
        if (int64_t(lengths[quarter]) * 4 == items) ratios(" (a quarter)", medians[quarter], lengths[quarter]);
      std::printf("\n");
      std::fflush(stdout);
    }
  }
  if (!agree) std::fprintf(stderr, "bench_sql: a wide select list gave other values than its items'\n");
  return agree;
}

std::vector<int32_t> ParseLengths(const std::string& text) {
  std::vector<int32_t> lengths;
  for (size_t at = 0; at < text.size();) {
    const size_t comma = std::min(text.find(',', at), text.size());
    lengths.push_back(std::max(1, std::atoi(text.substr(at, comma - at).c_str())));
    at = comma + 1;
  }
  return lengths;
}

void PrintSummary(const std::vector<std::vector<TCaseResult>>& repetitions) {
  std::printf("\nSummary of %zu repetitions: ratio min / median, median times\n", repetitions.size());
  for (size_t c = 0; c < repetitions.front().size(); ++c) {
    std::vector<double> ratios, engine, sqlite;
    for (const auto& results : repetitions) {
      ratios.push_back(results[c].Engine / results[c].SQLite);
      engine.push_back(results[c].Engine);
      sqlite.push_back(results[c].SQLite);
    }
    std::printf("| %s | %.2f / %.2f | %.3f s | %.3f s |\n", repetitions.front()[c].Name.c_str(),
                *std::min_element(ratios.begin(), ratios.end()), Median(ratios), Median(engine), Median(sqlite));
  }
}

}  // namespace

int main(int argc, char** argv) {
  TSizes sizes;
  int32_t repetitions = 1;
  std::string folderArgument;
  std::string only;
  std::vector<int32_t> joinChains;
  std::vector<int32_t> wideLists;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--smoke") {
      sizes = SmokeSizes();
    } else if (argument == "--repeat" && i + 1 < argc) {
      repetitions = std::max(1, std::atoi(argv[++i]));
    } else if (argument == "--rows" && i + 1 < argc) {
      sizes.Rows = std::max(1000, std::atoi(argv[++i]));
    } else if (argument == "--only" && i + 1 < argc) {
      only = argv[++i];
    } else if (argument == "--joins" && i + 1 < argc) {
      joinChains = ParseLengths(argv[++i]);
    } else if (argument == "--select-list" && i + 1 < argc) {
      wideLists = ParseLengths(argv[++i]);
    } else if (argument.starts_with("-")) {
      std::fprintf(stderr,
                   "usage: bench_sql [--smoke | --joins N,N,... | --select-list N,N,...] [--repeat N] [--rows N] "
                   "[--only TEXT] [folder]\n");
      return 2;
    } else {
      folderArgument = argument;
    }
  }
  try {
    std::optional<TScratchFolder> scratch;
    if (folderArgument.empty()) scratch.emplace();
    const std::string folder = folderArgument.empty() ? scratch->Path() : folderArgument;
    if (!wideLists.empty()) return RunWideLists(wideLists, folder, repetitions) ? 0 : 1;
    if (!joinChains.empty()) {
      if (RunJoinChains(joinChains, folder, repetitions)) return 0;
      std::fprintf(stderr, "bench_sql: the engines returned different rows\n");
      return 1;
    }
    const TBenchData data = MakeData(sizes);
    TBench bench(sizes, data, only);
    std::vector<std::vector<TCaseResult>> results;
    bool agree = true;
    for (int32_t repetition = 0; repetition < repetitions; ++repetition) {
      std::printf("-- repetition %d (%s first)\n", int(repetition + 1), repetition % 2 == 0 ? "engine" : "sqlite");
      results.push_back(bench.Run(folder, repetition));
      for (const TCaseResult& result : results.back()) agree = agree && result.Agree;
    }
    if (repetitions > 1) PrintSummary(results);
    if (!agree) {
      std::fprintf(stderr, "bench_sql: the engines returned different rows\n");
      return 1;
    }
  } catch (const EZIXException& error) {
    std::fprintf(stderr, "bench_sql: %d %s\n", int(error.NativeError), AnsiToUtf8(error.Message()).c_str());
    return 1;
  } catch (const Exception& error) {
    std::fprintf(stderr, "bench_sql: %s\n", AnsiToUtf8(error.Message()).c_str());
    return 1;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bench_sql: %s\n", error.what());
    return 1;
  }
  return 0;
}
