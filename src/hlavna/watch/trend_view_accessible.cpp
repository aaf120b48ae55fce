/*
 * Makes TrendView readable to assistive technology: its value is computed by Summary on each
 * request, and other texts fall through to Qt's widget defaults.
 */
#include "hlavna/watch/trend_view_accessible.h"

#include <QAccessibleWidget>

#include "hlavna/watch/trend_view.h"
#include "hlavna/window/accessible_factory.h"

namespace {

class TrendViewAccessible : public QAccessibleWidget {
 public:
  explicit TrendViewAccessible(TrendView* view) : QAccessibleWidget(view, QAccessible::Chart) {}

  QString text(QAccessible::Text kind) const override {
    if (kind == QAccessible::Value) return static_cast<TrendView*>(widget())->Summary();
    return QAccessibleWidget::text(kind);
  }
};

QAccessibleInterface* TrendViewFactory(const QString& class_name, QObject* object) {
  // The class name is checked before the cast; null leaves other objects to other factories.
  if (class_name == QLatin1String("TrendView") && object != nullptr && object->isWidgetType()) {
    return new TrendViewAccessible(static_cast<TrendView*>(object));
  }
  return nullptr;
}

}  // namespace

void InstallTrendViewAccessibility() { InstallAccessibleFactory<TrendViewFactory>(); }
