// A program as a child process for tests: started with a fixed argv, its output read line by
// line, stopped by SIGTERM (and killed only if it does not end in time).
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

class ChildProcess {
 public:
  ChildProcess(const char* path, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), path);
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
    if (posix_spawn(&pid_, path, &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    out_ = out[0];
  }

  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  ~ChildProcess() {
    Stop(std::chrono::seconds(5));
    if (out_ >= 0) close(out_);
  }

  // Reads output until a line contains `text`; false when the output ended or the limit came.
  bool WaitForLine(const std::string& text,
                   std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      if (output_.find(text, seen_) != std::string::npos) {
        seen_ = output_.find(text, seen_) + text.size();
        return true;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (out_ < 0 || left.count() <= 0) return false;
      pollfd readable{out_, POLLIN, 0};
      if (poll(&readable, 1, static_cast<int>(left.count())) <= 0) return false;
      char buffer[4096];
      const ssize_t got = read(out_, buffer, sizeof buffer);
      if (got <= 0) return false;
      output_.append(buffer, static_cast<std::size_t>(got));
    }
  }

  // Sends SIGTERM and waits up to `limit` for the exit; the exit code, or -1 when it had to
  // be killed (or never ran).
  int Stop(std::chrono::milliseconds limit) {
    if (pid_ <= 0) return exit_code_;
    kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return exit_code_ = -1;
      }
      usleep(10'000);
    }
    pid_ = -1;
    exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    WaitForLine("\x01", std::chrono::milliseconds(200));  // collects the last output
    return exit_code_;
  }

  // Hands `each` every whole line that has arrived and forgets them, so that a long run's
  // output does not pile up; never waits.
  template <class Each>
  void TakeLines(Each&& each) {
    char buffer[65536];
    for (;;) {
      pollfd readable{out_, POLLIN, 0};
      if (out_ < 0 || poll(&readable, 1, 0) <= 0) break;
      const ssize_t got = read(out_, buffer, sizeof buffer);
      if (got <= 0) break;
      output_.append(buffer, static_cast<std::size_t>(got));
    }
    std::size_t from = 0;
    for (std::size_t end = output_.find('\n'); end != std::string::npos;
         end = output_.find('\n', from)) {
      each(std::string_view(output_).substr(from, end - from));
      from = end + 1;
    }
    output_.erase(0, from);
    seen_ = 0;
  }

  // Sends `signal` while it runs.
  void Signal(int signal) {
    if (pid_ > 0) kill(pid_, signal);
  }

  const std::string& Output() const { return output_; }
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int exit_code_ = -1;
  std::string output_;
  std::size_t seen_ = 0;
};

}  // namespace testing_support
