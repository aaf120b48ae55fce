/*
 * Computes each control's geometry from its design rectangle and the client's difference from the
 * design size, not from its previous geometry, so repeated resizes add up no drift. Controls are
 * held by plain pointer and must outlive the last Apply.
 */
#include "hlavna/window/anchors.h"

#include <QWidget>

void Anchors::Place(QWidget* control, QRect design, unsigned anchors) {
  placements_.push_back({control, design, anchors});
  control->setGeometry(design);
}

QRect Anchors::Follow(const Placement& placement, int dx, int dy) {
  QRect rect = placement.design;
  const unsigned a = placement.anchors;
  // Anchored on both sides: stretch; on the far side only: move; otherwise stay.
  if ((a & kRight) != 0) {
    if ((a & kLeft) != 0)
      rect.setWidth(rect.width() + dx);
    else
      rect.moveLeft(rect.left() + dx);
  }
  if ((a & kBottom) != 0) {
    if ((a & kTop) != 0)
      rect.setHeight(rect.height() + dy);
    else
      rect.moveTop(rect.top() + dy);
  }
  return rect;
}

void Anchors::Apply(QSize client) {
  client_ = client;
  const int dx = client.width() - design_client_.width();
  const int dy = client.height() - design_client_.height();
  for (const Placement& placement : placements_) {
    placement.control->setGeometry(Follow(placement, dx, dy));
  }
}

QRect Anchors::GeometryFor(const QWidget* control, QSize client) const {
  for (const Placement& placement : placements_) {
    if (placement.control == control) {
      return Follow(placement, client.width() - design_client_.width(),
                    client.height() - design_client_.height());
    }
  }
  // A control that was never placed has no design to change, so Keep merely sets its geometry.
  return control->geometry();
}

void Anchors::SetDesign(const QWidget* control, QRect design) {
  for (Placement& placement : placements_) {
    if (placement.control == control) placement.design = design;
  }
}

void Anchors::Keep(QWidget* control, QRect geometry) {
  // Placement follows the window linearly: find the design that yields `geometry` now.
  SetDesign(control, geometry);
  // With the design set to `geometry`, the result is off by exactly the window's growth, which is
  // then subtracted. For a control stretched by 100, a wanted width of 300 gives 400 here; 2 * 300
  // - 400 stores 200, which follows back to 300.
  const QRect followed = GeometryFor(control, client_);
  SetDesign(
      control,
      QRect(2 * geometry.left() - followed.left(), 2 * geometry.top() - followed.top(),
            2 * geometry.width() - followed.width(), 2 * geometry.height() - followed.height()));
  control->setGeometry(geometry);
}
