#include "net/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <utility>

namespace net {
namespace {

// EPIPE joins ECONNRESET because a send after the peer has gone may report either. Other numbers
// pass through unchanged, including those already mapped: 10060 matches no case and stays 10060.
int MapErrno(int error) {
  switch (error) {
    case ETIMEDOUT:
      return kErrTimeout;
    case ECONNRESET:
    case EPIPE:
      return kErrClosedByPeer;
    default:
      return error;
  }
}

std::string AddressText(const in_addr& address) {
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &address, text, sizeof text);
  return text;
}

// Decimal port 0..65535; anything else is not a port.
bool ParsePort(std::string_view text, std::uint16_t& port) {
  unsigned value = 0;
  const auto* end = text.data() + text.size();
  // from_chars accepts no sign or leading space here, and the whole text must be used up: "80"
  // gives 80, "80x" stops before the end, and "65536" parses but is over the limit.
  const auto result = std::from_chars(text.data(), end, value);
  if (text.empty() || result.ec != std::errc() || result.ptr != end || value > 65535) return false;
  port = static_cast<std::uint16_t>(value);
  return true;
}


const sockaddr* AsSockaddr(const sockaddr_in& address) {
  return reinterpret_cast<const sockaddr*>(&address);
}

}  // namespace

// An empty host names nothing: the system would take it for this machine, so it is a host
// not found.
int Resolve(std::string_view host, std::string_view port, sockaddr_in& out,
            std::string& error_text) {
  std::uint16_t port_number = 0;
  if (!ParsePort(port, port_number)) {
    error_text = ErrorDescription(EINVAL);
    return EINVAL;
  }
  // A bad port returns before this and leaves the output untouched. From here on it is
  // overwritten, so a host that is not found leaves the port with a zero address.
  out = {};
  out.sin_family = AF_INET;
  out.sin_port = htons(port_number);
  const std::string host_text(host);
  if (host_text.empty()) {
    error_text = ErrorDescription(kErrHostNotFound);
    return kErrHostNotFound;
  }
  if (inet_pton(AF_INET, host_text.c_str(), &out.sin_addr) == 1) return 0;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  const int status = getaddrinfo(host_text.c_str(), nullptr, &hints, &found);
  if (status != 0 || found == nullptr) {
    // Only EAI_SYSTEM puts the cause in errno; the other resolver statuses have a numbering of
    // their own and are reported as host not found.
    const int error = status == EAI_SYSTEM ? MapErrno(errno) : kErrHostNotFound;
    error_text = ErrorDescription(error);
    return error;
  }
  sockaddr_in resolved{};
  // The first address of the list is the one used, copied out before freeaddrinfo releases the
  // list.
  std::memcpy(&resolved, found->ai_addr, sizeof resolved);
  out.sin_addr = resolved.sin_addr;
  freeaddrinfo(found);
  return 0;
}

std::string ErrorDescription(int code) {
  // strerror does not know the layer's own numbers, so two of them are turned back into the
  // matching errno and the third has a fixed text.
  switch (code) {
    case kErrTimeout:
      return std::strerror(ETIMEDOUT);
    case kErrClosedByPeer:
      return std::strerror(ECONNRESET);
    case kErrHostNotFound:
      return "Host not found";
    default:
      return std::strerror(code);
  }
}

Socket::Socket(Socket&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      type_(other.type_),
      last_error_(other.last_error_),
      last_error_text_(std::move(other.last_error_text_)) {}

Socket& Socket::operator=(Socket&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
    type_ = other.type_;
    last_error_ = other.last_error_;
    last_error_text_ = std::move(other.last_error_text_);
  }
  return *this;
}

Socket::~Socket() { Close(); }

void Socket::Close() {
  if (fd_ >= 0) ::close(fd_);
  // With -1 a second Close does nothing and EnsureOpen can create a new socket. Options and the
  // binding go with the old descriptor; the last error stays.
  fd_ = -1;
}

bool Socket::EnsureOpen() {
  if (fd_ >= 0) return true;
  fd_ = ::socket(AF_INET, type_ | SOCK_CLOEXEC, 0);
  return fd_ >= 0 ? Succeed() : Fail(errno);
}

bool Socket::Fail(int code) {
  return FailWithText(MapErrno(code), ErrorDescription(MapErrno(code)));
}

bool Socket::FailWithText(int code, std::string text) {
  last_error_ = code;
  last_error_text_ = std::move(text);
  return false;
}

bool Socket::Succeed() {
  last_error_ = 0;
  last_error_text_.clear();
  return true;
}

bool Socket::SetNonBlocking() {
  if (!EnsureOpen()) return false;
  const int flags = fcntl(fd_, F_GETFL);
  if (flags < 0 || fcntl(fd_, F_SETFL, flags | O_NONBLOCK) != 0) return Fail(errno);
  return Succeed();
}

bool Socket::Bind(std::string_view address, std::string_view port) {
  if (!EnsureOpen()) return false;
  sockaddr_in local{};
  std::string text;
  // Resolve reports an empty host as not found, so "any address" has to be spelled out for it.
  if (const int error = Resolve(address.empty() ? "0.0.0.0" : address, port, local, text)) {
    return FailWithText(error, text);
  }
  if (type_ == SOCK_STREAM) {
    const int on = 1;  // a restarted server may reuse a port still in TIME_WAIT
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  }
  if (::bind(fd_, AsSockaddr(local), sizeof local) != 0) return Fail(errno);
  return Succeed();
}

int Socket::LocalPort() const {
  sockaddr_in local{};
  socklen_t size = sizeof local;
  if (fd_ < 0 || getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &size) != 0) return 0;
  return ntohs(local.sin_port);
}

bool Socket::WaitReadable(int wait_ms) {
  if (fd_ < 0) return Fail(EBADF);
  pollfd entry{fd_, POLLIN, 0};
  for (;;) {
    // A negative time would make poll wait without limit, so it counts as 0. A positive result
    // also covers an error or hang-up on the socket, which the receive that follows then reports.
    const int ready = ::poll(&entry, 1, wait_ms < 0 ? 0 : wait_ms);
    if (ready > 0) return Succeed();
    if (ready == 0) return Fail(ETIMEDOUT);
    if (errno != EINTR) return Fail(errno);
  }
}

// ---- TCP client ----------------------------------------------------------------

TcpClient::TcpClient(int accepted_fd) : Socket(SOCK_STREAM) { fd_ = accepted_fd; }

bool TcpClient::Connect(std::string_view host, std::string_view port) {
  sockaddr_in remote{};
  std::string text;
  if (const int error = Resolve(host, port, remote, text)) return FailWithText(error, text);
  if (!EnsureOpen()) return false;
  // Without a limit of its own the attempt would last as long as the system retries.
  const int flags = fcntl(fd_, F_GETFL);
  fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
  const int error =
      ::connect(fd_, AsSockaddr(remote), sizeof remote) == 0 ? 0 : AwaitConnect(errno);
  // The flags read before the attempt are put back whatever its outcome, so a socket that was
  // blocking makes SendAll wait again instead of failing on a full buffer.
  fcntl(fd_, F_SETFL, flags);
  return error == 0 ? Succeed() : Fail(error);
}

bool TcpClient::StartConnect(std::string_view host, std::string_view port) {
  sockaddr_in remote{};
  std::string text;
  if (const int error = Resolve(host, port, remote, text)) return FailWithText(error, text);
  return StartConnect(remote);
}

bool TcpClient::StartConnect(const sockaddr_in& remote) {
  if (!SetNonBlocking()) return false;
  if (::connect(fd_, AsSockaddr(remote), sizeof remote) == 0 || errno == EINPROGRESS) {
    return Succeed();
  }
  return Fail(errno);
}

bool TcpClient::ConnectOutcome() {
  int error = 0;
  socklen_t size = sizeof error;
  // Writable does not yet mean connected: a refused attempt makes the socket writable too, and
  // SO_ERROR tells the two apart. Reading it also clears it, so the outcome can be asked for only
  // once.
  if (fd_ < 0 || getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return Fail(EBADF);
  return error == 0 ? Succeed() : Fail(error);
}

int TcpClient::AwaitConnect(int connect_errno) {
  if (connect_errno != EINPROGRESS && connect_errno != EINTR) return connect_errno;
  using Clock = std::chrono::steady_clock;
  // A fixed deadline keeps the whole wait to 21000 ms however often poll is interrupted: after a
  // signal at 5000 ms the next poll gets 16000. Rounding up turns a remainder of 0.4 ms into 1 ms,
  // where rounding down would give 0 and end the wait early.
  const auto deadline = Clock::now() + std::chrono::milliseconds(kConnectLimitMs);
  pollfd entry{fd_, POLLOUT, 0};
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return ETIMEDOUT;
    const int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
    if (ready > 0) break;
    if (ready < 0 && errno != EINTR) return errno;
  }
  int error = 0;
  socklen_t size = sizeof error;
  getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &size);
  return error;
}

bool TcpClient::SendAll(std::string_view bytes) {
  if (fd_ < 0) return Fail(ENOTCONN);
  while (!bytes.empty()) {
    // MSG_NOSIGNAL makes a send on a broken connection fail with EPIPE instead of raising SIGPIPE,
    // which by default ends the process.
    const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return Fail(errno);
    }
    // send may take only a part: if 4096 of 10000 bytes go out, the next round offers the
    // remaining 5904. After a failure the caller is not told how much was sent.
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return Succeed();
}

bool TcpClient::SendAvailable(std::string_view& rest) {
  if (fd_ < 0) return Fail(ENOTCONN);
  while (!rest.empty()) {
    const ssize_t sent = ::send(fd_, rest.data(), rest.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0) {
      if (errno == EINTR) continue;
      // A full send buffer ends the loop with the unsent bytes still in rest, for the caller to
      // offer again once the socket is writable.
      if (errno == EAGAIN || errno == EWOULDBLOCK) break;
      return Fail(errno);
    }
    rest.remove_prefix(static_cast<std::size_t>(sent));
  }
  return Succeed();
}

bool TcpClient::Receive(int wait_ms, std::string& append_to, std::size_t max_bytes) {
  if (std::min(max_bytes, kMaxReceive) == 0) return Fail(ETIMEDOUT);  // no room left
  if (!WaitReadable(wait_ms)) return false;
  return ReceiveNow(append_to, max_bytes);
}

bool TcpClient::ReceiveNow(std::string& append_to, std::size_t max_bytes) {
  const std::size_t wanted = std::min(max_bytes, kMaxReceive);
  if (wanted == 0) return Fail(ETIMEDOUT);  // no room left: nothing more is taken
  if (fd_ < 0) return Fail(EBADF);
  const std::size_t old_size = append_to.size();
  // recv writes straight into the string, which is grown by the full allowance and then cut to
  // what came: with 100 bytes held and 20 received it goes to 65636 and back to 120. On a failure
  // it returns to its old length.
  append_to.resize(old_size + wanted);
  ssize_t got;
  do {
    got = ::recv(fd_, append_to.data() + old_size, wanted, MSG_DONTWAIT);
  } while (got < 0 && errno == EINTR);
  append_to.resize(old_size + (got > 0 ? static_cast<std::size_t>(got) : 0));
  // Since wanted is not 0, a result of 0 means that the peer has ended its sending side.
  if (got == 0) return Fail(ECONNRESET);
  if (got < 0) return Fail(errno == EAGAIN ? ETIMEDOUT : errno);
  return Succeed();
}

bool TcpClient::DrainNow(std::size_t& drained, std::size_t limit) {
  std::string dropped;
  while (drained < limit) {
    dropped.clear();
    if (!ReceiveNow(dropped)) return last_error_ == kErrTimeout;  // else the peer's end: done
    drained += dropped.size();
  }
  return false;
}

std::string TcpClient::PeerAddress() const {
  sockaddr_in peer{};
  socklen_t size = sizeof peer;
  if (fd_ < 0 || getpeername(fd_, reinterpret_cast<sockaddr*>(&peer), &size) != 0) return {};
  return AddressText(peer.sin_addr);
}

int TcpClient::PeerPort() const {
  sockaddr_in peer{};
  socklen_t size = sizeof peer;
  if (fd_ < 0 || getpeername(fd_, reinterpret_cast<sockaddr*>(&peer), &size) != 0) return 0;
  return ntohs(peer.sin_port);
}

bool TcpClient::ShutdownSending() {
  if (fd_ < 0) return Fail(ENOTCONN);
  return ::shutdown(fd_, SHUT_WR) == 0 ? Succeed() : Fail(errno);
}

void TcpClient::CloseGracefully() {
  if (fd_ < 0) return;
  ShutdownSending();
  // Drop what the peer still sends, briefly, so the close does not reset the connection.
  char sink[4096];
  // The bounds keep this short even if the peer keeps sending: one wait of up to 50 ms, then only
  // input already there, at most 64 reads of 4096 bytes or 262144 in all.
  for (int round = 0; round < 64; ++round) {
    pollfd entry{fd_, POLLIN, 0};
    if (::poll(&entry, 1, round == 0 ? 50 : 0) <= 0) break;
    if (::recv(fd_, sink, sizeof sink, MSG_DONTWAIT) <= 0) break;
  }
  Close();
}

// ---- TCP listener --------------------------------------------------------------

bool TcpListener::SetLinger(bool on, int seconds) {
  if (!EnsureOpen()) return false;
  const linger option{on ? 1 : 0, seconds};
  if (setsockopt(fd_, SOL_SOCKET, SO_LINGER, &option, sizeof option) != 0) return Fail(errno);
  return Succeed();
}

bool TcpListener::Listen() {
  if (!EnsureOpen()) return false;
  if (::listen(fd_, SOMAXCONN) != 0) return Fail(errno);
  return Succeed();
}

bool TcpListener::WaitForConnection(int wait_ms) { return WaitReadable(wait_ms); }

TcpClient TcpListener::Accept(bool non_blocking_connection) {
  const int flags = SOCK_CLOEXEC | (non_blocking_connection ? SOCK_NONBLOCK : 0);
  int fd;
  do {
    fd = ::accept4(fd_, nullptr, nullptr, flags);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    const int error = errno == EAGAIN ? ETIMEDOUT : errno;
    // The error is recorded on the listener and on the closed client returned, so the caller can
    // look at either.
    Fail(error);
    TcpClient failed;
    failed.Fail(error);
    return failed;
  }
  Succeed();
  // On Linux an accepted socket inherits the listener's linger option. Switching it off restores
  // the default, where close returns at once and the system still delivers what is queued.
  const linger in_order{0, 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &in_order, sizeof in_order);
  return TcpClient(fd);
}

// ---- UDP -----------------------------------------------------------------------

UdpSocket::UdpSocket() : Socket(SOCK_DGRAM) { EnsureOpen(); }

bool UdpSocket::EnableBroadcast() {
  if (!EnsureOpen()) return false;
  const int on = 1;
  if (setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) return Fail(errno);
  return Succeed();
}

bool UdpSocket::SetReceiveBufferSize(int bytes) {
  if (!EnsureOpen()) return false;
  // Past the system's ceiling only a privileged process may go; others get the ceiling.
  if (setsockopt(fd_, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) == 0) return Succeed();
  if (setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes) != 0) return Fail(errno);
  return Succeed();
}

bool UdpSocket::SetDestination(std::string_view host, std::string_view port) {
  std::string text;
  if (const int error = Resolve(host, port, destination_, text)) return FailWithText(error, text);
  return Succeed();
}

bool UdpSocket::SendTo(std::string_view datagram) { return SendTo(datagram, destination_); }

bool UdpSocket::SendTo(std::string_view datagram, const sockaddr_in& destination) {
  if (!EnsureOpen()) return false;
  const ssize_t sent = ::sendto(fd_, datagram.data(), datagram.size(), MSG_NOSIGNAL,
                                AsSockaddr(destination), sizeof destination);
  return sent < 0 ? Fail(errno) : Succeed();
}

bool UdpSocket::Connect(std::string_view host, std::string_view port) {
  if (!EnsureOpen()) return false;
  sockaddr_in remote{};
  std::string text;
  if (const int error = Resolve(host, port, remote, text)) return FailWithText(error, text);
  if (::connect(fd_, AsSockaddr(remote), sizeof remote) != 0) return Fail(errno);
  return Succeed();
}

bool UdpSocket::Send(std::string_view datagram) {
  if (!EnsureOpen()) return false;
  const ssize_t sent = ::send(fd_, datagram.data(), datagram.size(), MSG_NOSIGNAL);
  return sent < 0 ? Fail(errno) : Succeed();
}

bool UdpSocket::ReceiveDatagram(int wait_ms, std::string& datagram) {
  datagram.clear();
  if (fd_ < 0) return Fail(EBADF);
  // The buffer is larger than the 65507 bytes an IPv4 datagram can carry, so none is cut short. It
  // is allocated at the first receive, so a socket that only sends does without it.
  if (!buffer_) buffer_ = std::make_unique<char[]>(kMaxReceive);
  const auto receive = [this] {
    socklen_t size = sizeof sender_;
    ssize_t got;
    do {
      got = ::recvfrom(fd_, buffer_.get(), kMaxReceive, MSG_DONTWAIT,
                       reinterpret_cast<sockaddr*>(&sender_), &size);
    } while (got < 0 && errno == EINTR);
    return got;
  };
  // A datagram already waiting is taken at once; only an empty queue is waited on.
  ssize_t got = receive();
  if (got < 0 && errno == EAGAIN) {
    if (!WaitReadable(wait_ms)) return false;
    got = receive();
  }
  // Even after poll reports the socket readable the queue may turn out empty, for instance when
  // the system drops a datagram with a bad checksum; that counts as a time-out.
  if (got < 0) return Fail(errno == EAGAIN ? ETIMEDOUT : errno);
  // Zero is a valid length here: an empty datagram succeeds with an empty string, unlike TCP,
  // where 0 means the end of the stream.
  datagram.assign(buffer_.get(), static_cast<std::size_t>(got));
  return Succeed();
}

std::string UdpSocket::SenderAddress() const { return AddressText(sender_.sin_addr); }

}  // namespace net
