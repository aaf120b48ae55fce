// The program's command line and desktop identity: --help and --version print and exit, also
// without a display (the version is the About box's), malformed --snmpv3-user values and
// watch lists that cannot be loaded end it with status 2, given users become the run's, a
// given watch list is opened, and the window carries the desktop entry's ID and the icon.
#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "application_id.h"
#include "hlavna/mib/mib_catalog.h"
#include "hlavna/pages/http_page.h"
#include "hlavna/pages/trap_page.h"
#include "hlavna/watch/watch_model.h"
#include "hlavna/watch/watch_page.h"
#include "hlavna/window/application.h"
#include "hlavna/window/tkovraf.h"
#include "net/local_addresses.h"
#include "run_program.h"
#include "snmp/usm_users.h"
#include "versioninfo/versioninfo.h"

using namespace std::chrono_literals;

namespace {

// Computed during static initialization, before main runs, so TVersionInfo has to work without a
// Qt application object. It is built from the same call the tests use for the About box, so no
// version number is written out here.
const std::string kNameAndVersion = std::string(kApplicationTitle) + " " +
                                    TVersionInfo::VersionNumber(TVersionInfo::Get()).toStdString();

// Runs the built program offscreen with `options`, with a runtime directory of its own so
// that Qt has nothing to say about the environment.
testing_support::ProgramResult RunProgramWith(const std::vector<std::string>& options) {
  // Has to outlive the run: its destructor deletes the directory, which happens only after
  // RunProgram has returned.
  const QTemporaryDir runtime;
  std::vector<std::string> arguments{KOVRAF_PROGRAM};
  arguments.insert(arguments.end(), options.begin(), options.end());
  // The two entries are the child's whole environment, so no display or Qt setting of the calling
  // shell reaches it. A run still going after 20 s is killed and reports exit code -1, which
  // matches no status expected in this file.
  return testing_support::RunProgram(
      KOVRAF_PROGRAM, arguments,
      {"QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR=" + runtime.path().toStdString()}, 20s);
}

TEST(CommandLine, VersionIsTheOneTheAboutBoxShows) {
  const auto result = RunProgramWith({"--version"});
  EXPECT_EQ(result.exit_code, 0);
  // Compares the whole output, standard error included, so even one stray warning from Qt makes
  // this fail.
  EXPECT_EQ(result.output, kNameAndVersion + "\n");
  const QString about_version_line =
      TVersionInfo::HeaderLines(TVersionInfo::Get()).split("\r\n")[1];
  // The trailing ", " pins the end of the number: with version 1.2, a line starting "Version:
  // 1.20, " would not match.
  EXPECT_TRUE(about_version_line.startsWith(
      "Version: " + TVersionInfo::VersionNumber(TVersionInfo::Get()) + ", "))
      << about_version_line.toStdString();
}

// Help and version are answered before the window system starts: no display, no platform.
TEST(CommandLine, HelpAndVersionNeedNoDisplay) {
  const struct {
    const char* option;
    std::vector<std::string> shown;
  } cases[] = {
      {"--version", {kNameAndVersion + "\n"}},
      {"-v", {kNameAndVersion + "\n"}},
      {"--help", {kNameAndVersion, "-v, --version", "--help-all", "--snmpv3-user <user>"}},
      {"-h", {"Usage: " KOVRAF_PROGRAM " [options]", "-h, --help"}},
  };
  const QTemporaryDir runtime;
  for (const auto& row : cases) {
    // Calls RunProgram directly because RunProgramWith would choose the offscreen platform. With
    // only an empty runtime directory in the environment, a program that opened its window system
    // first would find no display.
    const auto result =
        testing_support::RunProgram(KOVRAF_PROGRAM, {KOVRAF_PROGRAM, row.option},
                                    {"XDG_RUNTIME_DIR=" + runtime.path().toStdString()}, 20s);
    EXPECT_EQ(result.exit_code, 0) << row.option << "\n" << result.output;
    for (const std::string& text : row.shown) {
      EXPECT_NE(result.output.find(text), std::string::npos)
          << row.option << " lacks \"" << text << "\" in:\n"
          << result.output;
    }
  }
}

TEST(CommandLine, HelpAndRefusals) {
  const QTemporaryDir lists;
  const std::string misspelt = lists.filePath("misspelt.yaml").toStdString();
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before any program reads it. The misspelt key stands on the third line of the text, hence the
  // ":3:" expected in the last case.
  std::ofstream(misspelt) << "rows:\n  - device: DEV-1\n    push: {elemnt: T}\n";
  // Status 1 goes with options the parser itself rejects (unknown, or lacking a value), status 2
  // with values that parse but are refused afterwards. In the case of the user given twice,
  // another user stands between the two, so comparing neighbours alone would not find it.
  const struct {
    std::vector<std::string> options;
    int exit_code;
    std::vector<std::string> shown;
  } cases[] = {
      {{"--help"}, 0, {kNameAndVersion, "-h, --help", "--help-all", "-v, --version"}},
      {{"-h"}, 0, {kNameAndVersion, "-v, --version"}},
      {{"--help-all"}, 0, {kNameAndVersion, "--platform <platformName[:options]>"}},
      {{"--no-such-option"}, 1, {"Unknown option 'no-such-option'."}},
      {{"--help"}, 0, {"--snmpv3-user <user>", "once per user"}},
      {{"--snmpv3-user"}, 1, {"Missing value after '--snmpv3-user'."}},
      {{"--snmpv3-user", "ops:SHA-999:secret123"},
       2,
       {"kovraf: --snmpv3-user: user \"ops\": unknown authentication protocol (one of MD5, "
        "SHA-1, SHA-224, SHA-256, SHA-384, SHA-512)\n"}},
      {{"--snmpv3-user=ops:SHA:secret123:AES"},
       2,
       {"kovraf: --snmpv3-user: user \"ops\": a privacy protocol needs a password"}},
      {{"--snmpv3-user", "ops:secret123:SHA"}, 2, {"unknown authentication protocol"}},
      {{"--snmpv3-user", "ops", "--snmpv3-user", "dev:MD5:secret123", "--snmpv3-user", "ops"},
       2,
       {"kovraf: --snmpv3-user: user \"ops\" is given twice\n"}},
      {{"--help"}, 0, {"--watch-list <file>"}},
      {{"--watch-list"}, 1, {"Missing value after '--watch-list'."}},
      {{"--watch-list", "/nonexistent/site.yaml"},
       2,
       {"kovraf: --watch-list: cannot read /nonexistent/site.yaml: No such file or directory\n"}},
      {{"--watch-list", misspelt}, 2, {"kovraf: --watch-list: " + misspelt + ":3:"}},
  };
  for (const auto& row : cases) {
    const auto result = RunProgramWith(row.options);
    EXPECT_EQ(result.exit_code, row.exit_code) << row.options[0];
    for (const std::string& text : row.shown) {
      EXPECT_NE(result.output.find(text), std::string::npos)
          << row.options[0] << " lacks \"" << text << "\" in:\n"
          << result.output;
    }
    // Checked for every case, as refusals quote parts of the argument. In "ops:secret123:SHA" the
    // password sits where the protocol belongs, so a message that echoed the unknown protocol
    // would print it.
    EXPECT_EQ(result.output.find("secret123"), std::string::npos) << result.output;
  }
}

TEST(ApplicationIdentity, WindowCarriesTheDesktopIdAndTheIconAndTheGivenUsersAndList) {
  // Replaces a process-wide hook with one that succeeds and lists no addresses, so the run does
  // not depend on the machine's interfaces. It is reset once RunApplication returns.
  net::SetInterfaceLister(
      [] { return std::optional<std::vector<std::string>>(std::vector<std::string>{}); });
  const QTemporaryDir lists;
  const std::string list_path = lists.filePath("site.yaml").toStdString();
  std::ofstream(list_path) << "rows:\n  - {name: Boiler, device: DEV-1, push: {element: T}}\n"
                              "mibs: [vendor]\n";
  // These are filled inside the callback and checked after RunApplication returns, when the window
  // can no longer be relied on to exist.
  QString desktop_file_name;
  QStringList mib_paths;
  QList<QSize> icon_sizes;
  std::vector<std::string> watched;
  bool watch_shown = false;
  char name[] = "kovraf";
  char option[] = "--snmpv3-user";
  char user[] = "ops:SHA-256:secret123:AES:privpass1";
  char list_option[] = "--watch-list";
  // A modifiable copy, since argv needs char* and list_path is const.
  std::string list_argument = list_path;
  char mib_option[] = "--mib-dir";
  char mib_dir[] = "relative/mibs";  // taken from where the program was started
  char* argv[] = {name,       option,  user, list_option, list_argument.data(),
                  mib_option, mib_dir, nullptr};
  // Counts the seven strings before the terminating null pointer; it has to change along with
  // argv.
  int argc = 7;
  const int status = RunApplication(argc, argv, [&](TKOVRAF& window) {
    window.HttpTAB->httpporte->setValue(1);  // keep the auto-started servers off common ports
    window.TrapTAB->trapporte->setValue(1);
    desktop_file_name = QGuiApplication::desktopFileName();
    icon_sizes = window.windowIcon().availableSizes();
    for (std::size_t row = 0; row < window.WatchTAB->model()->Count(); ++row) {
      watched.push_back(window.WatchTAB->model()->At(row).name);
    }
    watch_shown = window.StrankyT->currentWidget() == window.WatchTAB;
    // Neither MIB folder is created, so the paths are compared as text only. "relative/mibs" must
    // resolve against the current directory, but the list's "vendor" against the folder holding
    // site.yaml.
    mib_paths = window.MibModules->UserPaths();
    // Queued rather than called, so it runs from the event loop after this callback has returned.
    // Nothing else in the test ends the run, so without it RunApplication would not come back.
    // Passing the window as context drops the timer if the window goes first.
    QTimer::singleShot(0, &window, [&window] { window.MenuItem4Click(); });
  });
  net::SetInterfaceLister({});
  EXPECT_EQ(status, 0);
  // The five colon-separated parts of the argument land in order: name, authentication protocol
  // and password, privacy protocol and password.
  EXPECT_EQ(*snmp::SnmpV3Users().Get(),
            (std::vector<snmp::UsmUser>{{"ops", snmp::AuthModes::AuthSHA256, "secret123",
                                         snmp::PrivModes::PrivAES, "privpass1"}}));
  // The user store outlives the run, so it is emptied to keep these users out of later tests in
  // the process.
  snmp::SnmpV3Users().Set({});
  EXPECT_EQ(watched, std::vector<std::string>{"Boiler"});
  // The command line's MIB folders come before the list's.
  EXPECT_EQ(mib_paths.join('|').toStdString(),
            (QDir::current().absoluteFilePath("relative/mibs") + '|' + lists.filePath("vendor"))
                .toStdString());
  EXPECT_TRUE(watch_shown);
  EXPECT_EQ(desktop_file_name.toStdString(), KOVRAF_APPLICATION_ID);
  // Each size must be available exactly; further sizes do no harm.
  for (const QSize size : {QSize(16, 16), QSize(32, 32), QSize(48, 48), QSize(256, 256)}) {
    EXPECT_TRUE(icon_sizes.contains(size)) << size.width();
  }
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
