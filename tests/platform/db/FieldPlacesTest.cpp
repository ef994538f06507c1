// Field places: a field told where its value lies reads it from the active
// browse buffer without the dataset, and only there. Each scenario runs
// with places off and on and must write the same transcript; with places
// on, fewer reads may reach the dataset's GetFieldData.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/os/Format.h"
#include "platform/os/Text.h"
#include "tests/platform/db/DataSetTestSupport.h"

namespace field_places_test {

// Rows 10..60; Amount is NULL in the rows 30 and 50, Name is "r<key>".
std::shared_ptr<TVectorTable> TableWithNulls() {
  // Rows 10 to 60. Resetting a value makes it NULL.
  auto table = NumberedTable(6);
  for (auto& [key, row] : table->Rows) {
    if (key == 30 || key == 50) row[1].reset();
    row[2] = TVectorTable::Text(u"r" + IntToWideStr(key), 20);
  }
  return table;
}

// Each field's text, or null, followed by a space; row 30 gives "30 null r30 ".
std::string Shown(TDataSet& dataSet) {
  std::string line;
  for (TField* field : dataSet.FieldList()) {
    line += field->IsNull() ? std::string("null") : WideToUtf8(field->AsString());
    line += ' ';
  }
  return line;
}

struct TPlacesCase {
  const char* Name;
  std::function<void(TVectorDataSet&, std::vector<std::string>&)> Run;
};

struct TPlacesRun {
  std::vector<std::string> Transcript;
  int32_t FieldDataCalls = 0;
};

// Each run builds its own table and dataset, so the runs with and without places share nothing.
TPlacesRun RunCase(const TPlacesCase& scenario, bool places) {
  TVectorDataSet dataSet(TableWithNulls());
  if (places) dataSet.UsePlaces();
  TPlacesRun run;
  scenario.Run(dataSet, run.Transcript);
  run.FieldDataCalls = dataSet.FieldDataCalls;
  return run;
}

const std::vector<TPlacesCase>& Cases() {
  static const std::vector<TPlacesCase> cases = {
      {"forward and back with nulls",
       [](TVectorDataSet& d, std::vector<std::string>& out) {
         d.Open();
         for (d.First(); !d.Eof(); d.Next()) out.push_back(Shown(d));
         for (d.Last(); !d.Bof(); d.Prior()) out.push_back(Shown(d));
       }},
      {"a window of several rows moved within",
       [](TVectorDataSet& d, std::vector<std::string>& out) {
         // A link of 3 buffers makes the dataset keep several records, so the active record is not
         // always in the first buffer. The link is detached before the scenario returns.
         TDataSource source;
         TRecordingLink link;
         source.SetDataSet(&d);
         link.SetBufferCount(3);
         link.SetDataSource(&source);
         d.Open();
         for (int32_t step : {1, 1, -1, 2, 1, 1, -3, -1, 4}) {
           d.MoveBy(step);
           out.push_back(Shown(d));
         }
         link.SetDataSource(nullptr);
       }},
      {"calculated fields read the record being fetched",
       [](TVectorDataSet& d, std::vector<std::string>& out) {
         // Twice is created first, then one field per table column. Twice joins the dataset last.
         auto* twice = d.InsertComponent(std::make_unique<TIntegerField>());
         twice->SetFieldName(u"Twice");
         twice->SetFieldKind(fkCalculated);
         for (const TVectorColumn& column : d.Table().Columns) {
           TField* field = nullptr;
           if (column.Type == ftInteger)
             field = d.InsertComponent(std::make_unique<TIntegerField>());
           else
             field = d.InsertComponent(std::make_unique<TWideStringField>());
           field->SetFieldName(column.Name);
           if (column.Size > 0) field->SetSize(column.Size);
           field->SetDataSet(&d);
         }
         twice->SetDataSet(&d);
         // The handler reads ID from the record whose calculated fields are being filled.
         d.OnCalcFields = [](TDataSet& dataSet) {
           dataSet.FieldByName(u"Twice")->SetAsInteger(dataSet.FieldByName(u"ID")->AsInteger() * 2);
         };
         d.Open();
         for (d.First(); !d.Eof(); d.Next()) out.push_back(Shown(d));
         for (d.Last(); !d.Bof(); d.Prior()) out.push_back(Shown(d));
       }},
      {"a filter handler reads the record under test",
       [](TVectorDataSet& d, std::vector<std::string>& out) {
         // Rows 30, 40 and 50 are rejected, leaving 10, 20 and 60.
         d.SetOnFilterRecord([](TDataSet& dataSet, bool& accept) {
           accept = !dataSet.FieldByName(u"Amount")->IsNull() && dataSet.FieldByName(u"ID")->AsInteger() != 40;
         });
         d.Open();
         d.First();
         out.push_back(Shown(d));
         d.SetFiltered(true);
         for (d.First(); !d.Eof(); d.Next()) out.push_back(Shown(d));
       }},
      {"an edit reads its new values, a cancel the old ones",
       [](TVectorDataSet& d, std::vector<std::string>& out) {
         d.Open();
         d.First();
         d.Next();
         out.push_back(Shown(d));
         d.Edit();
         d.FieldByName(u"Amount")->SetAsInteger(7);
         // The edit shows 7 and a NULL Name; Cancel brings back the row's old values.
         d.FieldByName(u"Name")->Clear();
         out.push_back(Shown(d));
         d.Cancel();
         out.push_back(Shown(d));
         d.Edit();
         d.FieldByName(u"Amount")->SetAsInteger(8);
         d.Post();
         out.push_back(Shown(d));
       }},
      {"an insert reads its new record, empty and then filled",
       [](TVectorDataSet& d, std::vector<std::string>& out) {
         d.Open();
         d.Last();
         out.push_back(Shown(d));
         // The insert goes in before row 60. After posting with ID 55, the record is listed
         // between 50 and 60.
         d.Insert();
         out.push_back(Shown(d));
         d.FieldByName(u"ID")->SetAsInteger(55);
         out.push_back(Shown(d));
         d.Post();
         for (d.First(); !d.Eof(); d.Next()) out.push_back(Shown(d));
       }},
      {"an emptied dataset reads nulls",
       [](TVectorDataSet& d, std::vector<std::string>& out) {
         d.Open();
         d.First();
         out.push_back(Shown(d));
         while (!d.IsEmpty()) d.Delete();
         out.push_back(Shown(d));
       }},
  };
  return cases;
}

TEST(FieldPlaces, ReadsGiveWhatTheDatasetGivesInEveryState) {
  for (const TPlacesCase& scenario : Cases()) {
    // The run without places sets the expected transcript. An empty transcript would match too
    // easily, so it is also checked to be non-empty.
    const TPlacesRun asked = RunCase(scenario, false);
    const TPlacesRun placed = RunCase(scenario, true);
    EXPECT_EQ(placed.Transcript, asked.Transcript) << scenario.Name;
    EXPECT_FALSE(asked.Transcript.empty()) << scenario.Name;
  }
}

TEST(FieldPlaces, BrowseReadsTakeThePlaceAndANullOrANewStampAsksTheDataset) {
  TVectorDataSet dataSet(TableWithNulls());
  dataSet.UsePlaces();
  dataSet.Open();
  TField* amount = dataSet.FieldByName(u"Amount");
  TField* name = dataSet.FieldByName(u"Name");
  dataSet.First();
  EXPECT_EQ(amount->AsInteger(), 20);
  EXPECT_EQ(name->AsString(), u"r10");
  EXPECT_EQ(dataSet.FieldByName(u"ID")->AsInteger(), 10);
  // The first row's reads place the fields. After that, only a NULL Amount asks the dataset.
  const int32_t afterFirst = dataSet.FieldDataCalls;
  for (dataSet.Next(); !dataSet.Eof(); dataSet.Next()) {
    const int32_t key = dataSet.FieldByName(u"ID")->AsInteger();
    const int32_t before = dataSet.FieldDataCalls;
    EXPECT_EQ(name->AsString(), u"r" + IntToWideStr(key));
    EXPECT_EQ(amount->IsNull(), key == 30 || key == 50) << key;
    // A NULL is the dataset's to answer.
    EXPECT_EQ(dataSet.FieldDataCalls - before, (key == 30 || key == 50) ? 1 : 0) << key;
  }
  EXPECT_EQ(dataSet.FieldDataCalls - afterFirst, 2) << "only the two NULLs asked the dataset";

  // The dataset says its buffers were laid out anew: the old places go.
  dataSet.First();
  // A new stamp drops every old place. The first read after it asks the dataset once, and the next
  // read uses the new place.
  ++dataSet.PlacesStamp;
  const int32_t before = dataSet.FieldDataCalls;
  EXPECT_EQ(amount->AsInteger(), 20);
  EXPECT_EQ(dataSet.FieldDataCalls - before, 1);
  EXPECT_EQ(amount->AsInteger(), 20);
  EXPECT_EQ(dataSet.FieldDataCalls - before, 1) << "placed again under the new stamp";
}

TEST(FieldPlaces, ABoundAgainFieldForgetsItsPlace) {
  TVectorDataSet dataSet(TableWithNulls());
  dataSet.UsePlaces();
  dataSet.Open();
  TField* id = dataSet.FieldByName(u"ID");
  dataSet.First();
  EXPECT_EQ(id->AsInteger(), 10);
  // The same field now stands for Amount: it must not read ID's bytes.
  id->SetFieldNo(2);
  EXPECT_EQ(id->AsInteger(), 20);
  id->SetFieldNo(1);
  EXPECT_EQ(id->AsInteger(), 10);
}

// Texts read where they were placed end where a copy into the field's own
// zeroed buffer ends them: at the first zero, at the buffer's end when no
// zero comes (an 8-bit text may then fill its whole DataSize, a wide text
// is cut to Size characters), with code page letters converted.
TEST(FieldPlaces, TextsReadInPlaceEndWhereACopyEndsThem) {
  auto bytes = [](const std::string& text) { return TVectorValue(std::vector<uint8_t>(text.begin(), text.end())); };
  auto wide = [](const std::u16string& text) {
    // The wide value holds the UTF-16 code units in memory order, with no ending zero.
    std::vector<uint8_t> value(text.size() * 2);
    if (!value.empty()) std::memcpy(value.data(), text.data(), value.size());
    return TVectorValue(value);
  };
  auto table = std::make_shared<TVectorTable>();
  table->Columns = {{u"ID", ftInteger, 0, false}, {u"Code", ftString, 6, false}, {u"Word", ftWideString, 5, false}};
  // Row 3 is longer than both buffers: Code has Size 6, and Word has 5 characters. Row 4 has a
  // zero in the middle, and row 6 is NULL in both columns.
  const std::vector<std::pair<TVectorValue, TVectorValue>> texts = {
      {bytes(""), wide(u"")},
      {bytes("ab"), wide(u"ab")},
      {bytes("abcdef"), wide(u"abcde")},
      {bytes("abcdefg"), wide(u"abcdefg")},  // no zero up to the buffer's end
      {bytes(std::string("ab\0zz", 5)), wide(std::u16string(u"x\0yz", 4))},
      {bytes("\xC7\xD3 k"), wide(u"\u0627\u0633")},
      {std::nullopt, std::nullopt},
  };
  for (size_t row = 0; row < texts.size(); ++row)
    table->Rows[int32_t(row)] = {TVectorTable::Int(int32_t(row)), texts[row].first, texts[row].second};

  auto read = [&](bool places, int32_t& askedAfterFirst) {
    TVectorDataSet dataSet(table);
    if (places) dataSet.UsePlaces();
    dataSet.Open();
    TField* code = dataSet.FieldByName(u"Code");
    TField* word = dataSet.FieldByName(u"Word");
    std::vector<std::u16string> out;
    int32_t asked = 0;
    for (dataSet.First(); !dataSet.Eof(); dataSet.Next()) {
      const int32_t before = dataSet.FieldDataCalls;
      // Each row takes six reads: AsString and AsAnsiString of both fields, then IsNull of both.
      out.push_back(code->AsString() + u"|" + AnsiToWide(code->AsAnsiString()) + u"|" + word->AsString() + u"|" +
                    AnsiToWide(word->AsAnsiString()) + (code->IsNull() ? u"|null" : u"|") +
                    (word->IsNull() ? u"|null" : u"|"));
      // The first row is left out of the count because its reads are what place the fields.
      if (dataSet.RecNo() > 1) asked += dataSet.FieldDataCalls - before;
    }
    askedAfterFirst = asked;
    return out;
  };
  int32_t askedWithout = 0;
  int32_t askedWith = 0;
  const std::vector<std::u16string> asDataSetGives = read(false, askedWithout);
  const std::vector<std::u16string> inPlace = read(true, askedWith);
  ASSERT_EQ(asDataSetGives.size(), texts.size());
  EXPECT_EQ(inPlace, asDataSetGives);
  // The 8-bit Code fills its whole DataSize of 7, so "abcdefg" stays whole, while Word is cut to
  // its 5 characters.
  EXPECT_EQ(asDataSetGives[3].substr(0, 16), u"abcdefg|abcdefg|");
  EXPECT_EQ(asDataSetGives[3].substr(16, 6), u"abcde|");
  // Both texts end at their first zero.
  EXPECT_EQ(asDataSetGives[4].substr(0, 8), u"ab|ab|x|");
  EXPECT_EQ(asDataSetGives[5].substr(0, 4), u"\u0627\u0633 k");
  // The NULL row asks the dataset for each of its six reads; no other row
  // asks it anything once its fields are placed.
  EXPECT_EQ(askedWith, 6) << "only the NULLs asked the dataset";
  // Without places, every read on every row asks the dataset.
  EXPECT_GT(askedWithout, askedWith);
}

}  // namespace field_places_test
