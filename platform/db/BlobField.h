// BLOB fields: values of any length, kept outside the record buffer and
// read and written whole through the dataset's BLOB stream for the field.
//
// TBlobField holds bytes (its text is the bytes as 8-bit text), TMemoField
// 8-bit text (windows-1256), TWideMemoField UTF-16 text (two bytes per
// character, no terminator), TGraphicField a picture. An empty value and a
// null one are the dataset's to tell apart; Clear writes an empty value.
#pragma once

#include <cstdint>
#include <string>

#include "platform/db/Field.h"
#include "platform/os/Stream.h"

class TBlobField : public TField {
 public:
  explicit TBlobField(TFieldType dataType = ftBlob);
  int32_t DataSize() const override { return 0; }
  bool IsBlob() const override { return true; }

  // Replaces the value by the whole content of stream (from its start).
  void LoadFromStream(TStream& stream);
  // Writes the whole value to stream at its position.
  void SaveToStream(TStream& stream) const;
  int64_t BlobSize() const;
  void Clear() override;

  std::u16string AsString() const override;
  void SetAsString(const std::u16string& value) override;
  std::string AsAnsiString() const override;
  void SetAsAnsiString(const std::string& value) override;
  TBytes AsBytes() const override;
  void SetAsBytes(const TBytes& value) override;

  // Another BLOB field's value is copied through the two streams.
  void Assign(const TPersistent* source) override;

 protected:
  // The bytes as an 8-bit string.
  Variant GetAsVariant() const override;
  void SetVarValue(const Variant& value) override;
  std::string ReadBytes() const;
  void WriteBytes(const void* data, size_t size);
};

// Its text is the bytes read as 8-bit text, as a plain BLOB's.
class TMemoField : public TBlobField {
 public:
  explicit TMemoField(TFieldType dataType = ftMemo) : TBlobField(dataType) {}
};

class TWideMemoField : public TBlobField {
 public:
  TWideMemoField() : TBlobField(ftWideMemo) {}
  std::u16string AsString() const override;
  void SetAsString(const std::u16string& value) override;
  std::string AsAnsiString() const override;
  void SetAsAnsiString(const std::string& value) override;

 protected:
  Variant GetAsVariant() const override;
  void SetVarValue(const Variant& value) override;
};

class TGraphicField : public TBlobField {
 public:
  TGraphicField() : TBlobField(ftGraphic) {}
};

// Copies the rest of from into to at their positions; a stream that takes
// fewer bytes than offered raises EDatabaseError "Stream write error".
void CopyStreamContent(TStream& from, TStream& to);
