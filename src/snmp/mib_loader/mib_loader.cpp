#include "snmp/mib_loader/mib_loader.h"

// clang-format off: net-snmp's headers need its configuration first.
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/library/parse.h>
// clang-format on

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string_view>
#include <system_error>
#include <utility>

#include "snmp/mib_loader/module_scan.h"
#include "snmp/mib_loader/netsnmp_tree_copy.h"

namespace snmp::mib {
namespace {

// The modules an engineer expects to find; when none of the paths has them, the dialog says
// which package brings them.
constexpr const char* kStandardModules[] = {"SNMPv2-MIB", "IF-MIB",     "IP-MIB",
                                            "TCP-MIB",    "UDP-MIB",    "HOST-RESOURCES-MIB",
                                            "ENTITY-MIB", "IANAifType-MIB"};

// The parser's messages of one load, with the file and line they name.
std::vector<LoadProblem>* collected = nullptr;

// "TEXT: At line N in FILE" and "TEXT near line N of FILE" as a problem at that place.
bool AtLine(const std::string& message, LoadProblem& problem) {
  constexpr std::pair<std::string_view, std::string_view> kForms[] = {{" At line ", " in "},
                                                                      {" near line ", " of "}};
  for (const auto& [marker, joint] : kForms) {
    const std::size_t at = message.find(marker);
    if (at == std::string::npos) continue;
    const std::size_t number = at + marker.size();
    const std::size_t joint_at = message.find(joint, number);
    if (joint_at == std::string::npos) continue;
    int line = 0;
    const char* end = message.data() + joint_at;
    const auto [stop, error] = std::from_chars(message.data() + number, end, line);
    if (error != std::errc() || stop != end) continue;
    std::string text = message.substr(0, at);
    while (!text.empty() && (text.back() == ':' || text.back() == ' ')) text.pop_back();
    problem = {message.substr(joint_at + joint.size()), line, std::move(text)};
    return true;
  }
  return false;
}

// "TEXT (FILE)" where FILE is a file: the text and the file.
bool InFile(const std::string& message, std::string& text, std::string& file) {
  const std::size_t open = message.rfind(" (");
  if (open == std::string::npos || !message.ends_with(')')) return false;
  file = message.substr(open + 2, message.size() - open - 3);
  text = message.substr(0, open);
  std::error_code error;
  return file.find_first_of("()") == std::string::npos &&
         std::filesystem::is_regular_file(file, error);
}

// The line of a file where `word` first appears, for messages that name no line.
int LineOf(const std::string& file, const std::string& word) {
  std::ifstream in(file);
  std::string text;
  for (int line = 1; std::getline(in, text); ++line) {
    if (text.find(word) != std::string::npos) return line;
  }
  return 0;
}

void Collect(std::string message) {
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
  // The parser's own search path means nothing here: it is given every file itself.
  if (message.empty() || message.starts_with("MIB search path:")) return;
  // The parser names a module it never found by a number.
  if (const std::size_t unknown = message.find(" in module #-1"); unknown != std::string::npos) {
    message.replace(unknown, 14, " in a module not found");
  }
  LoadProblem problem;
  std::string text;
  std::string file;
  if (AtLine(message, problem)) {
    collected->push_back(std::move(problem));
  } else if (InFile(message, text, file)) {
    // "Did not find 'ifIndex' in module IF-MIB (/path/FILE)": the importing file.
    const std::size_t open = text.find('\'');
    const std::size_t close = text.find('\'', open + 1);
    const int line =
        close != std::string::npos ? LineOf(file, text.substr(open + 1, close - open - 1)) : 0;
    collected->push_back({file, line, text});
  } else {
    collected->push_back({{}, 0, message});
  }
}

int OnLog(int /*major*/, int /*minor*/, void* server_argument, void* /*client_argument*/) {
  const auto* log = static_cast<const snmp_log_message*>(server_argument);
  if (collected != nullptr && log != nullptr && log->msg != nullptr && log->priority <= LOG_WARNING) {
    Collect(log->msg);
  }
  return 0;
}

void PrepareParser() {
  static bool once = [] {
    // The parser's messages come to us, not to standard error.
    snmp_register_callback(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_LOGGING, OnLog, nullptr);
    snmp_enable_calllog();
    return true;
  }();
  (void)once;
  snmp_set_save_descriptions(1);
  snmp_set_mib_errors(1);
  snmp_set_mib_warnings(0);
  netsnmp_init_mib_internals();
  // The parser knows SMIv1's renamed modules (RFC1065-SMI, RFC1213-MIB, ...); old modules
  // also import the SMIv1 macros under these spellings.
  add_module_replacement("RFC1212", "RFC-1212", nullptr, 0);
  add_module_replacement("RFC1215", "RFC-1215", nullptr, 0);
}

// Belt and braces: the parser's state is the process's, whatever thread calls.
std::mutex& ParserMutex() {
  static std::mutex mutex;
  return mutex;
}
bool parser_holds_a_load = false;  // under ParserMutex()

void ReleaseParserLocked() {
  if (!parser_holds_a_load) return;
  shutdown_mib();
  parser_holds_a_load = false;
}

std::vector<std::string> MissingStandard(const std::vector<ModuleFile>& chosen) {
  std::vector<std::string> missing;
  for (const char* name : kStandardModules) {
    const bool found = std::any_of(chosen.begin(), chosen.end(),
                                   [name](const ModuleFile& file) { return file.name == name; });
    if (!found) missing.emplace_back(name);
  }
  return missing;
}

}  // namespace

std::vector<std::string> SystemMibFolders() {
  std::vector<std::string> folders = {"/usr/share/snmp/mibs", "/usr/share/snmp/mibs/iana",
                                      "/usr/share/snmp/mibs/ietf", "/usr/share/mibs/ietf",
                                      "/usr/share/mibs/iana"};
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    folders.push_back(std::string(home) + "/.snmp/mibs");
  }
  // Only folders that exist: a missing system folder is not a problem to report.
  std::erase_if(folders, [](const std::string& folder) {
    std::error_code error;
    return !std::filesystem::is_directory(folder, error);
  });
  folders.push_back(BundledMibFolder());
  return folders;
}

std::string BundledMibFolder() {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) {
    const std::filesystem::path installed = program.parent_path().parent_path() / KOVRAF_MIB_SUBDIR;
    if (std::filesystem::is_directory(installed, error)) return installed.string();
  }
  return KOVRAF_SOURCE_MIB_DIR;
}

LoadResult LoadModules(const std::vector<std::string>& paths) {
  const std::lock_guard<std::mutex> lock(ParserMutex());
  const auto start = std::chrono::steady_clock::now();
  ReleaseParserLocked();

  LoadResult result;
  result.paths = paths;
  ModuleScan scan = ScanModules(paths);
  result.problems = std::move(scan.problems);
  result.missing_standard = MissingStandard(scan.chosen);

  collected = &result.problems;
  PrepareParser();
  for (const ModuleFile& file : scan.chosen) add_mibfile(file.path.c_str(), nullptr);
  for (const ModuleFile& file : scan.chosen) read_module(file.name.c_str());
  result.database = CopyTree(get_tree_head(), scan.chosen);
  parser_holds_a_load = true;
  collected = nullptr;

  result.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return result;
}

void ReleaseParser() {
  const std::lock_guard<std::mutex> lock(ParserMutex());
  ReleaseParserLocked();
}

}  // namespace snmp::mib
