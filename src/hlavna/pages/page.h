// What every page of the window is: a tab that builds and owns its controls, places them on
// the window's anchors, and handles the notifications the window passes to it.
#pragma once

#include <QWidget>
#include <vector>

#include "hlavna/window/notify_queue.h"

class Anchors;
class QTabWidget;

class Page : public QWidget {
  Q_OBJECT

 public:
  // Adds itself to `tabs` under `caption` before the page's controls are made, so that they
  // join the window's focus chain in the order they are made.
  Page(QTabWidget* tabs, const char* name, const char* caption, Anchors& anchors);

  // The notification codes this page handles; the window passes each of them here.
  virtual std::vector<komumikacna::NotifyCode> Codes() const { return {}; }
  // Called on the poster's thread (any thread) before the notification is queued: a text that
  // replaces a log's whole text is split into lines there.
  virtual void Prepare(Notification& /*notification*/) const {}
  virtual void HandleNotify(Notification& /*notification*/) {}

  // Makes this page the window's current one.
  void BringToFront();

 protected:
  // The window's anchors: controls follow the window's client size.
  Anchors& anchors_;
};
