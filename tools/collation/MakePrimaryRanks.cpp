// Writes the source file that holds the primary rank table of ASCII
// characters as the collator of the ICU this runs with gives it, stamped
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
  const TAsciiRanks ranks = WorkOutPrimaryAsciiRanks();
  const std::string version = RunningIcuVersion();
  std::ofstream out(argv[1], std::ios::trunc);
  out << "// Written by the build (tools/collation/MakePrimaryRanks.cpp) from the collator of ICU " << version
      << ".\n#include \"platform/os/Collation.h\"\n\n"
      << "const char BuiltPrimaryAsciiRanksIcuVersion[] = \"" << version << "\";\n\n"
      << "const TAsciiRanks BuiltPrimaryAsciiRanks = {{";
  for (size_t at = 0; at < ranks.size(); ++at) out << (at % 16 == 0 ? "\n    " : " ") << int(ranks[at]) << ",";
  out << "\n}};\n";
  out.close();
  if (!out) {
    std::cerr << "make_primary_ranks: cannot write " << argv[1] << "\n";
    return 1;
  }
  return 0;
}
