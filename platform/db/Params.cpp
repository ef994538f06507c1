/*
 * Implements query parameters and the scan that turns an SQL text's named parameters into "?"
 * placeholders. The typed setters fix a parameter's type and then bind it through SetValue, and
 * the readers map null to a default. TParams owns its parameters, finds them by name ignoring
 * ASCII case, and splits ";"-separated name lists with ExtractFieldName for the calls that take
 * several values. ParseSQL copies unchanged text in runs and, with doCreate, adds each new name as
 * it meets it.
 */
#include "platform/db/Params.h"

#include "platform/db/DatabaseError.h"
#include "platform/db/FieldDefs.h"
#include "platform/db/Names.h"

namespace {

bool IsDelimiter(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

// Characters that end a word and stand as a token of their own.
bool EndsWord(char16_t c) {
  // A parameter name stops at these characters, so ":a.b" names "a" and ":id)" names "id".
  return IsDelimiter(c) || std::u16string_view(u"><=(),/*:?|;+-.").find(c) != std::u16string_view::npos;
}

// Characters after which no word is open any more.
bool ClosesToken(char16_t c) {
  // Unlike EndsWord, '.', ':' and '?' leave a word open, so in t."x" the quote after the dot
  // belongs to the word.
  return IsDelimiter(c) || std::u16string_view(u"><=(),/*|;+-").find(c) != std::u16string_view::npos;
}

// The position after the content of a quoted item that opens at start with
// the character `open` and closes with `close`; a doubled close stands for
// one. `content` receives the content; npos when the item never closes.
size_t ScanQuoted(std::u16string_view sql, size_t start, char16_t close, bool backslashEscapes,
                  std::u16string& content) {
  // Reading starts after the opening character; for 'it''s' scanned from 0, content is it's and
  // the result is 7. On npos, content holds what was read.
  for (size_t i = start + 1; i < sql.size(); ++i) {
    char16_t c = sql[i];
    // With backslashEscapes, a backslash is dropped and the unit after it is read in its place.
    if (backslashEscapes && c == u'\\' && i + 1 < sql.size()) c = sql[++i];
    if (c != close) {
      content += c;
      continue;
    }
    if (i + 1 < sql.size() && sql[i + 1] == close) {
      content += close;
      ++i;
      continue;
    }
    return i + 1;
  }
  return std::u16string_view::npos;
}

char16_t ClosingQuote(char16_t open) { return open == u'[' ? u']' : open; }

TFieldType TypeOfVariant(const Variant& value) {
  // Gives the type inferred for an untyped parameter; LongWord goes to ftLargeint because its
  // values can pass the Integer range, and unlisted types give ftUnknown.
  switch (value.VarType()) {
    case varSmallint: case varShortInt: case varByte: return ftSmallint;
    case varInteger: return ftInteger;
    case varWord: return ftWord;
    case varLongWord: case varInt64: return ftLargeint;
    case varSingle: case varDouble: return ftFloat;
    case varCurrency: return ftCurrency;
    case varDate: return ftDateTime;
    case varBoolean: return ftBoolean;
    case varString: return ftString;
    case varOleStr: case varUString: return ftWideString;
    default: return ftUnknown;
  }
}

}  // namespace

void TParam::SetValue(const Variant& value) {
  FValue = value;
  // Only an empty variant leaves the parameter unbound; a null one binds it.
  FBound = !value.IsEmpty();
  // The type is inferred only while it is unknown: after an Integer value sets ftInteger, a later
  // string keeps ftInteger.
  if (FDataType == ftUnknown) FDataType = TypeOfVariant(value);
}

void TParam::SetTyped(TFieldType dataType, const Variant& value) {
  // The type is set first, so SetValue's inference, which applies only to ftUnknown, leaves it
  // alone.
  FDataType = dataType;
  SetValue(value);
}

void TParam::Clear() {
  FValue = Variant::Null();
  FBound = false;
}

std::u16string TParam::AsString() const { return IsNull() ? std::u16string() : FValue.AsWideString(); }
void TParam::SetAsString(const std::u16string& value) { SetTyped(ftString, Variant(value)); }
void TParam::SetAsWideString(const std::u16string& value) { SetTyped(ftWideString, Variant(value)); }
int32_t TParam::AsInteger() const { return IsNull() ? 0 : int32_t(FValue.AsInt64()); }
void TParam::SetAsInteger(int32_t value) { SetTyped(ftInteger, Variant(value)); }
void TParam::SetAsSmallInt(int16_t value) { SetTyped(ftSmallint, Variant(value)); }
void TParam::SetAsWord(uint16_t value) { SetTyped(ftWord, Variant(value)); }
int64_t TParam::AsLargeInt() const { return IsNull() ? 0 : FValue.AsInt64(); }
void TParam::SetAsLargeInt(int64_t value) { SetTyped(ftLargeint, Variant(value)); }
double TParam::AsFloat() const { return IsNull() ? 0 : FValue.AsDouble(); }
void TParam::SetAsFloat(double value) { SetTyped(ftFloat, Variant(value)); }
Currency TParam::AsCurrency() const { return IsNull() ? Currency{0} : FValue.AsCurrency(); }
void TParam::SetAsCurrency(Currency value) { SetTyped(ftCurrency, Variant(value)); }
// A null value gives false without asking the variant for a boolean.
bool TParam::AsBoolean() const { return !IsNull() && FValue.AsBoolean(); }
void TParam::SetAsBoolean(bool value) { SetTyped(ftBoolean, Variant(value)); }
TDateTime TParam::AsDateTime() const { return IsNull() ? 0 : FValue.AsDateTime(); }
void TParam::SetAsDate(TDateTime value) { SetTyped(ftDate, Variant::FromDateTime(value)); }
void TParam::SetAsTime(TDateTime value) { SetTyped(ftTime, Variant::FromDateTime(value)); }
void TParam::SetAsDateTime(TDateTime value) { SetTyped(ftDateTime, Variant::FromDateTime(value)); }

TSQLTimeStamp TParam::AsSQLTimeStamp() const {
  return IsNull() ? TSQLTimeStamp() : DateTimeToSQLTimeStamp(AsDateTime());
}

void TParam::SetAsSQLTimeStamp(const TSQLTimeStamp& value) {
  SetTyped(ftTimeStamp, Variant::FromDateTime(SQLTimeStampToDateTime(value)));
}

std::string TParam::AsBlob() const { return IsNull() ? std::string() : FValue.AsAnsiString(); }
void TParam::SetAsBlob(const std::string& value) { SetTyped(ftBlob, Variant(value)); }
void TParam::SetAsMemo(const std::string& value) { SetTyped(ftMemo, Variant(value)); }
void TParam::SetAsWideMemo(const std::u16string& value) { SetTyped(ftWideMemo, Variant(value)); }

void TParam::Assign(const TPersistent* source) {
  if (auto* field = dynamic_cast<const TField*>(source)) return AssignField(*field);
  auto* param = dynamic_cast<const TParam*>(source);
  // Any source other than a field or a parameter is left to TPersistent::Assign.
  if (param == nullptr) return TPersistent::Assign(source);
  // FCollection is not copied, so the parameter stays in its own collection.
  FName = param->FName;
  FDataType = param->FDataType;
  FParamType = param->FParamType;
  FBound = param->FBound;
  FSize = param->FSize;
  FValue = param->FValue;
}

void TParam::AssignField(const TField& field) {
  // The value is taken before the name; the parameter ends up bound even when the field holds
  // null.
  AssignFieldValue(field, field.Value());
  FName = field.FieldName();
}

void TParam::AssignFieldValue(const TField& field, const Variant& value) {
  FDataType = field.DataType();
  FValue = value.IsEmpty() ? Variant::Null() : value;
  FBound = true;
}

TParam& TParams::Add() {
  // Each parameter is a separate heap object, so a reference returned here stays valid when the
  // vector grows.
  FItems.push_back(std::make_unique<TParam>(this));
  return *FItems.back();
}

TParam& TParams::CreateParam(TFieldType dataType, const std::u16string& name, TParamType paramType) {
  TParam& param = Add();
  param.SetName(name);
  param.SetDataType(dataType);
  param.SetParamType(paramType);
  return param;
}

void TParams::RemoveParam(TParam* param) {
  // Destroys the object that matched; a pointer that is not in the list changes nothing.
  std::erase_if(FItems, [param](const auto& item) { return item.get() == param; });
}

void TParams::Clear() { FItems.clear(); }

TParam* TParams::FindParam(std::u16string_view name) const {
  for (const auto& param : FItems)
    if (SameName(param->Name(), name)) return param.get();
  return nullptr;
}

TParam& TParams::ParamByName(std::u16string_view name) const {
  TParam* param = FindParam(name);
  if (param == nullptr) DatabaseErrorFmt("Parameter '%s' not found", {NameForMessage(name)}, FOwner);
  return *param;
}

void TParams::GetParamList(std::vector<TParam*>& list, std::u16string_view names) const {
  // Appends to list without clearing it; for "A;B", pos 1 gives A, pos 3 gives B, and pos 4 ends
  // the loop. Empty names, as in "A;;B", are skipped.
  for (int32_t pos = 1; pos <= int32_t(names.size());) {
    std::u16string name = ExtractFieldName(names, pos);
    if (!name.empty()) list.push_back(&ParamByName(name));
  }
}

Variant TParams::ParamValues(std::u16string_view names) const {
  std::vector<TParam*> params;
  GetParamList(params, names);
  if (params.size() == 1) return params.front()->Value();
  std::vector<Variant> values;
  for (TParam* param : params) values.push_back(param->Value());
  return Variant::Array(std::move(values));
}

void TParams::SetParamValues(std::u16string_view names, const Variant& values) {
  std::vector<TParam*> params;
  GetParamList(params, names);
  // A single parameter takes a non-array value as it is; otherwise values must be an array with
  // one item per parameter, in list order.
  if (params.size() == 1 && (values.VarType() & varArray) == 0) return params.front()->SetValue(values);
  const std::vector<Variant>& items = values.Items();
  if (items.size() != params.size()) DatabaseError("Number of values does not match the parameters", FOwner);
  for (size_t i = 0; i < params.size(); ++i) params[i]->SetValue(items[i]);
}

void TParams::AssignValues(const TParams& source) {
  for (const auto& param : source.FItems) {
    TParam* target = FindParam(param->Name());
    // Names match ignoring ASCII case, but Assign also copies the name, so the target takes the
    // source's spelling, type, direction and size.
    if (target != nullptr) target->Assign(param.get());
  }
}

void TParams::Assign(const TPersistent* source) {
  auto* params = dynamic_cast<const TParams*>(source);
  if (params == nullptr) return TPersistent::Assign(source);
  // Without this check, clearing FItems would destroy the parameters about to be copied.
  if (params == this) return;
  FItems.clear();
  for (const auto& param : params->FItems) Add().Assign(param.get());
}

bool TParams::IsEqual(const TParams& other) const {
  if (Count() != other.Count()) return false;
  for (int32_t i = 0; i < Count(); ++i) {
    const TParam& a = Items(i);
    const TParam& b = other.Items(i);
    // Names compare exactly here, unlike FindParam, and pairs are matched by position.
    if (a.Name() != b.Name() || a.DataType() != b.DataType() || !(a.Value() == b.Value())) return false;
  }
  return true;
}

std::u16string TParams::ParseSQL(std::u16string_view sql, bool doCreate) {
  // The list is cleared even when the text turns out to have no parameters.
  if (doCreate) Clear();
  // Only a colon makes a parameter: a text without one stays as it is,
  // which most statements are, and is not read character by character.
  if (sql.find(u':') == std::u16string_view::npos) return std::u16string(sql);
  std::u16string result;
  result.reserve(sql.size());
  bool wordOpen = false;  // a word token is open, so quotes belong to it
  size_t i = 0;
  // Text that stays as it is goes over in runs: sql[copied, i) is not in
  // result yet.
  size_t copied = 0;
  auto flush = [&] {
    result.append(sql.substr(copied, i - copied));
    copied = i;
  };
  auto copyTo = [&](size_t end) {
    i = end;
    flush();
  };
  // The name's text is never copied, because copied jumps to end; "a = :x OR b = :X" gives two "?"
  // but one parameter.
  auto replaceWithParam = [&](const std::u16string& name, size_t end) {
    flush();
    result += u'?';
    if (doCreate && FindParam(name) == nullptr) CreateParam(ftUnknown, name, ptInput);
    i = copied = end;
  };
  while (i < sql.size()) {
    char16_t c = sql[i];
    char16_t next = i + 1 < sql.size() ? sql[i + 1] : u'\0';
    // A line comment is copied through its newline, or to the end if it has none, so colons inside
    // it make no parameter.
    if (c == u'-' && next == u'-') {
      size_t end = sql.find(u'\n', i);
      copyTo(end == std::u16string_view::npos ? sql.size() : end + 1);
      continue;
    }
    if (c == u'/' && next == u'*') {
      size_t end = sql.find(u"*/", i + 2);
      copyTo(end == std::u16string_view::npos ? sql.size() : end + 2);
      continue;
    }
    if (c == u':' && (next == u'\'' || next == u'"' || next == u'[')) {
      std::u16string name;
      size_t end = ScanQuoted(sql, i + 1, ClosingQuote(next), false, name);
      // An unclosed quoted name makes no parameter: the rest of the text is copied unchanged.
      if (end == std::u16string_view::npos) {
        copyTo(sql.size());
        continue;
      }
      replaceWithParam(name, end);
      wordOpen = false;
      continue;
    }
    if (c == u':') {
      size_t end = i + 1;
      while (end < sql.size() && !EndsWord(sql[end])) ++end;
      // A colon followed by a word-ending character, as in ":=" or ": ", stays in the text.
      if (end == i + 1) {
        ++i;
        wordOpen = true;
        continue;
      }
      // For "id = :id AND", the name is "id" and the text becomes "id = ? AND".
      replaceWithParam(std::u16string(sql.substr(i + 1, end - i - 1)), end);
      wordOpen = true;
      continue;
    }
    if (!wordOpen && (c == u'\'' || c == u'"' || c == u'[' || c == u'`')) {
      std::u16string content;
      // Only backquoted names take backslash escapes; an unclosed literal copies the rest of the
      // text, so no parameter is read inside it.
      size_t end = ScanQuoted(sql, i, ClosingQuote(c), c == u'`', content);
      copyTo(end == std::u16string_view::npos ? sql.size() : end);
      continue;
    }
    wordOpen = !ClosesToken(c);
    ++i;
  }
  flush();
  return result;
}
