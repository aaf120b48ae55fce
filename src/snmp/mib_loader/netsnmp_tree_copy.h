// Copying what net-snmp's parser read into our own database. Only on the loader's thread.
#pragma once

#include <vector>

#include "snmp/mib/mib_database.h"
#include "snmp/mib_loader/module_scan.h"

struct tree;

namespace snmp::mib {

// `head` is the parser's first root; `modules` are the files it was given.
DatabasePtr CopyTree(const tree* head, const std::vector<ModuleFile>& modules);

}  // namespace snmp::mib
