// Ending the program while workers run: the process ends promptly, cleanly, and (in the
// sanitizer build) without a report. Each case runs the program's own run in a child
// process; this file has no other threads when it forks (hence GoogleTest, no Qt Test).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QLineEdit>
#include <QSpinBox>
#include <QTimer>
#include <chrono>
#include <functional>
#include <thread>

#include "hlavna/pages/data_page.h"
#include "hlavna/pages/http_page.h"
#include "hlavna/pages/trap_page.h"
#include "hlavna/window/application.h"
#include "hlavna/window/tkovraf.h"
#include "net/local_addresses.h"
#include "net/socket.h"

using namespace std::chrono_literals;

namespace {

struct Outcome {
  int status = -1;
  std::chrono::milliseconds took{};
};

// Runs the program in a child; `drive` acts on the shown window and ends the loop.
Outcome RunChild(const std::function<void(TKOVRAF&)>& drive) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) {
    net::SetInterfaceLister(
        [] { return std::optional<std::vector<std::string>>(std::vector<std::string>{}); });
    int argc = 1;
    char name[] = "kovraf";
    char* argv[] = {name, nullptr};
    std::exit(RunApplication(argc, argv, drive));  // the ordinary end: the leak check runs
  }
  int raw = 0;
  for (int waited = 0; waited < 300; ++waited) {  // at most 30 s
    if (waitpid(child, &raw, WNOHANG) == child) {
      return {WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw),
              std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now() - start)};
    }
    std::this_thread::sleep_for(100ms);
  }
  kill(child, SIGKILL);
  waitpid(child, &raw, 0);
  return {};
}

// Keeps the auto-started servers off well-known ports (set before the queued start runs).
void UseHarmlessPorts(TKOVRAF& window) {
  window.HttpTAB->httpporte->setValue(1);
  window.TrapTAB->trapporte->setValue(1);
}

}  // namespace

// File > Exit never asks the close question (a question would hold the child here).
TEST(Exit, FileExitWhileTheServersListen) {
  const Outcome outcome = RunChild([](TKOVRAF& window) {
    UseHarmlessPorts(window);
    QTimer::singleShot(500, &window, [&window] { window.MenuItem4Click(); });
  });
  EXPECT_EQ(outcome.status, 0);
  EXPECT_LT(outcome.took, 5s);
}

TEST(Exit, DoesNotWaitForARequestAwaitingItsReply) {
  // A peer that accepts (the system completes the connection) and never answers: the Data
  // page's worker waits up to 5 s for the first bytes.
  net::TcpListener silent;
  ASSERT_TRUE(silent.Bind("127.0.0.1", "0") && silent.Listen());
  const std::string port = std::to_string(silent.LocalPort());
  const Outcome outcome = RunChild([port](TKOVRAF& window) {
    UseHarmlessPorts(window);
    window.XMLsTAB->deviceaddrportLE->setText(QString::fromStdString("127.0.0.1:" + port));
    window.XMLsTAB->Button1Click();
    QTimer::singleShot(300, &window, [&window] { window.MenuItem4Click(); });
  });
  EXPECT_EQ(outcome.status, 0);
  EXPECT_LT(outcome.took, 4s);
}

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
