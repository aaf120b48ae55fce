// "Add to Watch" and "Watch on All Devices": the two buttons a page that has something to
// watch shows, made alike on every such page.
#pragma once

#include <QRect>
#include <utility>

class Anchors;
class QPushButton;
class QWidget;

// The two buttons at their design places; the window connects them to the Watch page.
std::pair<QPushButton*, QPushButton*> NewWatchButtons(QWidget* page, Anchors& anchors,
                                                      QRect add, QRect all);
