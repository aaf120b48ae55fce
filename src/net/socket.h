// The one socket layer: blocking IPv4 TCP and UDP sockets over POSIX, with waits in
// milliseconds and errors in the numbering the logs show.
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace net {

// Error numbers as the logs show them: a time-out and a connection closed by the peer in
// the Windows Sockets numbering, a failed name look-up likewise, everything else as errno
// (13 is a refused permission to bind).
inline constexpr int kErrTimeout = 10060;
inline constexpr int kErrClosedByPeer = 10054;
inline constexpr int kErrHostNotFound = 11001;
inline constexpr int kErrPermissionDenied = 13;

// A TCP connect gives up after this long, where the system alone would retry for about two
// minutes: a dead address must not hold its caller (often the window) that long.
inline constexpr int kConnectLimitMs = 21000;

// Largest amount one receive hands over; more waiting bytes are left for the next one.
inline constexpr std::size_t kMaxReceive = 65536;

// The system's text for an error number of this layer.
std::string ErrorDescription(int code);

// Resolves a dotted IPv4 address or a host name (which may wait on a name server) and a
// decimal port; returns 0 or an error number of this layer, its text in `error_text`.
int Resolve(std::string_view host, std::string_view port, sockaddr_in& out,
            std::string& error_text);

class Socket {
 public:
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  Socket(Socket&& other) noexcept;
  Socket& operator=(Socket&& other) noexcept;
  virtual ~Socket();

  bool IsOpen() const { return fd_ >= 0; }
  // For a wait on many sockets at once (poll); -1 when closed.
  int Descriptor() const { return fd_; }
  // Calls that would wait fail with kErrTimeout at once instead.
  bool SetNonBlocking();
  // 0 after a successful operation.
  int LastError() const { return last_error_; }
  const std::string& LastErrorText() const { return last_error_text_; }

  // Binds to a dotted IPv4 address ("0.0.0.0" or empty for any) and a decimal port.
  bool Bind(std::string_view address, std::string_view port);
  int LocalPort() const;
  void Close();

 protected:
  explicit Socket(int type) : type_(type) {}
  bool EnsureOpen();
  bool Fail(int code);
  bool FailWithText(int code, std::string text);
  bool Succeed();
  // Waits until the socket is readable; a time-out sets kErrTimeout.
  bool WaitReadable(int wait_ms);

  int fd_ = -1;
  int type_;
  int last_error_ = 0;
  std::string last_error_text_;
};

class TcpClient : public Socket {
 public:
  TcpClient() : Socket(SOCK_STREAM) {}
  // Resolves host and connects; gives up with kErrTimeout after kConnectLimitMs.
  bool Connect(std::string_view host, std::string_view port);
  // Starts a connect on a non-blocking socket, for a caller that waits on many at once:
  // true when it is made or under way (writable once it is done; then ConnectOutcome).
  bool StartConnect(std::string_view host, std::string_view port);
  bool StartConnect(const sockaddr_in& remote);
  // The outcome of a started connect once the socket is writable: true when connected.
  bool ConnectOutcome();
  bool SendAll(std::string_view bytes);
  // Waits up to wait_ms for bytes and appends all that are available, at most max_bytes (and
  // at most kMaxReceive). Fails with kErrTimeout when nothing came and kErrClosedByPeer when
  // the peer closed.
  bool Receive(int wait_ms, std::string& append_to, std::size_t max_bytes = kMaxReceive);
  // As Receive, without waiting: kErrTimeout when nothing is waiting.
  bool ReceiveNow(std::string& append_to, std::size_t max_bytes = kMaxReceive);
  // Reads and drops what is waiting, without waiting, counting it into `drained`: for a
  // connection that has answered and reads what its peer still sends, so that closing does
  // not reset it under an unread reply. True while the peer may still send (nothing more is
  // waiting and fewer than `limit` bytes were dropped); false once it closed, the connection
  // failed or `limit` is reached: then it is time to close.
  bool DrainNow(std::size_t& drained, std::size_t limit);
  // Sends what the socket takes now without waiting and drops it from `rest`; false only on
  // a failure (a full send buffer is none).
  bool SendAvailable(std::string_view& rest);
  std::string PeerAddress() const;
  int PeerPort() const;
  // Ends the sending side only (the peer reads end of data); receiving goes on.
  bool ShutdownSending();
  // Orderly close: shut the sending side, drop pending input, close.
  void CloseGracefully();

 private:
  friend class TcpListener;
  explicit TcpClient(int accepted_fd);
  // The outcome of a non-blocking connect that returned connect_errno: 0 or an errno.
  int AwaitConnect(int connect_errno);
};

class TcpListener : public Socket {
 public:
  TcpListener() : Socket(SOCK_STREAM) {}
  // Linger on close, in whole seconds as the system counts it.
  bool SetLinger(bool on, int seconds);
  // Listens with the system's largest backlog.
  bool Listen();
  // True when a connection waits; a time-out sets kErrTimeout.
  bool WaitForConnection(int wait_ms);
  // The accepted connection closes in order: it does not take over the listener's linger.
  // On a non-blocking listener, kErrTimeout when no connection waits.
  TcpClient Accept(bool non_blocking_connection = false);
};

class UdpSocket : public Socket {
 public:
  UdpSocket();
  bool EnableBroadcast();
  bool SetReceiveBufferSize(int bytes);
  // Resolves the destination for SendTo.
  bool SetDestination(std::string_view host, std::string_view port);
  bool SendTo(std::string_view datagram);
  bool SendTo(std::string_view datagram, const sockaddr_in& destination);
  // Connects, so that Send goes to the peer and only the peer's datagrams arrive.
  bool Connect(std::string_view host, std::string_view port);
  bool Send(std::string_view datagram);
  // Waits up to wait_ms for one datagram and replaces `datagram` with it.
  bool ReceiveDatagram(int wait_ms, std::string& datagram);
  // Sender of the last datagram received.
  std::string SenderAddress() const;
  int SenderPort() const { return ntohs(sender_.sin_port); }

 private:
  sockaddr_in destination_{};
  sockaddr_in sender_{};
  std::unique_ptr<char[]> buffer_;  // one receive buffer for the socket's life
};

}  // namespace net
