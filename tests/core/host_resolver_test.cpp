// Host names are looked up beside the caller, never holding it: an address needs no look-up,
// a slow name answers Pending until its look-up ends, a failure says why and is tried again.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "net/host_resolver.h"
#include "net/socket.h"

namespace {

using net::HostResolver;
using State = HostResolver::State;
using namespace std::chrono_literals;

// A name server that answers only when the test lets it.
struct HeldLookups {
  std::mutex lock;
  std::condition_variable released_signal;
  bool released = false;
  std::atomic<int> calls{0};

  int Lookup(const std::string& host, in_addr& address, std::string& error_text) {
    ++calls;
    std::unique_lock guard(lock);
    released_signal.wait_for(guard, 10s, [&] { return released; });
    if (host == "controller-7") return inet_pton(AF_INET, "10.1.2.7", &address) == 1 ? 0 : 1;
    error_text = net::ErrorDescription(net::kErrHostNotFound);
    return net::kErrHostNotFound;
  }
  void Release() {
    {
      std::lock_guard guard(lock);
      released = true;
    }
    released_signal.notify_all();
  }
};

std::string Text(const in_addr& address) {
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &address, text, sizeof text);
  return text;
}

bool WaitForWake(HostResolver& resolver) {
  pollfd entry{resolver.WakeDescriptor(), POLLIN, 0};
  return ::poll(&entry, 1, 5000) == 1;
}

TEST(HostResolver, AddressesAtOnceNamesWithoutWaitingFailuresSaid) {
  HeldLookups server;
  HostResolver resolver(
      [&](const std::string& host, in_addr& address, std::string& error_text) {
        return server.Lookup(host, address, error_text);
      });
  const auto literal = resolver.Lookup("192.168.7.20");
  EXPECT_EQ(literal.state, State::Ready);
  EXPECT_EQ(Text(literal.address), "192.168.7.20");

  // Asked twice while the name server is silent: Pending both times, one look-up.
  EXPECT_EQ(resolver.Lookup("controller-7").state, State::Pending);
  EXPECT_EQ(resolver.Lookup("controller-7").state, State::Pending);
  EXPECT_EQ(resolver.Lookup("192.168.7.21").state, State::Ready);  // not held meanwhile
  EXPECT_EQ(resolver.Lookup("missing").state, State::Pending);
  server.Release();
  ASSERT_TRUE(WaitForWake(resolver));
  resolver.TakeWake();
  HostResolver::Answer found;
  HostResolver::Answer missing;
  for (int i = 0; i < 500; ++i) {  // both answers, within 5 s
    found = resolver.Lookup("controller-7");
    missing = resolver.Lookup("missing");
    if (found.state != State::Pending && missing.state != State::Pending) break;
    WaitForWake(resolver);
    resolver.TakeWake();
  }
  EXPECT_EQ(found.state, State::Ready);
  EXPECT_EQ(Text(found.address), "10.1.2.7");
  EXPECT_EQ(missing.state, State::Failed);
  EXPECT_FALSE(missing.error.empty());
  EXPECT_EQ(server.calls.load(), 2);  // kept, not looked up again at once
}

TEST(HostResolver, EndsWhileALookUpIsHeld) {
  auto server = std::make_shared<HeldLookups>();
  std::chrono::steady_clock::time_point ending;
  {
    HostResolver resolver([server](const std::string& host, in_addr& address,
                                   std::string& error_text) {
      return server->Lookup(host, address, error_text);
    });
    EXPECT_EQ(resolver.Lookup("controller-7").state, State::Pending);
    for (int i = 0; i < 500 && server->calls == 0; ++i) std::this_thread::sleep_for(10ms);
    ending = std::chrono::steady_clock::now();
  }  // must not wait for the held look-up (held up to 10 s)
  EXPECT_LT(std::chrono::steady_clock::now() - ending, 1s);
  server->Release();
  EXPECT_EQ(server->calls.load(), 1);
}

}  // namespace
