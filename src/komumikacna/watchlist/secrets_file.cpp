/*
 * Reads small files whole through one descriptor and reports failures as text that names the path
 * but not the content. ReadTextFile returns the permission bits along with the text, and
 * TooOpenProblem judges those bits. ReadSecretsFile joins the two and hands out the text only
 * after the mode has passed.
 */
#include "komumikacna/watchlist/secrets_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace komumikacna::watchlist {
namespace {

// In bytes, counted before the trailing newline is removed.
constexpr std::size_t kLongestSecret = 4096;

// `text` as one word of a shell command: quoted unless every character is plain.
std::string ShellWord(const std::string& text) {
  const bool plain = !text.empty() && text.find_first_not_of(
                                          "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                          "0123456789_-./+,:@%") == std::string::npos;
  if (plain) return text;
  std::string quoted = "'";
  // A single quote cannot stand inside single quotes, so it closes them, adds an escaped quote and
  // reopens them: it's becomes 'it'\''s'.
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string CannotRead(const std::string& path, const char* why) {
  return "cannot read " + path + ": " + why;
}

}  // namespace

std::optional<FileText> ReadTextFile(const std::string& path, std::size_t max_size,
                                     std::string& error) {
  // Not blocking on open: a FIFO named here must not hang the reader.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    error = CannotRead(path, std::strerror(errno));
    return std::nullopt;
  }
  FileText file;
  struct stat status {};
  // Asking the open descriptor, not the path, ties the type and mode to the very file that is read
  // below.
  bool ok = ::fstat(fd, &status) == 0;
  if (!ok) {
    error = CannotRead(path, std::strerror(errno));
  } else if (!S_ISREG(status.st_mode)) {
    ok = false;
    error = CannotRead(path, "not a regular file");
  }
  file.mode = static_cast<unsigned>(status.st_mode) & 07777u;
  char buffer[8192];
  while (ok) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      ok = false;
      error = CannotRead(path, std::strerror(errno));
    } else if (got == 0) {
      // The limit is tested on the bytes really read, before they are appended, so a file that
      // grows meanwhile still cannot pass `max_size`.
      break;
    } else if (file.text.size() + static_cast<std::size_t>(got) > max_size) {
      ok = false;
      error = CannotRead(path, "the file is too large");
    } else {
      file.text.append(buffer, static_cast<std::size_t>(got));
    }
  }
  ::close(fd);
  if (!ok) return std::nullopt;
  return file;
}

std::string TooOpenProblem(const std::string& path, unsigned mode) {
  // Only the group and other bits count: 0640 leaves 040 and is refused, while 0600 and 0400 leave
  // 0.
  if ((mode & 077u) == 0) return {};
  char octal[8];
  std::snprintf(octal, sizeof octal, "%04o", mode & 07777u);
  return path + ": permissions " + octal +
         " are too open: this file holds secrets, so only its owner may read it (chmod 600 " +
         ShellWord(path) + ")";
}

std::optional<std::string> ReadSecretsFile(const std::string& path, std::string& error) {
  std::optional<FileText> file = ReadTextFile(path, kLongestSecret, error);
  if (!file) return std::nullopt;
  if (std::string problem = TooOpenProblem(path, file->mode); !problem.empty()) {
    error = std::move(problem);
    return std::nullopt;
  }
  // Editors usually end a file with a newline that is not part of the secret. Only one is dropped,
  // and a "\r" before it stays.
  if (!file->text.empty() && file->text.back() == '\n') file->text.pop_back();
  return std::move(file->text);
}

}  // namespace komumikacna::watchlist
