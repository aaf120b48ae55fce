// The controllers' Modbus TCP servers, built on libmodbus: it reads each request, checks
// the addresses against the map and builds the reply or the exception.
#include <modbus/modbus.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <list>
#include <string>

#include "komumikacna/modbus/modbus.h"
#include "net/poll_set.h"
#include "net/socket.h"
#include "sim/event_log.h"
#include "sim/modbus_map.h"
#include "sim/service.h"

namespace sim {
namespace {

constexpr int kBacklog = 16;

// One controller's listener with its libmodbus state. The service's destructor releases all three
// members; null and -1 mark what Open never reached.
struct Unit {
  modbus_t* context = nullptr;
  modbus_mapping_t* mapping = nullptr;
  int listen_fd = -1;
};

// One accepted client. The controller member is an index that fits both units_ and
// world_.controllers.
struct Connection {
  std::size_t controller;
  int fd;
  std::string peer;
  std::string received;  // bytes of requests not yet answered
};

// The smallest request: MBAP header, unit and function.
constexpr std::size_t kShortestRequest = 8;

// Gives "?" when the peer can no longer be asked for, for instance because it has already
// disconnected.
std::string PeerText(int fd) {
  sockaddr_in peer{};
  socklen_t size = sizeof peer;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) != 0) return "?";
  return AddressText(ntohl(peer.sin_addr.s_addr)) + ":" + std::to_string(ntohs(peer.sin_port));
}

class ModbusService : public Service {
 public:
  explicit ModbusService(SimWorld& world) : world_(world) {}

  // Also cleans up after an Open that failed halfway, hence the checks for members that were never
  // set. modbus_free does not close sockets, so the listener is closed separately.
  ~ModbusService() override {
    for (const Connection& connection : connections_) ::close(connection.fd);
    for (Unit& unit : units_) {
      if (unit.listen_fd >= 0) ::close(unit.listen_fd);
      if (unit.mapping != nullptr) modbus_mapping_free(unit.mapping);
      if (unit.context != nullptr) modbus_free(unit.context);
    }
  }

  // Adds units in the order of world_.controllers, because Answer uses one index for both. On
  // failure the units opened so far stay until the destructor releases them.
  std::string Open() override {
    const std::string& port = world_.options.modbus_port;
    for (const Controller& controller : world_.controllers) {
      Unit& unit = units_.emplace_back();
      unit.context = modbus_new_tcp(controller.address.c_str(), std::stoi(port));
      // Index 0 of both register tables is address 1000, so FillLiveRegisters can write from the
      // start of each table.
      unit.mapping =
          modbus_mapping_new_start_address(0, kBitCount, 0, kBitCount, kFirstRegister,
                                           kRegisterCount, kFirstRegister, kRegisterCount);
      if (unit.context == nullptr || unit.mapping == nullptr) return "Modbus: out of memory";
      unit.listen_fd = modbus_tcp_listen(unit.context, kBacklog);
      if (unit.listen_fd < 0) {
        // Saved at once, since later library calls may change errno.
        const int error = errno;
        return BindFailure("Modbus", controller.address, port, error, std::strerror(error));
      }
    }
    return {};
  }

  // Each turn rebuilds the poll set with listeners first and connections after them. With 3 units,
  // position 4 is the second connection.
  void Run(std::stop_token stop) override {
    net::PollSet polls;
    while (!stop.stop_requested()) {
      polls.Clear();
      for (const Unit& unit : units_) polls.Add(unit.listen_fd);
      for (const Connection& connection : connections_) polls.Add(connection.fd);
      std::vector<bool> ready(units_.size() + connections_.size(), false);
      for (const std::size_t index : polls.Wait(kPollWaitMs)) ready[index] = true;

      // Connections are served before new ones are accepted: an accepted connection has no entry
      // in ready. The index advances even when Serve erases a connection, so it stays in step with
      // the positions polled.
      std::size_t index = units_.size();
      for (auto it = connections_.begin(); it != connections_.end(); ++index) {
        it = ready[index] ? Serve(it) : std::next(it);
      }
      for (std::size_t i = 0; i < units_.size(); ++i) {
        if (!ready[i]) continue;
        // A failed accept is skipped and the other listeners are still tried.
        const int fd = ::accept4(units_[i].listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) connections_.push_back({i, fd, PeerText(fd), {}});
      }
    }
  }

 private:
  // Reads what the client sent and answers each whole request; closes the connection when the
  // client has gone or sent garbage. The requests are framed here, not by modbus_receive:
  // that waits with select(), which cannot take descriptors past FD_SETSIZE (a fleet has
  // more).
  std::list<Connection>::iterator Serve(std::list<Connection>::iterator it) {
    char buffer[MODBUS_TCP_MAX_ADU_LENGTH];
    // Takes at most one full-size ADU per turn; whatever remains in the socket makes the next poll
    // report it again.
    const ssize_t got = ::recv(it->fd, buffer, sizeof buffer, MSG_DONTWAIT);
    // Zero means that the client closed its side. EAGAIN and EINTR only mean that nothing was read
    // this time, so the connection stays.
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
      ::close(it->fd);
      return connections_.erase(it);
    }
    if (got > 0) it->received.append(buffer, static_cast<std::size_t>(got));
    // One read may hold several requests or part of one. With 20 bytes received and a frame length
    // of 12, the first 12 are answered and erased, and 8 stay for the next pass. The length is
    // checked before the frame is complete, so an impossible one closes the connection at once
    // instead of waiting for its bytes.
    while (const std::size_t whole = komumikacna::ModbusFrameLength(it->received)) {
      if (whole > MODBUS_TCP_MAX_ADU_LENGTH || whole < kShortestRequest) {
        ::close(it->fd);
        return connections_.erase(it);
      }
      if (it->received.size() < whole) break;
      Answer(*it, reinterpret_cast<const std::uint8_t*>(it->received.data()),
             static_cast<int>(whole));
      it->received.erase(0, whole);
    }
    return std::next(it);
  }

  // Loads the controller's current state into the mapping, lets libmodbus answer from it, then
  // copies coil writes back to the controller. The query must be a whole request of at least 8
  // bytes, since the function code is read right after the header.
  void Answer(const Connection& connection, const std::uint8_t* query, int length) {
    Unit& unit = units_[connection.controller];
    Controller& controller = world_.controllers[connection.controller];
    modbus_set_socket(unit.context, connection.fd);

    const LiveValues values = ReadLiveValues(controller, world_.SinceStart());
    FillLiveRegisters(values, controller.outputs, unit.mapping->tab_registers);
    // Both tables get the same values. A client's write to holding registers 1000 to 1007
    // therefore lasts only until the next request to that controller.
    FillLiveRegisters(values, controller.outputs, unit.mapping->tab_input_registers);
    const std::uint8_t inputs = DiscreteInputs(values);
    for (int bit = 0; bit < kBitCount; ++bit) {
      unit.mapping->tab_bits[bit] = (controller.outputs >> bit) & 1;
      unit.mapping->tab_input_bits[bit] = (inputs >> bit) & 1;
    }
    // Carries out writes on the mapping as well as sending the reply, so the coils must be read
    // back after this call.
    modbus_reply(unit.context, query, length, unit.mapping);
    const int header = modbus_get_header_length(unit.context);
    const int function = query[header];
    // Only a coil write changes the outputs, so an SNMP Set in between is not undone.
    if (function == MODBUS_FC_WRITE_SINGLE_COIL || function == MODBUS_FC_WRITE_MULTIPLE_COILS) {
      std::uint8_t outputs = 0;
      for (int bit = 0; bit < kBitCount; ++bit) {
        if (unit.mapping->tab_bits[bit] != 0) outputs |= static_cast<std::uint8_t>(1u << bit);
      }
      controller.outputs = outputs;
    }
    std::string event = "Modbus function " + std::to_string(function);
    // The address is the two bytes after the function code, high byte first: 0x03 0xE8 is 1000. An
    // 8-byte request ends at the function code and has none.
    if (length > header + 2) {
      event += " address " + std::to_string((query[header + 1] << 8) | query[header + 2]);
    }
    EventLine(controller.address, event + " from " + connection.peer);
  }

  SimWorld& world_;
  std::deque<Unit> units_;
  // A list, so that erasing one connection leaves the iterators to the others valid.
  std::list<Connection> connections_;
};

}  // namespace

std::unique_ptr<Service> MakeModbusService(SimWorld& world) {
  return std::make_unique<ModbusService>(world);
}

}  // namespace sim
