// What the expression layer reads of tables through the table component:
// the table that a LASTAUTOINC names, opened read-only in the named session
// and database, and the database and session names of a dataset whose
// expressions are parsed.
#include <typeinfo>
#include <vector>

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

// The engine's data set a dataset is, or nullptr. Every item of a select
// list asks this of the same query: the walk of the class tree a cast
// makes is made once per class (per thread), and the classes found to be
// engine data sets are remembered.
TZIXDataSet* EngineDataSetOf(TDataSet* dataset) {
  thread_local std::vector<const std::type_info*> engineClasses;
  const std::type_info& type = typeid(*dataset);
  for (const std::type_info* known : engineClasses)
    if (*known == type) return static_cast<TZIXDataSet*>(dataset);
  auto* engineDataSet = dynamic_cast<TZIXDataSet*>(dataset);
  if (engineDataSet != nullptr) engineClasses.push_back(&type);
  return engineDataSet;
}

void ReadDatasetNames(TDataSet* dataset, std::string& databaseName, std::string& sessionName) {
  TZIXDataSet* engineDataSet = EngineDataSetOf(dataset);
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
