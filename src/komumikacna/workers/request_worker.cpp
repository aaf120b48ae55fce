/*
 * Runs each exchange on its own worker and, through BoundedRequests, limits how many run at once.
 * Submit and Ended both finish in StartWaiting, which fills free places from the front of the
 * queue. A place is freed only by Ended, so each idle code must lead to one call.
 */
#include "komumikacna/workers/request_worker.h"

#include <utility>

namespace komumikacna {

TRequestTH::TRequestTH(std::function<void(std::stop_token)> exchange, NotifyCode idle)
    : exchange_(std::move(exchange)), idle_(idle) {}

TRequestTH::~TRequestTH() { PostUiCode(idle_); }

void TRequestTH::Execute(std::stop_token stop) { exchange_(std::move(stop)); }

void StartRequest(std::function<void()> exchange, NotifyCode idle) {
  StartStoppableRequest([exchange = std::move(exchange)](std::stop_token) { exchange(); }, idle);
}

WorkerHandle StartStoppableRequest(std::function<void(std::stop_token)> exchange, NotifyCode idle) {
  return StartWorker<TRequestTH>(std::move(exchange), idle);
}

BoundedRequests::BoundedRequests(std::size_t limit, NotifyCode idle) : limit_(limit), idle_(idle) {}

void BoundedRequests::Submit(std::function<void()> exchange) {
  waiting_.push_back(std::move(exchange));
  StartWaiting();
}

void BoundedRequests::Ended() {
  // A stray call at zero must not wrap the unsigned count, which would stop later requests from
  // starting.
  if (running_ > 0) --running_;
  StartWaiting();
}

void BoundedRequests::StartWaiting() {
  while (running_ < limit_ && !waiting_.empty()) {
    std::function<void()> exchange = std::move(waiting_.front());
    waiting_.pop_front();
    ++running_;
    StartRequest(std::move(exchange), idle_);
  }
}

}  // namespace komumikacna
