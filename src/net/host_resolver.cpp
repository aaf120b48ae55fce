/*
 * Answers host look-ups from a cache while one detached thread does the slow name resolution.
 * Lookup queues a host that is new or stale and returns what the cache holds; Serve takes it from
 * the queue, resolves it, stores the answer and writes to an eventfd. A caller polling that
 * descriptor then calls TakeWake and asks again. One mutex guards the queue, the entries and the
 * stop flag.
 */
#include "net/host_resolver.h"

#include <arpa/inet.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>

#include "net/socket.h"

namespace net {

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::seconds kKeepFound{60};
constexpr std::chrono::seconds kRetryFailed{5};

int SystemLookup(const std::string& host, in_addr& address, std::string& error_text) {
  sockaddr_in found{};
  const int error = Resolve(host, "0", found, error_text);
  address = found.sin_addr;
  return error;
}

}  // namespace

// Owned by the resolver and its thread together, so that either may end first.
struct HostResolver::Shared {
  struct Entry {
    Answer answer;
    Clock::time_point when;  // of the answer
    // True from queueing until the answer is stored, so repeated calls for one host add a single
    // look-up.
    bool queued = false;
  };

  explicit Shared(LookupFunction function)
      : lookup(std::move(function)), wake_fd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
  ~Shared() {
    if (wake_fd >= 0) close(wake_fd);
  }

  void Serve() {
    std::unique_lock guard(lock);
    for (;;) {
      changed.wait(guard, [&] { return stopping || !queue.empty(); });
      if (stopping) return;
      const std::string host = std::move(queue.front());
      queue.pop_front();
      // The look-up may block for long; with the lock held, Lookup and the destructor would block
      // with it.
      guard.unlock();
      Answer answer;
      const int error = lookup(host, answer.address, answer.error);
      answer.state = error == 0 ? State::Ready : State::Failed;
      guard.lock();
      Entry& entry = entries[host];
      // A failed refresh keeps the address found before: the device may still be there.
      if (answer.state == State::Ready || entry.answer.state != State::Ready) {
        entry.answer = std::move(answer);
      }
      // Set even when the older address is kept, which is then served for another 60 s before the
      // next attempt.
      entry.when = Clock::now();
      entry.queued = false;
      // The eventfd adds these up: three answers before a TakeWake leave a count of 3, and one
      // read resets it to 0.
      const std::uint64_t one = 1;
      [[maybe_unused]] const auto written = write(wake_fd, &one, sizeof one);
    }
  }

  const LookupFunction lookup;
  const int wake_fd;
  std::mutex lock;
  std::condition_variable changed;
  std::deque<std::string> queue;
  std::unordered_map<std::string, Entry> entries;
  bool stopping = false;
};

HostResolver::HostResolver() : HostResolver(SystemLookup) {}

HostResolver::HostResolver(LookupFunction lookup)
    : shared_(std::make_shared<Shared>(std::move(lookup))) {
  std::thread([shared = shared_] { shared->Serve(); }).detach();
}

HostResolver::~HostResolver() {
  {
    std::lock_guard guard(shared_->lock);
    shared_->stopping = true;
  }
  shared_->changed.notify_one();
}

int HostResolver::WakeDescriptor() const { return shared_->wake_fd; }

void HostResolver::TakeWake() {
  std::uint64_t count = 0;
  [[maybe_unused]] const auto got = read(shared_->wake_fd, &count, sizeof count);
}

HostResolver::Answer HostResolver::Lookup(const std::string& host) {
  Answer literal;
  if (inet_pton(AF_INET, host.c_str(), &literal.address) == 1) {
    literal.state = State::Ready;
    return literal;
  }
  std::lock_guard guard(shared_->lock);
  const auto [found, added] = shared_->entries.try_emplace(host);
  Shared::Entry& entry = found->second;
  const auto age = Clock::now() - entry.when;
  // A Ready entry aged 30 s is served as it is; a Failed one aged 6 s is queued again, and the old
  // answer is returned meanwhile.
  const bool stale = entry.answer.state == State::Ready ? age >= kKeepFound : age >= kRetryFailed;
  if (!entry.queued && (added || (entry.answer.state != State::Pending && stale))) {
    entry.queued = true;
    shared_->queue.push_back(host);
    shared_->changed.notify_one();
  }
  return entry.answer;
}

}  // namespace net
