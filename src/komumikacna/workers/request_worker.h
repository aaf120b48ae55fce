// One exchange the window asked for, run off the window's thread with the one worker pattern:
// the exchange posts what it finds, and the worker posts its idle code last, from its
// destructor, so the page learns that the request has ended after everything it reported.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <stop_token>

#include "komumikacna/workers/ui_channel.h"
#include "komumikacna/workers/worker.h"

namespace komumikacna {

class TRequestTH {
 public:
  // `exchange` must own everything it uses: the window may be gone when it runs or ends.
  TRequestTH(std::function<void(std::stop_token)> exchange, NotifyCode idle);
  ~TRequestTH();
  TRequestTH(const TRequestTH&) = delete;
  TRequestTH& operator=(const TRequestTH&) = delete;

  // The exchange gets the worker's stop token: a long one (a walk) ends when asked; a short
  // one is bounded by its own time limits and may ignore it.
  void Execute(std::stop_token stop);

 private:
  std::function<void(std::stop_token)> exchange_;
  NotifyCode idle_;
};

// Starts a request worker now.
void StartRequest(std::function<void()> exchange, NotifyCode idle);
// Starts a request worker now that can be asked to stop.
WorkerHandle StartStoppableRequest(std::function<void(std::stop_token)> exchange, NotifyCode idle);

// Request workers of one kind, at most `limit` running at a time; the rest wait in the order
// they were submitted. Used on one thread only (the window's): the page calls Ended when a
// request's idle code arrives.
class BoundedRequests {
 public:
  BoundedRequests(std::size_t limit, NotifyCode idle);

  void Submit(std::function<void()> exchange);
  // One running request has ended: the next waiting one starts.
  void Ended();
  // Forgets the requests not yet started; running ones end on their own.
  void DropWaiting() { waiting_.clear(); }
  std::size_t Running() const { return running_; }
  std::size_t Waiting() const { return waiting_.size(); }

 private:
  void StartWaiting();

  std::size_t limit_;
  NotifyCode idle_;
  std::size_t running_ = 0;
  std::deque<std::function<void()>> waiting_;
};

}  // namespace komumikacna
