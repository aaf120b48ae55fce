#include "snmp/mib/index_codec.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace snmp::mib {
namespace {

// AUGMENTS chains are one step in practice; a loop in broken modules must still end.
constexpr int kAugmentsHops = 8;

// How an INDEX object's value lies in the arcs.
enum class Shape { kNumber, kAddress, kString, kFixedString, kObjectId, kNone };

struct PartShape {
  Shape shape = Shape::kNone;
  std::size_t size = 0;  // kFixedString: its one size
};

PartShape ShapeOf(const Node& object) {
  switch (object.syntax) {
    case BaseType::kInteger:
    case BaseType::kGauge32:
    case BaseType::kCounter32:
    case BaseType::kTimeTicks:
    case BaseType::kCounter64: return {Shape::kNumber};
    case BaseType::kIpAddress: return {Shape::kAddress};
    case BaseType::kOctetString:
    case BaseType::kOpaque:
    case BaseType::kBits:
      if (object.ranges.size() == 1 && object.ranges[0].low == object.ranges[0].high &&
          object.ranges[0].low >= 0) {
        return {Shape::kFixedString, static_cast<std::size_t>(object.ranges[0].low)};
      }
      return {Shape::kString};
    case BaseType::kObjectId: return {Shape::kObjectId};
    default: return {};
  }
}

void AppendNumber(std::string& out, std::uint64_t value) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof(digits), value).ptr;
  out.append(digits, end);
}

void AppendDotted(std::string& out, std::span<const std::uint32_t> arcs) {
  for (std::size_t i = 0; i < arcs.size(); ++i) {
    if (i != 0) out += '.';
    AppendNumber(out, arcs[i]);
  }
}

const EnumItem* EnumOf(const Node& object, std::int64_t value) {
  const auto found = std::lower_bound(
      object.enums.begin(), object.enums.end(), value,
      [](const EnumItem& item, std::int64_t wanted) { return item.value < wanted; });
  return found != object.enums.end() && found->value == value ? &*found : nullptr;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Builds an instance's arcs part by part, knowing which INDEX object each typed part fills.
class InstanceEncoder {
 public:
  InstanceEncoder(const Database& db, const RowIndex& index) : db_(db), index_(index) {}

  bool Number(std::uint32_t value) {
    arcs_.push_back(value);
    if (numbers_to_end_ || part_ >= index_.objects.size()) return true;
    if (owed_ > 0) {
      if (--owed_ == 0) ++part_;
      return true;
    }
    const PartShape shape = CurrentShape();
    switch (shape.shape) {
      case Shape::kNumber: ++part_; break;
      case Shape::kAddress: owed_ = 3; break;
      case Shape::kFixedString:
        if (shape.size == 0) {
          numbers_to_end_ = true;
        } else if (shape.size == 1) {
          ++part_;
        } else {
          owed_ = shape.size - 1;
        }
        break;
      case Shape::kString:
      case Shape::kObjectId:
        if (CurrentImplied()) {
          numbers_to_end_ = true;
        } else if (value == 0) {
          ++part_;
        } else {
          owed_ = value;
        }
        break;
      case Shape::kNone: numbers_to_end_ = true; break;
    }
    return true;
  }

  bool Quoted(std::string_view octets) {
    if (!AtPartStart()) return false;
    const PartShape shape = CurrentShape();
    if (shape.shape == Shape::kFixedString) {
      if (octets.size() != shape.size) return false;
    } else if (shape.shape == Shape::kString) {
      if (!CurrentImplied()) arcs_.push_back(static_cast<std::uint32_t>(octets.size()));
    } else {
      return false;
    }
    for (const char c : octets) arcs_.push_back(static_cast<unsigned char>(c));
    ++part_;
    return true;
  }

  bool Label(std::string_view label) {
    if (!AtPartStart()) return false;
    const NodeId object = CurrentObject();
    if (object == kNoNode || ShapeOf(db_.At(object)).shape != Shape::kNumber) return false;
    for (const EnumItem& item : db_.At(object).enums) {
      if (item.name != label) continue;
      if (item.value < 0 || item.value > std::numeric_limits<std::uint32_t>::max()) return false;
      arcs_.push_back(static_cast<std::uint32_t>(item.value));
      ++part_;
      return true;
    }
    return false;
  }

  OidArcs Take() { return std::move(arcs_); }

 private:
  bool AtPartStart() const {
    return !numbers_to_end_ && owed_ == 0 && part_ < index_.objects.size();
  }
  NodeId CurrentObject() const { return IndexObject(db_, index_.row, index_.objects[part_]); }
  PartShape CurrentShape() const {
    const NodeId object = CurrentObject();
    return object == kNoNode ? PartShape{} : ShapeOf(db_.At(object));
  }
  bool CurrentImplied() const { return index_.implied && part_ + 1 == index_.objects.size(); }

  const Database& db_;
  const RowIndex& index_;
  OidArcs arcs_;
  std::size_t part_ = 0;         // the INDEX object the next typed part fills
  std::size_t owed_ = 0;         // arcs the current part still takes, typed as numbers
  bool numbers_to_end_ = false;  // a part typed as numbers takes all that follow
};

}  // namespace

std::optional<RowIndex> IndexOf(const Database& db, NodeId row) {
  for (int hop = 0; hop < kAugmentsHops && row < db.Nodes().size(); ++hop) {
    const Node& node = db.At(row);
    if (!node.index.empty()) return RowIndex{row, node.index, node.implied};
    if (node.augments.empty()) return std::nullopt;
    row = db.Find(node.augments);
  }
  return std::nullopt;
}

NodeId IndexObject(const Database& db, NodeId row, std::string_view descriptor) {
  if (row < db.Nodes().size()) {
    for (const NodeId column : db.At(row).children) {
      if (db.At(column).name == descriptor) return column;
    }
  }
  return db.Find(descriptor);
}

std::optional<std::size_t> AppendIndexPart(const Database& db, NodeId object, bool implied,
                                           std::span<const std::uint32_t> arcs, std::string& out) {
  if (object >= db.Nodes().size()) return std::nullopt;
  const Node& node = db.At(object);
  const PartShape shape = ShapeOf(node);
  switch (shape.shape) {
    case Shape::kNumber: {
      if (arcs.empty()) return std::nullopt;
      const EnumItem* item =
          node.syntax == BaseType::kInteger ? EnumOf(node, arcs[0]) : nullptr;
      if (item != nullptr) {
        out += item->name;
      } else {
        AppendNumber(out, arcs[0]);
      }
      return 1;
    }
    case Shape::kAddress: {
      if (arcs.size() < 4 || std::any_of(arcs.begin(), arcs.begin() + 4,
                                         [](std::uint32_t arc) { return arc > 255; })) {
        return std::nullopt;
      }
      AppendDotted(out, arcs.first(4));
      return 4;
    }
    case Shape::kString:
    case Shape::kFixedString: {
      std::size_t first = 0;
      std::size_t length = arcs.size();
      char quote = '\'';
      if (shape.shape == Shape::kFixedString) {
        length = shape.size;
      } else if (!implied) {
        if (arcs.empty()) return std::nullopt;
        first = 1;
        length = arcs[0];
        quote = '"';
      }
      if (length > arcs.size() - first) return std::nullopt;
      const auto octets = arcs.subspan(first, length);
      if (std::any_of(octets.begin(), octets.end(), [](std::uint32_t arc) { return arc > 255; })) {
        return std::nullopt;
      }
      out += quote;
      for (const std::uint32_t arc : octets) {
        out += arc >= 0x20 && arc < 0x7F ? static_cast<char>(arc) : '.';
      }
      out += quote;
      return first + length;
    }
    case Shape::kObjectId: {
      // net-snmp leaves an OID part as its arcs, the count included, so the name reads back.
      std::size_t taken = arcs.size();
      if (!implied) {
        if (arcs.empty() || arcs[0] > arcs.size() - 1) return std::nullopt;
        taken = std::size_t{arcs[0]} + 1;
      }
      AppendDotted(out, arcs.first(taken));
      return taken;
    }
    case Shape::kNone: break;
  }
  return std::nullopt;
}

std::optional<std::vector<IndexPart>> DecodeIndex(const Database& db, NodeId row,
                                                  std::span<const std::uint32_t> instance) {
  const std::optional<RowIndex> index = IndexOf(db, row);
  if (!index) return std::nullopt;
  std::vector<IndexPart> parts;
  parts.reserve(index->objects.size());
  std::size_t at = 0;
  for (std::size_t i = 0; i < index->objects.size(); ++i) {
    IndexPart part;
    part.object = IndexObject(db, index->row, index->objects[i]);
    const bool implied = index->implied && i + 1 == index->objects.size();
    const std::optional<std::size_t> taken =
        AppendIndexPart(db, part.object, implied, instance.subspan(at), part.text);
    if (!taken) return std::nullopt;
    at += *taken;
    parts.push_back(std::move(part));
  }
  if (at != instance.size()) return std::nullopt;
  return parts;
}

std::optional<OidArcs> EncodeIndex(const Database& db, NodeId row, std::string_view instance) {
  const std::optional<RowIndex> index = IndexOf(db, row);
  if (!index) return std::nullopt;
  InstanceEncoder encoder(db, *index);
  std::size_t at = 0;
  while (at < instance.size()) {
    bool fits = false;
    if (instance[at] == '"' || instance[at] == '\'') {
      const char quote = instance[at++];
      std::string octets;
      bool closed = false;
      while (at < instance.size() && !closed) {
        const char c = instance[at++];
        if (c == '\\' && at < instance.size()) {
          octets += instance[at++];
        } else if (c == quote) {
          closed = true;
        } else {
          octets += c;
        }
      }
      if (!closed) return std::nullopt;
      fits = encoder.Quoted(octets);
    } else {
      const std::size_t end = std::min(instance.find('.', at), instance.size());
      const std::string_view part = instance.substr(at, end - at);
      at = end;
      std::uint32_t value = 0;
      if (!part.empty() && IsDigit(part[0])) {
        const auto [stop, error] = std::from_chars(part.data(), part.data() + part.size(), value);
        fits = error == std::errc{} && stop == part.data() + part.size() && encoder.Number(value);
      } else if (!part.empty() && IsLetter(part[0])) {
        fits = encoder.Label(part);
      }
    }
    if (!fits) return std::nullopt;
    // Parts are joined by single dots; one at the end leaves an empty part.
    if (at < instance.size()) {
      if (instance[at] != '.' || at + 1 == instance.size()) return std::nullopt;
      ++at;
    }
  }
  return encoder.Take();
}

}  // namespace snmp::mib
