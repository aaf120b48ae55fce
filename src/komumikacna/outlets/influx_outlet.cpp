/*
 * Keeps readings, traps and pushes in a spool and has one thread POST them to InfluxDB in batches.
 * The Add methods only build a line and append it; Deliver peeks a batch, posts it over a kept
 * connection and lets Handle decide from the answer. Lines leave the spool only by Acknowledge,
 * after a 2xx or once SetAside has dealt with a refused batch, so a held batch is simply peeked
 * again. The state and counters shown by Status are guarded by status_lock_, while backoff, batch
 * limit and log bookkeeping belong to the delivery thread.
 */
#include "komumikacna/outlets/influx_outlet.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

namespace komumikacna::outlets {
namespace {

constexpr std::size_t kMaxAnswerBody = 4096;
constexpr std::chrono::minutes kMaxRetryAfter{10};
constexpr std::chrono::minutes kRejectLogPause{1};

std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// One line of a server's answer for the log: controls made spaces, cut to a readable size.
std::string OneLine(std::string_view text) {
  std::string line(text.substr(0, 300));
  for (char& c : line)
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  return line;
}

void InitCurlOnce() {
  // curl_global_init may not be safe to run from several threads at once, so outlets share a
  // single call.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

// Drops the fragment, rebuilds the query without empty parts and without any precision, then adds
// its own: /write?db=a&precision=s&u=b becomes /write?db=a&u=b&precision=ms. The lines carry
// milliseconds, so another precision would shift every point in time.
std::string WithPrecisionMs(std::string_view url) {
  const std::size_t fragment = url.find('#');
  url = url.substr(0, fragment);
  const std::size_t question = url.find('?');
  std::string out(url.substr(0, question));
  std::string query;
  if (question != std::string_view::npos) {
    std::string_view rest = url.substr(question + 1);
    while (!rest.empty()) {
      const std::size_t amp = rest.find('&');
      const std::string_view part = rest.substr(0, amp);
      if (!part.empty() && !part.starts_with("precision=") && part != "precision") {
        if (!query.empty()) query += '&';
        query += part;
      }
      rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
    }
  }
  if (!query.empty()) query += '&';
  return out + "?" + query + "precision=ms";
}

std::string UrlForLog(std::string_view url) {
  // Query and fragment are cut first, so an '@' or '/' inside them cannot disturb the search for
  // the host.
  url = url.substr(0, url.find_first_of("?#"));
  const std::size_t scheme = url.find("://");
  const std::size_t host = scheme == std::string_view::npos ? 0 : scheme + 3;
  const std::size_t path = url.find('/', host);
  // The last '@' before the path ends the user information, as a password may itself contain one:
  // user:p@q@h/write is logged as h/write.
  const std::size_t at = url.substr(0, path).rfind('@');
  if (at == std::string_view::npos || at < host) return std::string(url);
  return std::string(url.substr(0, host)) + std::string(url.substr(at + 1));
}

std::optional<std::chrono::seconds> RetryAfter(std::string_view value, std::time_t now) {
  // The header value arrives with its leading space and closing CR LF, which would make the number
  // test below fail.
  while (!value.empty() && std::isspace(static_cast<unsigned char>(value.front())))
    value.remove_prefix(1);
  while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back())))
    value.remove_suffix(1);
  if (value.empty()) return std::nullopt;
  std::int64_t seconds = 0;
  const char* end = value.data() + value.size();
  const auto [ptr, error] = std::from_chars(value.data(), end, seconds);
  // Only a text that is a number to its end counts as seconds: 120 gives 120 s and -5 gives 0.
  // Anything else is tried as a date, and a date already past gives 0 as well.
  if (error == std::errc() && ptr == end)
    return std::chrono::seconds(std::max<std::int64_t>(seconds, 0));
  const std::string date(value);
  const std::time_t when = curl_getdate(date.c_str(), nullptr);
  if (when == -1) return std::nullopt;
  return std::chrono::seconds(std::max<std::int64_t>(when - now, 0));
}

// What one POST came to.
struct InfluxOutlet::Answer {
  // Stays true for an HTTP error status too; false means that status holds no answer and either
  // stopped or error tells why.
  bool sent = false;     // an HTTP answer came
  bool stopped = false;  // given up because the outlet stops
  long status = 0;
  std::string error;  // why nothing came
  std::string body;
  std::string retry_after;
};

// The one libcurl easy handle, kept (and its connection with it) for the delivery thread's
// life, used on that thread only.
class InfluxOutlet::Connection {
 public:
  // If libcurl gives no handle, curl_ stays null and Post reports that as an error, so the batch
  // is held like one that met a failed connection.
  Connection(const InfluxOptions& options, const std::string& url) {
    InitCurlOnce();
    curl_ = curl_easy_init();
    if (curl_ == nullptr) return;
    headers_ = curl_slist_append(headers_, "Content-Type: text/plain; charset=utf-8");
    if (!options.token.empty())
      headers_ = curl_slist_append(headers_, ("Authorization: Token " + options.token).c_str());
    curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl_, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl_, CURLOPT_POST, 1L);
    // libcurl keeps a pointer to this list instead of a copy, so the list must live as long as the
    // handle uses it.
    curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers_);
    // Keeps libcurl from using signals for its timeouts, which would affect the whole process and
    // not just this thread.
    curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl_, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(curl_, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(options.connect_timeout.count()));
    curl_easy_setopt(curl_, CURLOPT_TIMEOUT_MS, static_cast<long>(options.request_timeout.count()));
    // The handle writes into error_ and later gets this object's address for its callbacks, which
    // is why a Connection cannot be copied.
    curl_easy_setopt(curl_, CURLOPT_ERRORBUFFER, error_);
    if (!options.user.empty()) {
      curl_easy_setopt(curl_, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
      curl_easy_setopt(curl_, CURLOPT_USERNAME, options.user.c_str());
      curl_easy_setopt(curl_, CURLOPT_PASSWORD, options.password.c_str());
    }
    if (!options.ca_file.empty()) curl_easy_setopt(curl_, CURLOPT_CAINFO, options.ca_file.c_str());
    curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, &Connection::TakeBody);
    curl_easy_setopt(curl_, CURLOPT_HEADERFUNCTION, &Connection::TakeHeader);
    curl_easy_setopt(curl_, CURLOPT_XFERINFOFUNCTION, &Connection::Progress);
    // libcurl calls the progress function only when NOPROGRESS is 0; without this a stop could not
    // interrupt a running request.
    curl_easy_setopt(curl_, CURLOPT_NOPROGRESS, 0L);
  }
  ~Connection() {
    // The handle goes before the header list it points to.
    if (curl_ != nullptr) curl_easy_cleanup(curl_);
    curl_slist_free_all(headers_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  Answer Post(const std::string& body, std::stop_token stop) {
    Answer answer;
    if (curl_ == nullptr) {
      answer.error = "libcurl could not be started";
      return answer;
    }
    // The callbacks reach the answer and the stop token through these pointers, which are valid
    // only while curl_easy_perform runs below.
    answer_ = &answer;
    stop_ = &stop;
    // Cleared for each request, since libcurl does not fill the buffer for every failure and an
    // old message would be reported again.
    error_[0] = '\0';
    // POSTFIELDS is not copied, so body must stay unchanged until the transfer ends. The explicit
    // size spares libcurl from measuring the text itself.
    curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(curl_, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(curl_, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(curl_, CURLOPT_XFERINFODATA, this);
    const CURLcode result = curl_easy_perform(curl_);
    answer_ = nullptr;
    stop_ = nullptr;
    // An HTTP error status is also CURLE_OK here, as the transfer itself worked; Handle tells the
    // statuses apart.
    if (result == CURLE_OK) {
      answer.sent = true;
      curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &answer.status);
    } else if (result == CURLE_ABORTED_BY_CALLBACK) {
      answer.stopped = true;
    } else {
      answer.error = error_[0] != '\0' ? error_ : curl_easy_strerror(result);
    }
    return answer;
  }

 private:
  static std::size_t TakeBody(char* data, std::size_t size, std::size_t count, void* self) {
    std::string& body = static_cast<Connection*>(self)->answer_->body;
    // Keeps at most kMaxAnswerBody bytes: with 4000 held and 500 arriving, 96 are added. The full
    // size is still returned, because a smaller count would make libcurl fail the transfer.
    body.append(data,
                std::min(size * count, kMaxAnswerBody - std::min(kMaxAnswerBody, body.size())));
    return size * count;
  }
  static std::size_t TakeHeader(char* data, std::size_t size, std::size_t count, void* self) {
    Answer& answer = *static_cast<Connection*>(self)->answer_;
    const std::string_view line(data, size * count);
    constexpr std::string_view kName = "retry-after:";
    if (line.size() > kName.size()) {
      std::string name(line.substr(0, kName.size()));
      // Header names are case-insensitive, so the name is lowered before it is compared.
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (name == kName) answer.retry_after = std::string(line.substr(kName.size()));
    }
    if (line.starts_with("HTTP/")) answer.retry_after.clear();  // a new answer (after 100)
    return size * count;
  }
  static int Progress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    // A nonzero result aborts the transfer with CURLE_ABORTED_BY_CALLBACK, which Post reports as
    // stopped. libcurl calls this about once a second even when no data moves, so a silent server
    // does not delay a stop for the whole request timeout.
    return static_cast<Connection*>(self)->stop_->stop_requested() ? 1 : 0;
  }

  CURL* curl_ = nullptr;
  curl_slist* headers_ = nullptr;
  char error_[CURL_ERROR_SIZE] = {};
  Answer* answer_ = nullptr;
  std::stop_token* stop_ = nullptr;
};

// The initializers read options_ rather than the moved-from parameter, which works because
// options_ is declared before url_, log_url_ and spool_. The thread starts as the last step, so
// backoff_ and batch_limit_ can be set here without a lock.
InfluxOutlet::InfluxOutlet(const watch::WatchTable& table, InfluxOptions options, OutletLog log)
    : table_(table),
      options_(std::move(options)),
      url_(WithPrecisionMs(options_.write_url)),
      log_url_(UrlForLog(options_.write_url)),
      log_(std::move(log)),
      spool_(options_.spool) {
  InitCurlOnce();
  backoff_ = options_.backoff_first;
  // A limit of 0 is raised to 1, so that a batch can always hold a line.
  batch_limit_ = std::max<std::size_t>(1, options_.batch_lines);
  if (const std::string problem = spool_.Problem(); !problem.empty()) Log("warning", problem);
  thread_ = std::jthread([this](std::stop_token stop) { Deliver(stop); });
}

InfluxOutlet::~InfluxOutlet() {
  // The stop request ends a running Sleep or POST early. Joining before the members go matters, as
  // Deliver uses the spool and options until it returns.
  thread_.request_stop();
  if (thread_.joinable()) thread_.join();
}

void InfluxOutlet::Add(const watch::Sample& sample) {
  if (sample.status != watch::SampleStatus::Value) return;
  const watch::WatchRow* row = table_.Find(sample.row);
  if (row == nullptr) return;
  const double shown = row->Shown(sample.value);
  // Float would leave such a value out and the line would come back empty, so it is dropped before
  // reaching the spool.
  if (!std::isfinite(shown)) return;
  spool_.Append(SampleLine(options_.measurement, row->name, watch::DeviceText(row->request),
                           watch::SourceText(row->request), shown, sample.time_ms));
}

void InfluxOutlet::Add(const TrapRecord& trap) {
  // The trap is stamped with the wall clock on arrival, so time spent waiting in the spool does
  // not change it.
  const std::string line = TrapLine(trap, NowMs());
  if (!line.empty()) spool_.Append(line);
}

void InfluxOutlet::Add(const PushRecord& push) {
  const std::string line = PushLine(push, NowMs());
  if (!line.empty()) spool_.Append(line);
}

OutletStatus InfluxOutlet::Status() const {
  OutletStatus status;
  {
    std::lock_guard guard(status_lock_);
    status.state = state_;
    status.holding_since_ms = holding_since_ms_;
    status.delivered = delivered_;
    status.rejected = rejected_;
    status.last_error = last_error_;
  }
  // Read after the lock is released, so the spool's numbers may be slightly newer than the
  // counters above.
  status.records_held = spool_.Records();
  status.bytes_held = spool_.Bytes();
  status.dropped = spool_.Dropped();
  status.spool_problem = spool_.Problem();
  // Idle is worked out here for the caller; state_ itself stays Sending after a success.
  if (status.state == OutletState::Sending && status.records_held == 0)
    status.state = OutletState::Idle;
  return status;
}

void InfluxOutlet::Log(std::string_view level, const std::string& text) const {
  if (log_) log_(level, text);
}

void InfluxOutlet::Sleep(std::chrono::milliseconds time, std::stop_token stop) {
  std::unique_lock guard(sleep_lock_);
  // The condition is never true, so a spurious wake-up does not end the wait: only the elapsed
  // time or a stop does.
  sleep_.wait_for(guard, stop, time, [] { return false; });
}

void InfluxOutlet::Deliver(std::stop_token stop) {
  Connection connection(options_, url_);
  while (!stop.stop_requested()) {
    if (!spool_.WaitFor(1, std::chrono::seconds(1), stop)) continue;
    // Up to a full batch, or what has come within batch_wait of the first record.
    spool_.WaitFor(batch_limit_, options_.batch_wait, stop);
    if (stop.stop_requested()) break;
    // Peek leaves the lines in the spool. If the process ends before they are acknowledged, they
    // are sent again, and InfluxDB treats a point with the same measurement, tags and time as the
    // same point.
    const std::vector<std::string> batch = spool_.Peek(batch_limit_, options_.batch_bytes);
    if (batch.empty()) continue;
    std::string body;
    for (const std::string& line : batch) (body += line) += '\n';
    const Answer answer = connection.Post(body, stop);
    // The batch was not acknowledged, so it stays for the next run.
    if (answer.stopped) break;
    const std::chrono::milliseconds pause = Handle(answer, batch);
    if (pause.count() > 0) Sleep(pause, stop);
  }
  std::lock_guard guard(status_lock_);
  state_ = OutletState::Stopped;
}

std::chrono::milliseconds InfluxOutlet::Handle(const Answer& answer,
                                               const std::vector<std::string>& batch) {
  using std::chrono::milliseconds;
  const long status = answer.status;
  // Returns the current wait and doubles it for the next failure. With the defaults the waits are
  // 1, 2, 4, 8, 16, 32 and then 60 s, until a 2xx sets it back to the first.
  const auto backoff = [this] {
    const milliseconds wait = backoff_;
    backoff_ = std::min(backoff_ * 2, options_.backoff_limit);
    return wait;
  };
  if (!answer.sent) {
    Hold("Cannot reach InfluxDB at " + log_url_ + ": " + OneLine(answer.error), "connect");
    return backoff();
  }
  if (status >= 200 && status < 300) {
    // Removes exactly the lines that were posted, so records added meanwhile stay for the next
    // batch.
    spool_.Acknowledge(batch.size());
    backoff_ = options_.backoff_first;
    batch_limit_ = std::max<std::size_t>(1, options_.batch_lines);
    bool was_holding = false;
    {
      std::lock_guard guard(status_lock_);
      was_holding = state_ == OutletState::Holding;
      state_ = OutletState::Sending;
      holding_since_ms_ = 0;
      delivered_ += batch.size();
      last_error_.clear();
    }
    if (was_holding) Log("info", "InfluxDB at " + log_url_ + " takes data again");
    // Forgets the last warning, so the same trouble is logged again if it returns after a
    // recovery.
    logged_key_.clear();
    return milliseconds(0);
  }
  const std::string said = answer.body.empty() ? "" : ": " + OneLine(answer.body);
  // Sending the same malformed lines again would fail the same way and block everything behind
  // them, so they are taken out and delivery goes on without a pause.
  if (status == 400 || status == 422) {
    SetAside(batch, "HTTP " + std::to_string(status) + said);
    return milliseconds(0);
  }
  if (status == 413 && batch.size() > 1) {  // too large: smaller batches from now on
    // Halves what was really sent, not the limit, since batch_bytes may have kept the batch
    // shorter: after 3000 lines the next try takes 1500. The lines stay in the spool and are
    // retried at once; the next 2xx restores the full limit.
    batch_limit_ = std::max<std::size_t>(1, batch.size() / 2);
    return milliseconds(0);
  }
  // A single line cannot be split further, so it is set aside to let the rest through.
  if (status == 413) {
    SetAside(batch, "HTTP 413: a single line too large");
    return milliseconds(0);
  }
  if (status == 401 || status == 403) {
    Hold("InfluxDB at " + log_url_ + " refuses the credentials (HTTP " + std::to_string(status) +
             ")" + said,
         "auth " + std::to_string(status));
    return backoff();
  }
  if (status == 429 || status == 503) {
    Hold("InfluxDB at " + log_url_ + " is busy (HTTP " + std::to_string(status) + ")" + said,
         "busy " + std::to_string(status));
    // The server's own wait is used up to ten minutes, so 3600 becomes 600 s, and it leaves
    // backoff_ as it is. Without a readable value the usual doubling applies.
    if (const auto wait = RetryAfter(answer.retry_after, std::time(nullptr)))
      return std::min<milliseconds>(*wait, kMaxRetryAfter);
    return backoff();
  }
  // Whatever is left, such as 404, 500 or a redirect, may pass once the server or its setup
  // changes, so the data is kept.
  Hold("InfluxDB at " + log_url_ + " answers HTTP " + std::to_string(status) + said,
       "http " + std::to_string(status));
  return backoff();
}

void InfluxOutlet::Hold(std::string error, std::string_view key) {
  {
    std::lock_guard guard(status_lock_);
    // The start time is set only on entering Holding, so repeated failures keep the moment the
    // trouble began.
    if (state_ != OutletState::Holding) holding_since_ms_ = NowMs();
    state_ = OutletState::Holding;
    last_error_ = error;
  }
  // The key names the kind of trouble, not its wording, so a lasting outage gives one warning
  // although each try updates last_error_. A change such as 429 to 503 is logged anew.
  if (key != logged_key_) {
    logged_key_ = std::string(key);
    Log("warning",
        error + "; holding " + std::to_string(spool_.Records()) + " records, trying again");
  }
}

// Moves the whole batch to the reject file, as the answer is not searched for the line at fault.
void InfluxOutlet::SetAside(const std::vector<std::string>& batch, std::string_view why) {
  const std::string path = !options_.reject_file.empty()
                               ? options_.reject_file
                               : options_.spool.directory + "/rejected.lp";
  std::string text;
  for (const std::string& line : batch) (text += line) += '\n';
  std::string failure;
  // Appending keeps earlier refused lines, and mode 0600 lets only the owner read a newly created
  // file.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) {
    failure = std::strerror(errno);
  } else {
    std::size_t written = 0;
    while (written < text.size()) {
      // A write may take only part of the text, so the loop goes on from what was written. An
      // interrupted call is repeated, and a result of 0 is reported as a full disk instead of
      // looping forever.
      const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        failure = std::strerror(n < 0 ? errno : ENOSPC);
        break;
      }
      written += static_cast<std::size_t>(n);
    }
    ::close(fd);
  }
  // Refused lines are not sent again, whether or not the reject file took them.
  spool_.Acknowledge(batch.size());
  {
    std::lock_guard guard(status_lock_);
    rejected_ += batch.size();
    last_error_ =
        "InfluxDB refused " + std::to_string(batch.size()) + " lines (" + std::string(why) + ")";
  }
  const std::int64_t now = NowMs();
  ++rejects_unsaid_;
  // After a logged refusal, others within a minute are only counted, unless the file could not be
  // written. With batches refused at 0, 10 and 70 s, the first is logged, the second is silent and
  // the third says 2 batches.
  if (last_reject_log_ms_ != 0 &&
      now - last_reject_log_ms_ < std::chrono::milliseconds(kRejectLogPause).count() &&
      failure.empty())
    return;
  std::string text_said = "InfluxDB at " + log_url_ + " refused " +
                          (rejects_unsaid_ > 1 ? std::to_string(rejects_unsaid_) + " batches"
                                               : std::to_string(batch.size()) + " lines") +
                          " (" + std::string(why) + ")";
  text_said += failure.empty() ? "; set aside in " + path + ", not sent again"
                               : "; cannot set them aside in " + path + ": " + failure;
  Log(failure.empty() ? "warning" : "error", text_said);
  last_reject_log_ms_ = now;
  rejects_unsaid_ = 0;
}

}  // namespace komumikacna::outlets
