// How a Watch row writes its numbers: each with the decimals that the most precise of the
// row's numbers needs, so that its Value, Min and Max line up and none is cut short.
#pragma once

#include <QLocale>
#include <QString>
#include <initializer_list>
#include <optional>

class RowNumbers {
 public:
  // `significant`: the digits a reading carries (7 for a 32-bit float, 15 otherwise).
  RowNumbers(int significant, std::initializer_list<std::optional<double>> numbers);

  // In the user's locale, without group separators; a number too large or too small for
  // fixed notation in kMostDecimals is written with an exponent.
  QString Text(double number) const;
  int Decimals() const { return decimals_; }

  static constexpr int kMostDecimals = 12;

 private:
  int significant_;
  int decimals_ = 0;
  QLocale locale_;
};
