/*
 * Builds a page's two watch buttons, names them and places them in the given rectangles;
 * connecting their clicks is left to the caller.
 */
#include "hlavna/watch/watch_buttons.h"

#include <QPushButton>

#include "hlavna/window/anchors.h"
#include "hlavna/window/controls.h"

std::pair<QPushButton*, QPushButton*> NewWatchButtons(QWidget* page, Anchors& anchors, QRect add,
                                                      QRect all) {
  auto* add_button = Named(new QPushButton(QStringLiteral("Add to Watch"), page), "addWatchB",
                           " Watch this value over time on the Watch page ");
  auto* all_button =
      Named(new QPushButton(QStringLiteral("Watch on All Devices"), page), "watchAllB",
            " Watch this value on every device in the Discovery table ");
  // The caption may wrap on a narrow button; what is read out stays one line.
  add_button->setAccessibleName(QStringLiteral("Add to Watch"));
  all_button->setAccessibleName(QStringLiteral("Watch on All Devices"));
  anchors.Place(add_button, add);
  anchors.Place(all_button, all);
  // The page is the Qt parent and deletes both buttons, so the caller must not use these pointers
  // after the page is gone.
  return {add_button, all_button};
}
