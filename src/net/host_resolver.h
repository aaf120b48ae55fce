// Host names looked up on a thread of the resolver's own, so that a caller waiting on many
// sockets at once (the Watch's poller) is never held by a slow or silent name server. A dotted
// IPv4 address needs no look-up. An address found is kept for a minute and looked up again in
// the background while it is still used; a failed look-up is tried again after 5 s.
#pragma once

#include <netinet/in.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace net {

class HostResolver {
 public:
  // As net::Resolve for a host alone: 0 and the address, or an error number and its text.
  using LookupFunction = std::function<int(const std::string& host, in_addr& address,
                                           std::string& error_text)>;

  enum class State { Pending, Ready, Failed };
  struct Answer {
    State state = State::Pending;
    in_addr address{};
    std::string error;  // when Failed
  };

  HostResolver();
  explicit HostResolver(LookupFunction lookup);
  // Returns at once; a look-up still under way ends on its own thread.
  ~HostResolver();
  HostResolver(const HostResolver&) = delete;
  HostResolver& operator=(const HostResolver&) = delete;

  // The host's address now, or Pending while it is looked up (from this call on).
  Answer Lookup(const std::string& host);
  // Readable once an answer came: wait on it beside the sockets, then TakeWake.
  int WakeDescriptor() const;
  void TakeWake();

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

}  // namespace net
