// Installs an accessible-interface factory once per process, however many widgets ask.
#pragma once

#include <QAccessible>

template <QAccessible::InterfaceFactory factory>
void InstallAccessibleFactory() {
  static const bool installed = [] {
    QAccessible::installFactory(factory);
    return true;
  }();
  (void)installed;
}
