#include "hlavna/watch/row_numbers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Beyond this a double no longer holds every integer, and fixed notation would show digits
// that mean nothing.
constexpr double kLargestFixed = 1e15;

// The decimals `number` needs when rounded to `significant` digits, or nothing when fixed
// notation cannot show it within the limits.
std::optional<int> DecimalsNeeded(double number, int significant) {
  if (!std::isfinite(number) || number == 0) return 0;
  if (std::abs(number) >= kLargestFixed) return std::nullopt;
  char text[64];
  std::snprintf(text, sizeof text, "%.*e", significant - 1, number);
  const char* exponent_mark = std::strchr(text, 'e');
  const int exponent = std::atoi(exponent_mark + 1);
  // The mantissa's digits after its point, without trailing zeros.
  const char* point = std::strchr(text, '.');
  int digits = 0;
  if (point != nullptr) {
    const char* last = exponent_mark - 1;
    while (last > point && *last == '0') --last;
    digits = static_cast<int>(last - point);
  }
  const int decimals = std::max(0, digits - exponent);
  if (decimals > RowNumbers::kMostDecimals) return std::nullopt;
  return decimals;
}

}  // namespace

RowNumbers::RowNumbers(int significant, std::initializer_list<std::optional<double>> numbers)
    : significant_(significant) {
  locale_.setNumberOptions(QLocale::OmitGroupSeparator);
  for (const std::optional<double>& number : numbers) {
    if (!number) continue;
    decimals_ = std::max(decimals_, DecimalsNeeded(*number, significant_).value_or(0));
  }
}

QString RowNumbers::Text(double number) const {
  if (!DecimalsNeeded(number, significant_)) return locale_.toString(number, 'g', significant_);
  return locale_.toString(number, 'f', decimals_);
}
