// Moving the trap receiver or the push server to the port a watch list names, through its
// page's own Start and Stop: a receiver that runs on another port is stopped and, once it has
// ended, started again on the new one. The window never waits for it.
#pragma once

#include <functional>
#include <optional>

class QObject;
class QPushButton;
class QSpinBox;

struct ReceiverControls {
  QPushButton* start = nullptr;       // disabled while the receiver runs
  QSpinBox* port = nullptr;           // the port its next start takes
  std::function<int()> started_port;  // the port its last start took
  std::function<void()> stop_click;
  std::function<void()> start_click;  // does nothing while the receiver still runs
};

// The port the receiver runs on, or nothing when it does not run.
std::optional<int> RunningPort(const ReceiverControls& receiver);

// The receiver's port becomes `port`; one running on another port is restarted on it.
// `say_not_moved` is called when it did not end in time to be restarted (it then runs on as it
// was). False, changing nothing, for a port its page does not offer.
bool MoveReceiver(const ReceiverControls& receiver, int port, QObject* context,
                  std::function<void()> say_not_moved);
