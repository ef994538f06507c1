// Writes the source file that holds the primary rank tables of ASCII
// characters and Arabic-block letters as the collator of the ICU this runs
// with gives them, stamped
// with that ICU's version (platform/os/Collation.h tells why): the build
// runs it and compiles what it writes into the text layer.
//
//   make_primary_ranks OUTPUT
#include <cstdio>
#include <fstream>
#include <iostream>

#include "platform/os/Collation.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make_primary_ranks OUTPUT\n";
    return 2;
  }
  const TPrimaryRanks ranks = WorkOutPrimaryRanks();
  const std::string version = RunningIcuVersion();
  std::ofstream out(argv[1], std::ios::trunc);
  out << "// Written by the build (tools/collation/MakePrimaryRanks.cpp) from the collator of ICU " << version
      << ".\n#include \"platform/os/Collation.h\"\n\n"
      << "const char BuiltPrimaryRanksIcuVersion[] = \"" << version << "\";\n\n"
      << "const TPrimaryRanks BuiltPrimaryRanks = {\n";
  for (const auto* table : {&ranks.Ascii, &ranks.Arabic}) {
    out << "    {{";
    for (size_t at = 0; at < table->size(); ++at) out << (at % 16 == 0 ? "\n        " : " ") << int((*table)[at]) << ",";
    out << "\n    }},\n";
  }
  out << "};\n";
  out.close();
  if (!out) {
    std::cerr << "make_primary_ranks: cannot write " << argv[1] << "\n";
    return 1;
  }
  return 0;
}
