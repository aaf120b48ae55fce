/*
 * Keeps exchanges in a dense list with a table from descriptor to place, which Add, Moved and
 * RemoveAt change together so that Find needs no search.
 */
#include "komumikacna/watch/exchange_table.h"

namespace komumikacna::watch {

void ExchangeTable::Add(std::unique_ptr<PollExchange> exchange) {
  const int descriptor = exchange->Descriptor();
  entries_.emplace_back(descriptor, std::move(exchange));
  Place(descriptor, entries_.size() - 1);
}

PollExchange* ExchangeTable::Find(int descriptor) const {
  if (descriptor < 0 || static_cast<std::size_t>(descriptor) >= place_of_.size()) return nullptr;
  const std::size_t place = place_of_[static_cast<std::size_t>(descriptor)];
  return place == kNone ? nullptr : entries_[place].second.get();
}

void ExchangeTable::Remove(int descriptor) {
  if (Find(descriptor) != nullptr) RemoveAt(place_of_[static_cast<std::size_t>(descriptor)]);
}

void ExchangeTable::Moved(int descriptor) {
  if (Find(descriptor) == nullptr) return;
  const std::size_t place = place_of_[static_cast<std::size_t>(descriptor)];
  // Cleared before Place: the new descriptor may be the same number, which is then set again.
  place_of_[static_cast<std::size_t>(descriptor)] = kNone;
  auto& entry = entries_[place];
  entry.first = entry.second->Descriptor();
  Place(entry.first, place);
}

// Goes by the stored descriptor, since an ended exchange may have closed its socket. The last
// entry fills the hole: of 5, 9, 7, removing 5 leaves 7, 9. RemoveIf walks from the back, so the
// entry moved in has been asked already.
void ExchangeTable::RemoveAt(std::size_t place) {
  Place(entries_[place].first, kNone);
  if (place + 1 != entries_.size()) {
    entries_[place] = std::move(entries_.back());
    Place(entries_[place].first, place);
  }
  entries_.pop_back();
}

void ExchangeTable::Place(int descriptor, std::size_t place) {
  if (descriptor < 0) return;
  const auto index = static_cast<std::size_t>(descriptor);
  if (index >= place_of_.size()) place_of_.resize(index + 1, kNone);
  place_of_[index] = place;
}

}  // namespace komumikacna::watch
