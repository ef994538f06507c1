// Query parameters: named values that a query hands its SQL processor.
//
// TParam is one value with its name, data type and direction; giving it a
// value binds it (Bound) and, while its type is unknown, sets the type from
// the value. The typed setters set the type as well. TParams is the
// collection a query owns; ParseSQL finds the parameters of an SQL text.
//
// ParseSQL recognises a parameter as a colon followed by a name (":name")
// or by a quoted name (":"my name"", ":'x'", ":[x]"), where the SQL lexer
// does: not inside quoted literals ('...', "..."), bracketed names ([...]),
// backquoted names, line comments (--) or block comments (/* */), and not
// for a colon that nothing follows. A name ends where the lexer ends a
// word: at a blank, an operator or punctuation. A quote written right
// after a word belongs to that word, as it does for the lexer. ParseSQL
// returns the text with each parameter replaced by "?" and, when asked,
// creates one parameter per name (ASCII case ignored) in order of first
// use.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/Component.h"
#include "platform/db/Field.h"
#include "platform/db/FieldTypes.h"
#include "platform/os/Variant.h"

enum TParamType : uint8_t { ptUnknown, ptInput, ptOutput, ptInputOutput, ptResult };

class TParams;

class TParam : public TPersistent {
 public:
  explicit TParam(TParams* collection = nullptr) : FCollection(collection) {}

  const std::u16string& Name() const { return FName; }
  void SetName(const std::u16string& name) { FName = name; }
  TFieldType DataType() const { return FDataType; }
  void SetDataType(TFieldType dataType) { FDataType = dataType; }
  TParamType ParamType() const { return FParamType; }
  void SetParamType(TParamType paramType) { FParamType = paramType; }
  // Whether a value was given; a master link fills only unbound parameters.
  bool Bound() const { return FBound; }
  void SetBound(bool bound) { FBound = bound; }
  int32_t Size() const { return FSize; }
  void SetSize(int32_t size) { FSize = size; }
  TParams* Collection() const { return FCollection; }

  bool IsNull() const { return FValue.IsNull() || FValue.IsEmpty(); }
  const Variant& Value() const { return FValue; }
  void SetValue(const Variant& value);
  // Back to no value (unbound, null), keeping name and type.
  void Clear();

  // Readers give 0, "" or false for a null value.
  std::u16string AsString() const;
  void SetAsString(const std::u16string& value);
  std::u16string AsWideString() const { return AsString(); }
  void SetAsWideString(const std::u16string& value);
  int32_t AsInteger() const;
  void SetAsInteger(int32_t value);
  void SetAsSmallInt(int16_t value);
  void SetAsWord(uint16_t value);
  int64_t AsLargeInt() const;
  void SetAsLargeInt(int64_t value);
  double AsFloat() const;
  void SetAsFloat(double value);
  Currency AsCurrency() const;
  void SetAsCurrency(Currency value);
  bool AsBoolean() const;
  void SetAsBoolean(bool value);
  TDateTime AsDateTime() const;
  void SetAsDate(TDateTime value);
  void SetAsTime(TDateTime value);
  void SetAsDateTime(TDateTime value);
  TSQLTimeStamp AsSQLTimeStamp() const;
  void SetAsSQLTimeStamp(const TSQLTimeStamp& value);
  // BLOB and memo values are 8-bit strings of bytes.
  std::string AsBlob() const;
  void SetAsBlob(const std::string& value);
  std::string AsMemo() const { return AsBlob(); }
  void SetAsMemo(const std::string& value);
  void SetAsWideMemo(const std::u16string& value);

  // Takes name, type, direction, size and value of another parameter, or
  // name, type and value of a field.
  void Assign(const TPersistent* source) override;
  void AssignField(const TField& field);
  // The field's type with the given value.
  void AssignFieldValue(const TField& field, const Variant& value);

 private:
  void SetTyped(TFieldType dataType, const Variant& value);

  TParams* FCollection;
  std::u16string FName;
  TFieldType FDataType = ftUnknown;
  TParamType FParamType = ptUnknown;
  bool FBound = false;
  int32_t FSize = 0;
  Variant FValue;
};

class TParams : public TPersistent {
 public:
  // owner, when given, names the component in error messages.
  explicit TParams(TComponent* owner = nullptr) : FOwner(owner) {}

  TComponent* Owner() const { return FOwner; }
  int32_t Count() const { return int32_t(FItems.size()); }
  TParam& Items(int32_t index) const { return *FItems.at(size_t(index)); }
  TParam& operator[](int32_t index) const { return Items(index); }

  TParam& Add();
  TParam& CreateParam(TFieldType dataType, const std::u16string& name, TParamType paramType);
  void RemoveParam(TParam* param);
  void Clear();
  // The first parameter of that name (ASCII case ignored), or nullptr.
  TParam* FindParam(std::u16string_view name) const;
  // A missing name raises EDatabaseError "Parameter '<name>' not found".
  TParam& ParamByName(std::u16string_view name) const;
  void GetParamList(std::vector<TParam*>& list, std::u16string_view names) const;
  // One parameter's value, or an array of the values of several.
  Variant ParamValues(std::u16string_view names) const;
  void SetParamValues(std::u16string_view names, const Variant& values);

  // Gives each parameter of source's names to the parameter of the same
  // name here; others are left alone.
  void AssignValues(const TParams& source);
  // Becomes a copy of source.
  void Assign(const TPersistent* source) override;
  // Same count, and each pair the same name, type and value.
  bool IsEqual(const TParams& other) const;

  // See the opening comment. With doCreate the list becomes the text's
  // parameters; without it the list is left alone.
  std::u16string ParseSQL(std::u16string_view sql, bool doCreate);

 private:
  TComponent* FOwner;
  std::vector<std::unique_ptr<TParam>> FItems;
};
