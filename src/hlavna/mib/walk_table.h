// A walk's rows regrouped as the conceptual tables they are columns of: one row per index,
// the index decoded into its parts, then a cell per column walked. The rows of a table that
// AUGMENTS another join its base table's rows by their index.
#pragma once

#include <QString>
#include <vector>

#include "snmp/mib/mib_database.h"
#include "snmp/oid_arcs.h"

class WalkResultsModel;

struct WalkTable {
  struct Cell {
    QString shown;  // as the column's syntax reads
    QString raw;    // as it came; empty with `present` false when the walk had no such cell
    bool present = false;
  };
  struct Row {
    snmp::OidArcs instance;
    std::vector<QString> index;  // one per index column
    std::vector<Cell> cells;     // one per column
  };
  snmp::mib::NodeId table = snmp::mib::kNoNode;  // the base table, whose INDEX the rows have
  QString name;                                  // MODULE::descriptor of the table
  std::vector<QString> index_names;
  std::vector<snmp::mib::NodeId> columns;  // the base table's, then the augmenting ones'
  std::vector<QString> column_names;
  std::vector<Row> rows;  // in index order

  // Fields as shown, tab-separated; the whole table is the header line and every row, one
  // line each.
  QString HeaderText() const;
  QString RowText(std::size_t row) const;
  QString Text() const;
};

// The tables in the order the walk met them first.
std::vector<WalkTable> WalkTables(const WalkResultsModel& walk);
