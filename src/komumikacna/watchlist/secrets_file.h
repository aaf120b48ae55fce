// Files a watch list reads: the list itself and the files holding its secrets. A file that
// holds secrets is refused while group or others may read it, as ssh refuses such a key.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace komumikacna::watchlist {

struct FileText {
  std::string text;
  unsigned mode = 0;  // the permission bits, 07777 at most
};

// A regular file of at most `max_size` bytes, or nothing and why in `error`
// ("cannot read site.yaml: No such file or directory").
std::optional<FileText> ReadTextFile(const std::string& path, std::size_t max_size,
                                     std::string& error);

// Why a file holding secrets with permissions `mode` must not be used, with the command that
// fixes it; empty when only its owner may read it.
std::string TooOpenProblem(const std::string& path, unsigned mode);

// A secrets file's content without one trailing newline, or nothing and why in `error`.
// Never repeats the content.
std::optional<std::string> ReadSecretsFile(const std::string& path, std::string& error);

}  // namespace komumikacna::watchlist
