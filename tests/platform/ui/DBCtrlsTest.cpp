/*
 * Tests the data-aware edit, memo, combo, spin, button-edit and navigator controls against a small
 * numbered dataset reached through one data source. Each test links a control to the source, names
 * a field, then opens, moves, edits, posts, cancels or frees the dataset and checks the control's
 * text, the dataset state or the stored cells. Typing goes through the edit signal, so the control
 * rather than the test starts edit mode.
 */
#include "platform/ui/DBCtrls.h"

#include <gtest/gtest.h>

#include "tests/platform/db/DataSetTestSupport.h"
#include "tests/platform/ui/UITestSupport.h"

namespace {

// A dataset of numbered rows behind one data source.
struct TSourceFixture {
  // The test application is created before any control is built, and the source is linked to the
  // dataset here, so each test only links its controls and opens the dataset.
  explicit TSourceFixture(int32_t rows) : Table(NumberedTable(rows)), DataSet(std::make_unique<TVectorDataSet>(Table)) {
    TestApplication();
    Source.SetDataSet(DataSet.get());
  }
  std::u16string StoredName(int32_t key) {
    const TVectorValue& cell = Table->Rows.at(key)[2];
    // The cell holds the name as raw UTF-16 bytes, so the character count is half the byte size;
    // the text is cut at the first NUL to drop padding.
    std::u16string text(reinterpret_cast<const char16_t*>(cell->data()), cell->size() / 2);
    return text.substr(0, text.find(u'\0'));
  }

  std::shared_ptr<TVectorTable> Table;
  std::unique_ptr<TVectorDataSet> DataSet;
  TDataSource Source;
};

// Types text as a user would: the edit signal, not a set from code.
void TypeInto(TDBEdit& edit, const std::u16string& text) {
  edit.setText(ToQString(text));
  // Setting the text alone counts as a change from code; emitting textEdited is what makes the
  // control put the dataset into edit mode.
  emit edit.textEdited(edit.text());
}

}  // namespace

TEST(DBEdit, ShowsTheCurrentRecordAndFollowsMoves) {
  TSourceFixture fixture(3);
  TDBEdit edit;
  edit.SetDataSource(&fixture.Source);
  edit.SetDataField(u"Amount");
  // Before Open the linked edit shows empty text rather than failing.
  EXPECT_EQ(edit.Text(), u"");
  fixture.DataSet->Open();
  // Open lands on the first row, whose Amount is 20; Next shows the second row's 40.
  EXPECT_EQ(edit.Text(), u"20");
  fixture.DataSet->Next();
  EXPECT_EQ(edit.Text(), u"40");
  fixture.DataSet->Close();
  EXPECT_EQ(edit.Text(), u"");
}

TEST(DBEdit, TypedTextIsPostedOrCancelledWithTheRecord) {
  TSourceFixture fixture(3);
  TDBEdit edit;
  edit.SetDataSource(&fixture.Source);
  edit.SetDataField(u"Name");
  fixture.DataSet->Open();
  fixture.DataSet->Next();

  // The zero-width non-joiner inside the name must survive the trip into the stored bytes and
  // back.
  TypeInto(edit, u"علی\u200Cرضا");
  EXPECT_EQ(fixture.DataSet->State(), dsEdit);
  EXPECT_EQ(edit.Text(), u"علی\u200Cرضا");
  fixture.DataSet->Post();
  EXPECT_EQ(fixture.StoredName(20), u"علی\u200Cرضا");
  // The post writes only the current row (key 20); row 10 keeps its "row".
  EXPECT_EQ(fixture.StoredName(10), u"row");

  TypeInto(edit, u"changed");
  // Cancel drops the typed text and the edit shows the last posted value again.
  fixture.DataSet->Cancel();
  EXPECT_EQ(edit.Text(), u"علی\u200Cرضا");
  EXPECT_EQ(fixture.StoredName(20), u"علی\u200Cرضا");

  // A second edit of the same record after moving away and back.
  fixture.DataSet->Next();
  // Moving away and back checks that the edit still starts edit mode on a record it has edited
  // before.
  fixture.DataSet->Prior();
  TypeInto(edit, u"x");
  fixture.DataSet->Post();
  EXPECT_EQ(fixture.StoredName(20), u"x");
}

TEST(DBEdit, AReadOnlyDataSetRefusesTheTypedText) {
  TSourceFixture fixture(2);
  fixture.DataSet->ReadOnly = true;
  TDBEdit edit;
  edit.SetDataSource(&fixture.Source);
  edit.SetDataField(u"Name");
  fixture.DataSet->Open();
  TypeInto(edit, u"new");
  // With a read-only dataset the typed text starts no edit, the stored name comes back, and the
  // link reports no modification.
  EXPECT_EQ(fixture.DataSet->State(), dsBrowse);
  EXPECT_EQ(edit.Text(), u"row");
  EXPECT_FALSE(edit.DataLink().Modified());
}

TEST(DBControls, EachFieldControlWritesItsValueOnPost) {
  TSourceFixture fixture(2);
  TDBMemo memo;
  TDBComboBox combo;
  TDBSpinEdit spin;
  // The second constructor argument is what HasAltButton reports at the end.
  TDBButtonEdit buttonEdit(nullptr, true);
  memo.SetDataSource(&fixture.Source);
  memo.SetDataField(u"Name");
  spin.SetDataSource(&fixture.Source);
  spin.SetDataField(u"Amount");
  fixture.DataSet->Open();
  EXPECT_EQ(memo.Text(), u"row");
  EXPECT_EQ(spin.Value(), 20);
  // Setting the spin value edits the record; the post stores 77 in column 1 of row 10.
  spin.SetValue(77);
  fixture.DataSet->Post();
  EXPECT_EQ(TVectorTable::IntOf(fixture.Table->Rows.at(10)[1]), 77);
  memo.SetText(u"line 1\nline 2");
  fixture.DataSet->Post();
  EXPECT_EQ(fixture.StoredName(10), u"line 1\nline 2");

  // The items are set before linking; the field's "row" still shows although no item matches it.
  combo.SetItems({u"الف", u"ب"});
  combo.SetDataSource(&fixture.Source);
  combo.SetDataField(u"Name");
  fixture.DataSet->Next();
  EXPECT_EQ(combo.Text(), u"row");
  // Choosing index 1 puts its text "ب" into the Name field of the second row.
  combo.SetItemIndex(1);
  fixture.DataSet->Post();
  EXPECT_EQ(fixture.StoredName(20), u"ب");

  buttonEdit.SetDataSource(&fixture.Source);
  buttonEdit.SetDataField(u"Name");
  // Linked after that post, the button edit shows the posted value at once.
  EXPECT_EQ(buttonEdit.Text(), u"ب");
  EXPECT_TRUE(buttonEdit.HasAltButton());
}

TEST(DBValueComboBox, ShowsTheItemOfTheFieldsValueAndStoresTheChosenItemsValue) {
  TSourceFixture fixture(3);
  TDBValueComboBox combo;
  // Display texts and stored values pair by position: "20" shows the first text.
  combo.SetItems({u"بیست", u"چهل", u"هشتاد"}, {u"20", u"40", u"80"});
  combo.SetDataSource(&fixture.Source);
  combo.SetDataField(u"Amount");
  fixture.DataSet->Open();
  EXPECT_EQ(combo.Text(), u"بیست");
  fixture.DataSet->Next();
  EXPECT_EQ(combo.Text(), u"چهل");
  // Showing a matching item on a move does not start edit mode.
  EXPECT_EQ(fixture.DataSet->State(), dsBrowse);

  // Choosing an item edits the record; the item's value is posted.
  combo.SetItemIndex(2);
  EXPECT_EQ(fixture.DataSet->State(), dsEdit);
  EXPECT_EQ(combo.Text(), u"هشتاد");
  fixture.DataSet->Post();
  EXPECT_EQ(TVectorTable::IntOf(fixture.Table->Rows.at(20)[1]), 80);
  combo.SetItemIndex(0);
  fixture.DataSet->Cancel();
  EXPECT_EQ(combo.Text(), u"هشتاد");
  EXPECT_EQ(TVectorTable::IntOf(fixture.Table->Rows.at(20)[1]), 80);

  // A value no item has shows no item and stays as stored.
  fixture.DataSet->Next();
  // Row 30 holds 60, which no item's value matches, so no item is chosen and nothing is written.
  EXPECT_EQ(combo.ItemIndex(), -1);
  EXPECT_EQ(fixture.DataSet->State(), dsBrowse);
  EXPECT_EQ(TVectorTable::IntOf(fixture.Table->Rows.at(30)[1]), 60);
  fixture.DataSet->Close();
  EXPECT_EQ(combo.ItemIndex(), -1);
}

TEST(DBControls, FreeingTheDataSetLeavesTheControlsUnlinked) {
  TSourceFixture fixture(2);
  TDBEdit edit;
  TDBNavigator navigator;
  edit.SetDataSource(&fixture.Source);
  edit.SetDataField(u"Name");
  navigator.SetDataSource(&fixture.Source);
  fixture.DataSet->Open();
  // Destroying the dataset while controls and source stay alive must unlink them; the typing and
  // click after it must do nothing.
  fixture.DataSet.reset();
  EXPECT_EQ(edit.Field(), nullptr);
  EXPECT_EQ(edit.Text(), u"");
  TypeInto(edit, u"lost");
  EXPECT_FALSE(navigator.ButtonEnabled(nbNext));
  navigator.BtnClick(nbNext);
}

TEST(DBNavigator, ButtonsFollowBofEofAndEditState) {
  TSourceFixture fixture(3);
  TDBNavigator navigator;
  navigator.SetDataSource(&fixture.Source);
  auto enabled = [&navigator] {
    std::string flags;
    for (int32_t button = 0; button < NavigateButtonCount; ++button)
      flags += navigator.ButtonEnabled(TNavigateBtn(button)) ? '1' : '0';
    return flags;
  };
  //                         F P N L I D E P C R
  EXPECT_EQ(enabled(), "0000000000");
  fixture.DataSet->Open();
  // On the first record First and Prior are off, as are Post and Cancel, since nothing is being
  // edited.
  EXPECT_EQ(enabled(), "0011111001");
  navigator.BtnClick(nbNext);
  EXPECT_EQ(fixture.DataSet->FieldByName(u"ID")->AsInteger(), 20);
  EXPECT_EQ(enabled(), "1111111001");
  navigator.BtnClick(nbLast);
  EXPECT_EQ(fixture.DataSet->FieldByName(u"ID")->AsInteger(), 30);
  EXPECT_EQ(enabled(), "1100111001");
  navigator.BtnClick(nbEdit);
  EXPECT_EQ(fixture.DataSet->State(), dsEdit);
  // In edit mode only Insert, Delete, Post and Cancel stay enabled.
  EXPECT_EQ(enabled(), "0000110110");
  navigator.BtnClick(nbCancel);
  EXPECT_EQ(fixture.DataSet->State(), dsBrowse);
  navigator.BtnClick(nbFirst);
  EXPECT_EQ(enabled(), "0011111001");
}

TEST(DBNavigator, DeleteAsksFirstAndHintsAreThePrograms) {
  TSourceFixture fixture(3);
  TDBNavigator navigator;
  navigator.SetDataSource(&fixture.Source);
  fixture.DataSet->Open();
  // Without a program the silent answer to the question is No.
  navigator.BtnClick(nbDelete);
  // The confirmation gets No, so all 3 rows remain; with ConfirmDelete off the delete goes
  // through.
  EXPECT_EQ(fixture.Table->Rows.size(), 3u);
  navigator.ConfirmDelete = false;
  navigator.BtnClick(nbDelete);
  EXPECT_EQ(fixture.Table->Rows.size(), 2u);

  navigator.SetVisibleButtons({nbFirst, nbLast, nbInsert, nbDelete, nbEdit, nbPost, nbCancel});
  EXPECT_FALSE(navigator.ButtonVisible(nbPrior));
  EXPECT_TRUE(navigator.ButtonVisible(nbPost));
  // Only two hints are given; they replace the first two buttons' hints and Refresh keeps a
  // non-empty one of its own.
  navigator.SetHints({u"اولین گروه", u"گروه قبلی"});
  EXPECT_EQ(navigator.Hint(nbFirst), u"اولین گروه");
  EXPECT_EQ(navigator.Hint(nbPrior), u"گروه قبلی");
  EXPECT_FALSE(navigator.Hint(nbRefresh).empty());
}
