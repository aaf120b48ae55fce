// Finding MIB modules in folders and files by the name in their `DEFINITIONS ::= BEGIN`, not
// by file name, and choosing one file for each module.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "snmp/mib_loader/load_problem.h"

namespace snmp::mib {

struct ModuleFile {
  std::string name;
  std::string path;
  int line = 0;              // of the module's name
  std::string last_updated;  // YYYYMMDDHHMM, from its LAST-UPDATED; empty when it has none
  // Each TEXTUAL-CONVENTION it defines, with what the parser does not keep: a convention
  // defined by another has its chain and the hint it inherits from these.
  struct Convention {
    std::string name;
    std::string syntax;  // the first word of its SYNTAX
    std::string hint;
  };
  std::vector<Convention> conventions;
};

struct ModuleScan {
  std::vector<ModuleFile> chosen;     // one per module name
  std::vector<LoadProblem> problems;  // unreadable paths, and each copy of a module not chosen
};

// `paths` are folders (their files, not their subfolders) and files, in search order. Of two
// copies of one module the newer LAST-UPDATED wins, and on a tie the one found first.
ModuleScan ScanModules(const std::vector<std::string>& paths);

// One file's first module: its name, LAST-UPDATED and conventions. False when the file does
// not begin with a module.
bool ReadModuleHeader(const std::string& path, ModuleFile& header);
// The same for a file's text.
bool ParseModuleHeader(std::string_view text, const std::string& path, ModuleFile& header);

}  // namespace snmp::mib
