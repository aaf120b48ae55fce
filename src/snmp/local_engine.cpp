/*
 * Gives a notification receiver its SNMPv3 engine: an ID, a boots count, a clock and a salt
 * counter. LoadOrCreate reads the kept file, checks it strictly, adds one to the boots and writes
 * the file back before it builds the engine, so no message can carry a boots value that is not yet
 * on disk. A missing file starts a new identity, while an unreadable or damaged one is an error
 * and stays untouched. ForThisRun makes an engine that lives in memory alone. After that, Time
 * counts seconds from the start tick and NextSalt steps a counter that began at random.
 */
#include "snmp/local_engine.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <random>
#include <sstream>
#include <string_view>

#include "net/clock.h"

namespace snmp {
namespace {

constexpr std::string_view kIdKey = "engine-id ";
constexpr std::string_view kBootsKey = "boots ";
// RFC 3411 SnmpEngineID (SIZE(5..32)).
constexpr std::size_t kShortestId = 5;
constexpr std::size_t kLongestId = 32;
// A file longer than this is no engine file.
constexpr std::size_t kLongestFile = 4096;

std::uint64_t RandomBits() {
  std::random_device random;
  return (static_cast<std::uint64_t>(random()) << 32) | random();
}

std::string Hex(std::string_view octets) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (const char c : octets) {
    // A plain char may be negative from 0x80 up, and its shifted value would then index before
    // kDigits; octet 0x9F gives "9f".
    const auto octet = static_cast<unsigned char>(c);
    text += kDigits[octet >> 4];
    text += kDigits[octet & 0x0F];
  }
  return text;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// An engine ID from its hex text; nothing when it is not one.
std::optional<std::string> IdFromHex(std::string_view text) {
  // The loop reads digits in pairs, so an odd length would make text[i + 1] run past the end.
  if (text.size() % 2 != 0) return std::nullopt;
  std::string id;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = HexDigit(text[i]);
    const int low = HexDigit(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    id += static_cast<char>((high << 4) | low);
  }
  if (id.size() < kShortestId || id.size() > kLongestId) return std::nullopt;
  if ((static_cast<unsigned char>(id[0]) & 0x80) == 0) return std::nullopt;
  return id;
}

// 1 to kMostEngineBoots in plain decimal digits; nothing otherwise.
std::optional<std::int32_t> BootsFromText(std::string_view text) {
  // Ten digits reach at most 9999999999, which fits 64 bits, so the sum cannot overflow before the
  // range check below.
  if (text.empty() || text.size() > 10) return std::nullopt;
  std::int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value < 1 || value > kMostEngineBoots) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

struct Kept {
  std::string id;
  std::int32_t boots = 0;
};

// The file's two lines, each once; anything else in it is damage.
std::optional<Kept> ParseKept(const std::string& text) {
  Kept kept;
  bool has_id = false;
  bool has_boots = false;
  if (text.size() > kLongestFile) return std::nullopt;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    const std::string_view view(line);
    // A repeated key fails its has_ test and falls through to the last branch, so duplicates count
    // as damage, as do blank lines.
    if (view.starts_with(kIdKey) && !has_id) {
      const std::optional<std::string> id = IdFromHex(view.substr(kIdKey.size()));
      if (!id) return std::nullopt;
      kept.id = *id;
      has_id = true;
    } else if (view.starts_with(kBootsKey) && !has_boots) {
      const std::optional<std::int32_t> boots = BootsFromText(view.substr(kBootsKey.size()));
      if (!boots) return std::nullopt;
      kept.boots = *boots;
      has_boots = true;
    } else {
      return std::nullopt;
    }
  }
  if (!has_id || !has_boots) return std::nullopt;
  return kept;
}

// At most kLongestFile + 1 octets of the file: enough to tell an engine file from another.
// False with errno set when it cannot be read.
bool ReadSmallFile(const std::filesystem::path& path, std::string& text) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // The extra octet lets ParseKept see that a file is over the limit instead of accepting its
  // cut-off start.
  text.assign(kLongestFile + 1, '\0');
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t got = ::read(fd, text.data() + done, text.size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      // close may change errno, which LoadOrCreate still needs for its ENOENT test and its error
      // text.
      const int reason = errno;
      ::close(fd);
      errno = reason;
      return false;
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  ::close(fd);
  text.resize(done);
  return true;
}

std::string SystemError(const std::string& what, const std::filesystem::path& path) {
  return what + " " + path.string() + ": " + std::strerror(errno);
}

// Writes `text` to a new file beside `path` (mode 0600) and renames it over `path`, so that a
// crash leaves the old file or the new one, never half of one.
bool ReplaceFile(const std::filesystem::path& path, const std::string& text, std::string& error) {
  // The temporary file shares the target's directory because rename cannot cross file systems.
  std::string temporary = path.string() + ".XXXXXX";
  const int fd = mkstemp(temporary.data());  // mode 0600
  if (fd < 0) {
    error = SystemError("cannot create a file beside", path);
    return false;
  }
  bool written = true;
  for (std::size_t done = 0; written && done < text.size();) {
    const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    written = wrote > 0;
    if (written) done += static_cast<std::size_t>(wrote);
  }
  // The data must reach the disk before the rename, or a crash could leave the new name on
  // incomplete contents.
  written = written && ::fsync(fd) == 0;
  if (!written) error = SystemError("cannot write", temporary);
  // The descriptor is closed in every case, but a close error is reported only when no earlier one
  // was.
  if (::close(fd) != 0 && written) {
    error = SystemError("cannot write", temporary);
    written = false;
  }
  if (written && ::rename(temporary.c_str(), path.c_str()) != 0) {
    error = SystemError("cannot replace", path);
    written = false;
  }
  if (!written) ::unlink(temporary.c_str());
  return written;
}

}  // namespace

std::string LocalEngine::NewId() {
  std::string id;
  // The top bit is set and the enterprise number fills the other 31, high octet first: 0x977F
  // would give 80 00 97 7F. IdFromHex refuses an ID without that bit.
  id += static_cast<char>(0x80 | ((kEngineIdEnterprise >> 24) & 0x7F));
  id += static_cast<char>((kEngineIdEnterprise >> 16) & 0xFF);
  id += static_cast<char>((kEngineIdEnterprise >> 8) & 0xFF);
  id += static_cast<char>(kEngineIdEnterprise & 0xFF);
  id += static_cast<char>(kEngineIdFormatOctets);
  const std::uint64_t random = RandomBits();
  for (std::size_t i = 0; i < kEngineIdRandomOctets; ++i) {
    id += static_cast<char>((random >> (8 * i)) & 0xFF);
  }
  return id;
}

std::shared_ptr<LocalEngine> LocalEngine::ForThisRun() {
  return std::make_shared<LocalEngine>(NewId(), 1, net::TickMs());
}

std::shared_ptr<LocalEngine> LocalEngine::LoadOrCreate(const std::filesystem::path& path,
                                                       std::string& error) {
  Kept kept;
  std::string text;
  if (!ReadSmallFile(path, text)) {
    if (errno != ENOENT) {
      error = SystemError("cannot read", path);
      return nullptr;
    }
    kept = {NewId(), 1};
  } else {
    std::optional<Kept> parsed = ParseKept(text);
    if (!parsed) {
      error = path.string() +
              " is damaged (it should hold the lines \"engine-id HEX\" and \"boots N\"); "
              "repair or remove it";
      return nullptr;
    }
    kept = std::move(*parsed);
    // A file with "boots 4" makes this run 5, which tells senders that the clock restarted at
    // zero. At the ceiling the count stays, and AnswerMessage then treats every message as out of
    // time.
    if (kept.boots < kMostEngineBoots) ++kept.boots;
  }
  text = std::string(kIdKey) + Hex(kept.id) + "\n" + std::string(kBootsKey) +
         std::to_string(kept.boots) + "\n";
  if (!ReplaceFile(path, text, error)) return nullptr;
  return std::make_shared<LocalEngine>(std::move(kept.id), kept.boots, net::TickMs());
}

// The random first salt keeps a restarted engine, whose ID may be the same, from repeating the
// salts of its last run from the beginning.
LocalEngine::LocalEngine(std::string id, std::int32_t boots, std::int64_t started_ms)
    : id_(std::move(id)), boots_(boots), started_ms_(started_ms), salt_(RandomBits()) {}

// Whole seconds since the start, held between 0 and kMostEngineBoots: started at 5000 and asked at
// 12999, it gives 7.
std::int32_t LocalEngine::Time(std::int64_t now_ms) const {
  const std::int64_t seconds = (now_ms - started_ms_) / 1000;
  if (seconds < 0) return 0;
  return seconds > kMostEngineBoots ? kMostEngineBoots : static_cast<std::int32_t>(seconds);
}

// Steps the counter before use and writes it as eight octets, high one first, so salts repeat only
// after 2^64 calls.
std::string LocalEngine::NextSalt() {
  const std::uint64_t counter = ++salt_;
  std::string salt;
  for (int shift = 56; shift >= 0; shift -= 8) salt += static_cast<char>((counter >> shift) & 0xFF);
  return salt;
}

}  // namespace snmp
