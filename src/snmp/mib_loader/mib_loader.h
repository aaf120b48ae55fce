// Loading MIB modules: net-snmp's parser reads them and what it read is copied into our own
// immutable database. The parser keeps global state and is not thread-safe, so every load
// in the process runs on one thread: the LoaderThread's.
#pragma once

#include <string>
#include <vector>

#include "snmp/mib/mib_database.h"
#include "snmp/mib_loader/load_problem.h"

namespace snmp::mib {

struct LoadResult {
  DatabasePtr database;               // never null; empty when nothing loaded
  std::vector<LoadProblem> problems;  // parse errors, missing imports, duplicate copies
  std::vector<std::string> missing_standard;  // standard modules that none of the paths has
  std::vector<std::string> paths;     // searched, in order
  double seconds = 0;
};

// The folders searched before anything the user adds: the system's, then the modules that
// come with the program, so that installed modules win.
std::vector<std::string> SystemMibFolders();
std::string BundledMibFolder();

// Every module in `paths` (folders and files, in search order). Only on the loader's thread.
// What the parser built stays with it until the next load or ReleaseParser.
LoadResult LoadModules(const std::vector<std::string>& paths);

// Frees what the parser holds of the last load. The loader thread calls it once a result is
// handed over, so that the asker does not wait for it.
void ReleaseParser();

// The package that brings the standard modules, for the message that says they are missing.
inline constexpr const char* kStandardModulesPackage = "snmp-mibs-downloader";

}  // namespace snmp::mib
