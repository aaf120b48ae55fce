// The polls under way, found by their socket's descriptor: a dense list that the event loop
// walks each turn, and a table from descriptor to place in it, so that neither a lookup nor a
// poll's start or end costs a node of its own.
#pragma once

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "komumikacna/watch/poll_exchange.h"

namespace komumikacna::watch {

class ExchangeTable {
 public:
  void Add(std::unique_ptr<PollExchange> exchange);
  // Null when no exchange waits on this descriptor.
  PollExchange* Find(int descriptor) const;
  // Takes the exchange found at `descriptor` out.
  void Remove(int descriptor);
  // The exchange found at `descriptor` now waits on another one (it connected anew).
  void Moved(int descriptor);

  template <class Visit>
  void ForEach(Visit visit) const {
    for (const auto& [descriptor, exchange] : entries_) visit(descriptor, *exchange);
  }
  // Takes out each exchange for which `ended` says true.
  template <class Ended>
  void RemoveIf(Ended ended) {
    for (std::size_t i = entries_.size(); i-- > 0;) {
      if (ended(*entries_[i].second)) RemoveAt(i);
    }
  }

 private:
  void RemoveAt(std::size_t place);
  void Place(int descriptor, std::size_t place);

  std::vector<std::pair<int, std::unique_ptr<PollExchange>>> entries_;  // descriptor, exchange
  std::vector<std::size_t> place_of_;  // by descriptor; kNone where no exchange waits
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
};

}  // namespace komumikacna::watch
