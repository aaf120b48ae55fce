// Moves or stretches controls with the window, as their design anchors say.
#pragma once

#include <QRect>
#include <QSize>
#include <vector>

class QWidget;

enum Anchor : unsigned {
  kLeft = 1,
  kTop = 2,
  kRight = 4,
  kBottom = 8,
  kTopLeft = kLeft | kTop,
  kTopRight = kTop | kRight,
  kLeftBottom = kLeft | kBottom,
  kRightBottom = kRight | kBottom,
  kTopLeftRight = kTop | kLeft | kRight,
  kTopLeftBottom = kTop | kLeft | kBottom,
  kAllSides = kLeft | kTop | kRight | kBottom,
};

class Anchors {
 public:
  // design_client: the window's client size the design geometry belongs to.
  explicit Anchors(QSize design_client) : design_client_(design_client) {}
  // Places `control` at its design geometry and remembers how it follows the window.
  void Place(QWidget* control, QRect design, unsigned anchors = kTopLeft);
  // Re-applies every placement for the window's current client size, which it keeps.
  void Apply(QSize client);
  // Gives a placed control `geometry` now, as its design for the current client size, so
  // that later window resizes keep it (for controls that resize themselves).
  void Keep(QWidget* control, QRect geometry);

 private:
  struct Placement {
    QWidget* control;
    QRect design;
    unsigned anchors;
  };
  static QRect Follow(const Placement& placement, int dx, int dy);
  // The geometry of a placed control for the given client size (the design when unknown).
  QRect GeometryFor(const QWidget* control, QSize client) const;
  void SetDesign(const QWidget* control, QRect design);
  QSize design_client_;
  QSize client_ = design_client_;
  std::vector<Placement> placements_;
};
