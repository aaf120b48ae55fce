/*
 * Collects worker posts under one mutex and lets a test thread block until a wanted post is there.
 * Deliver appends and then wakes the waiters, which rescan the list from its start, so a post that
 * came before the wait began counts too. Readers get copies taken under the same mutex.
 */
#include "test_support.h"

#include <algorithm>

namespace testing_support {

RecordingSink::RecordingSink() { komumikacna::SetMainWindowHandle(this); }

RecordingSink::~RecordingSink() { komumikacna::SetMainWindowHandle(nullptr); }

void RecordingSink::Deliver(komumikacna::NotifyCode code, std::string text,
                            komumikacna::Payload payload) {
  {
    std::lock_guard guard(lock_);
    posts_.push_back({code, std::move(text), payload});
  }
  // Notified after the scope above has released the mutex, so a woken waiter need not wait for
  // this thread.
  changed_.notify_all();
}

std::vector<Notification> RecordingSink::All() const {
  std::lock_guard guard(lock_);
  return posts_;
}

std::vector<std::string> RecordingSink::Texts(komumikacna::NotifyCode code) const {
  std::lock_guard guard(lock_);
  std::vector<std::string> texts;
  for (const auto& post : posts_) {
    if (post.code == code) texts.push_back(post.text);
  }
  return texts;
}

bool RecordingSink::WaitFor(const std::function<bool(const Notification&)>& match,
                            std::chrono::milliseconds limit) const {
  // The predicate runs with the mutex held, so `match` must not call back into this sink.
  std::unique_lock guard(lock_);
  return changed_.wait_for(guard, limit,
                           [&] { return std::any_of(posts_.begin(), posts_.end(), match); });
}

bool RecordingSink::WaitForCode(komumikacna::NotifyCode code, std::chrono::milliseconds limit) const {
  return WaitFor([code](const Notification& post) { return post.code == code; }, limit);
}

void RecordingSink::Clear() {
  std::lock_guard guard(lock_);
  posts_.clear();
}

}  // namespace testing_support
