// Controls that show and edit one field of a dataset's current record, and
// the navigator that moves through a dataset.
//
// Each field control owns a TFieldDataLink to the data source it is given.
// The link finds the field by name while the dataset is open, tells the
// control when the record or the field changed (the control reloads its
// text) and when the dataset enters or leaves edit state, and asks the
// control for its pending text when the record is posted. A change typed by
// the user first puts the dataset into edit state through the source (a
// read-only field or dataset refuses and the control shows the stored value
// again); the typed text reaches the field when the record is posted or the
// control loses the focus. Freeing the dataset or the source leaves the
// control showing nothing, without a link to either.
//
// The navigator's buttons move to the first, prior, next and last record
// and insert, delete, edit, post, cancel and refresh; each is enabled only
// where it can act (first and prior not at the start, post and cancel only
// while editing), and carries a hint (Persian by default, set by the
// programs per window). Deleting asks the user first.
#pragma once

#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/db/DataLink.h"
#include "platform/ui/StdCtrls.h"

class QToolButton;

class TFieldDataLink : public TDataLink {
 public:
  std::u16string FieldName() const { return FFieldName; }
  void SetFieldName(const std::u16string& name);
  // The field while the dataset is open and has it, else nullptr.
  TField* Field() const { return FField; }
  // Whether the control holds a change not yet written into the field.
  bool Modified() const { return FModified; }
  void MarkModified() { FModified = true; }
  // Starts editing the record for a change typed into the control; false
  // when the dataset or field cannot be changed.
  bool EditForChange();
  // Drops the typed change and reloads the stored value.
  void Reset();
  // Writes a pending typed change into the field.
  void UpdateRecordIfModified();
  bool CanModify() const;

  std::function<void()> OnDataChange;
  std::function<void()> OnEditingChange;
  // Writes the control's text into Field().
  std::function<void()> OnUpdateData;
  std::function<void()> OnActiveChange;

 protected:
  void ActiveChanged() override;
  void EditingChanged() override;
  void LayoutChanged() override;
  void RecordChanged(TField* field) override;
  void UpdateData() override;

 private:
  void UpdateField();

  std::u16string FFieldName;
  TField* FField = nullptr;
  bool FModified = false;
};

// Shared behaviour of the field controls: the link and its wiring.
class TDBControlLink {
 public:
  TDataSource* DataSource() const { return FLink.DataSource(); }
  void SetDataSource(TDataSource* source) { FLink.SetDataSource(source); }
  std::u16string DataField() const { return FLink.FieldName(); }
  void SetDataField(const std::u16string& name) { FLink.SetFieldName(name); }
  TField* Field() const { return FLink.Field(); }
  TFieldDataLink& DataLink() { return FLink; }

 protected:
  // Connects the link to the control's reload and store functions.
  void Wire(std::function<void(const std::u16string&)> show, std::function<std::u16string()> typed);
  // The control's text was changed by the user.
  void UserChanged();
  bool Loading() const { return FLoading; }

 private:
  void Load();

  TFieldDataLink FLink;
  std::function<void(const std::u16string&)> FShow;
  std::function<std::u16string()> FTyped;
  bool FLoading = false;
};

class TDBEdit : public TEdit, public TDBControlLink {
 public:
  explicit TDBEdit(QWidget* parent = nullptr);

 protected:
  void focusOutEvent(QFocusEvent* event) override;
};

class TDBButtonEdit : public TButtonEdit, public TDBControlLink {
 public:
  explicit TDBButtonEdit(QWidget* parent = nullptr, bool twoButtons = false);

 protected:
  void focusOutEvent(QFocusEvent* event) override;
};

// The field's text chosen from Items or typed.
class TDBComboBox : public TComboBox, public TDBControlLink {
 public:
  explicit TDBComboBox(QWidget* parent = nullptr);
};

// A list whose items carry values (SetItems with values, before the field
// is linked): the item whose value is the field's text shows, and choosing
// an item stores its value, so the field may hold a number that the list
// names. A field value no item has shows no item. Nothing is typed.
class TDBValueComboBox : public TComboBox, public TDBControlLink {
 public:
  explicit TDBValueComboBox(QWidget* parent = nullptr);
};

class TDBSpinEdit : public TSpinEdit, public TDBControlLink {
 public:
  explicit TDBSpinEdit(QWidget* parent = nullptr);
};

class TDBMemo : public TMemo, public TDBControlLink {
 public:
  explicit TDBMemo(QWidget* parent = nullptr);

 protected:
  void focusOutEvent(QFocusEvent* event) override;
};

enum TNavigateBtn : uint8_t {
  nbFirst, nbPrior, nbNext, nbLast, nbInsert, nbDelete, nbEdit, nbPost, nbCancel, nbRefresh
};
constexpr int32_t NavigateButtonCount = 10;

class TDBNavigator : public QWidget {
 public:
  explicit TDBNavigator(QWidget* parent = nullptr);
  ~TDBNavigator() override;

  TDataSource* DataSource() const { return FLink.DataSource(); }
  void SetDataSource(TDataSource* source) { FLink.SetDataSource(source); }
  void SetVisibleButtons(std::initializer_list<TNavigateBtn> buttons);
  bool ButtonVisible(TNavigateBtn button) const;
  bool ButtonEnabled(TNavigateBtn button) const;
  std::u16string Hint(TNavigateBtn button) const;
  // One hint per button, in the buttons' order.
  void SetHints(const std::vector<std::u16string>& hints);
  // Acts as a click on the button; a disabled button does nothing.
  void BtnClick(TNavigateBtn button);
  bool ConfirmDelete = true;
  std::function<void(TNavigateBtn)> OnClick;

 private:
  class TNavigatorLink : public TDataLink {
   public:
    explicit TNavigatorLink(TDBNavigator& navigator) : FNavigator(navigator) {}

   protected:
    void ActiveChanged() override { FNavigator.UpdateButtons(); }
    void EditingChanged() override { FNavigator.UpdateButtons(); }
    void DataSetChanged() override { FNavigator.UpdateButtons(); }

   private:
    TDBNavigator& FNavigator;
  };

  void UpdateButtons();

  std::array<QToolButton*, NavigateButtonCount> FButtons{};  // owned by the widget
  TNavigatorLink FLink;
};
