// What the expression layer reads of tables through the table component:
// the table that a LASTAUTOINC names, opened read-only in the named session
// and database, and the database and session names of a dataset whose
// expressions are parsed.
#include "engine/dataset/ZIXTable.h"
#include "engine/expr/ZIXExprNodeFunctions.h"
#include "engine/expr/ZIXExpressions.h"
#include "platform/os/Text.h"

namespace {

// A table held open for a LASTAUTOINC node's life.
class TZIXAutoIncTableOfComponent : public TZIXAutoIncTable {
 public:
  TZIXAutoIncTableOfComponent(const std::string& sessionName, const std::string& databaseName,
                              const std::string& tableName, bool inMemory) {
    FTable.SetSessionName(sessionName);
    FTable.SetDatabaseName(databaseName);
    FTable.SetTableName(tableName);
    if (inMemory) FTable.SetInMemory(true);
    FTable.SetReadOnly(true);
    FTable.Open();
  }

  TZIXAdvancedFieldType FieldType(const std::string& columnName) override {
    const TZIXAdvFieldDef* field = FTable.AdvFieldDefsToRead().Find(columnName);
    return field != nullptr ? field->FDataType : aftUnknown;
  }

  int64_t LastAutoincValue(const std::string& columnName) override {
    return FTable.LastAutoincValue(AnsiToWide(columnName));
  }

 private:
  TZIXTable FTable;
};

void ReadDatasetNames(TDataSet* dataset, std::string& databaseName, std::string& sessionName) {
  auto* engineDataSet = dynamic_cast<TZIXDataSet*>(dataset);
  if (engineDataSet == nullptr) return;
  databaseName = engineDataSet->DatabaseName();
  sessionName = engineDataSet->SessionName();
}

}  // namespace

void InstallTableExpressionHooks() {
  SetAutoIncTableOpener([](const std::string& sessionName, const std::string& databaseName,
                           const std::string& tableName, bool inMemory) -> std::unique_ptr<TZIXAutoIncTable> {
    return std::make_unique<TZIXAutoIncTableOfComponent>(sessionName, databaseName, tableName, inMemory);
  });
  DatasetNamesReader = ReadDatasetNames;
}
