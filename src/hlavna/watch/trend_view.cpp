#include "hlavna/watch/trend_view.h"

#include <QChart>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QGraphicsSimpleTextItem>
#include <QLegendMarker>
#include <QLineSeries>
#include <QValueAxis>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "hlavna/watch/watch_model.h"
#include "komumikacna/watch/decimation.h"

namespace {

// Line colours in turn; a row keeps its colour over all its segments.
const QColor kColours[] = {QColor(0x1f, 0x77, 0xb4), QColor(0xd6, 0x27, 0x28),
                           QColor(0x2c, 0xa0, 0x2c), QColor(0xff, 0x7f, 0x0e),
                           QColor(0x94, 0x67, 0xbd), QColor(0x8c, 0x56, 0x4b),
                           QColor(0xe3, 0x77, 0xc2), QColor(0x7f, 0x7f, 0x7f),
                           QColor(0xbc, 0xbd, 0x22), QColor(0x17, 0xbe, 0xcf)};

constexpr double kZoomStep = 1.25;
constexpr double kMostZoom = 1000;

}  // namespace

TrendView::TrendView(WatchModel* model, QWidget* parent)
    : QChartView(new QChart, parent), model_(model) {
  setObjectName(QStringLiteral("TrendV"));
  setAccessibleName(QStringLiteral("Trend"));
  setAccessibleDescription(
      QStringLiteral("The selected rows' values against time; the mouse wheel zooms"));
  setRenderHint(QPainter::Antialiasing, false);
  setMouseTracking(true);
  // Framed like the page's other views (a chart view has no frame of its own).
  setFrameShape(QFrame::StyledPanel);
  setFocusPolicy(Qt::StrongFocus);
  QChart* trend = chart();
  trend->legend()->setVisible(true);
  trend->legend()->setAlignment(Qt::AlignBottom);
  trend->setMargins(QMargins(2, 2, 2, 2));
  auto* time_axis = new QDateTimeAxis(trend);
  time_axis->setFormat(QStringLiteral("HH:mm:ss"));
  time_axis->setTickCount(5);
  trend->addAxis(time_axis, Qt::AlignBottom);
  auto* value_axis = new QValueAxis(trend);
  trend->addAxis(value_axis, Qt::AlignLeft);
  pointer_text_ = new QGraphicsSimpleTextItem(trend);
  pointer_text_->setZValue(10);
}

void TrendView::SetRows(std::vector<std::uint32_t> ids) { ids_ = std::move(ids); }

void TrendView::SetSpanMs(std::int64_t span_ms) {
  span_ms_ = span_ms;
  zoom_ = 1;
}

std::int64_t TrendView::VisibleMs() const {
  return std::max<std::int64_t>(1000, static_cast<std::int64_t>(static_cast<double>(span_ms_) / zoom_));
}

void TrendView::SetPaused(bool paused) { paused_ = paused; }

void TrendView::Redraw(std::int64_t now_ms) {
  if (!paused_) RedrawNow(now_ms);
}

QLineSeries* TrendView::PooledSeries(std::size_t position) {
  while (pool_.size() <= position) {
    auto* series = new QLineSeries;
    chart()->addSeries(series);
    series->attachAxis(chart()->axes(Qt::Horizontal).value(0));
    series->attachAxis(chart()->axes(Qt::Vertical).value(0));
    pool_.push_back(series);
    pool_in_legend_.push_back(true);
  }
  return pool_[position];
}

void TrendView::RedrawNow(std::int64_t now_ms) {
  right_ms_ = now_ms;
  const std::int64_t from = now_ms - VisibleMs();
  QChart* trend = chart();
  std::size_t used = 0;
  points_drawn_ = 0;
  // Before the chart is first laid out its plot area is empty: the view's width stands in.
  const qreal plot_width = trend->plotArea().width();
  const int columns = std::max(1, static_cast<int>(plot_width > 1 ? plot_width : width()));
  double low = std::numeric_limits<double>::infinity();
  double high = -low;
  QAbstractAxis* time_axis = trend->axes(Qt::Horizontal).value(0);
  QAbstractAxis* value_axis = trend->axes(Qt::Vertical).value(0);
  std::size_t colour = 0;
  for (const std::uint32_t id : ids_) {
    const WatchRow* row = model_->Find(id);
    if (row == nullptr) continue;
    const QColor line = kColours[colour++ % std::size(kColours)];
    const auto segments = komumikacna::watch::Decimate(*row->history, from, now_ms, columns);
    bool first = true;
    for (const auto& segment : segments) {
      QList<QPointF> points;
      points.reserve(static_cast<qsizetype>(segment.size()));
      for (const auto& point : segment) {
        points.append(QPointF(point.time_ms, point.value));
        low = std::min(low, point.value);
        high = std::max(high, point.value);
      }
      const std::size_t position = used++;
      QLineSeries* series = PooledSeries(position);
      if (series->name() != row->name) series->setName(row->name);
      if (series->color() != line) series->setColor(line);
      series->replace(points);
      if (!series->isVisible()) {
        series->setVisible(true);
        pool_in_legend_[position] = true;  // showing a series shows its legend entry
      }
      // One legend entry per row, not per segment.
      if (pool_in_legend_[position] != first) {
        if (QLegendMarker* marker = trend->legend()->markers(series).value(0)) {
          marker->setVisible(first);
        }
        pool_in_legend_[position] = first;
      }
      first = false;
      points_drawn_ += segment.size();
    }
  }
  for (std::size_t unused = used; unused < pool_.size(); ++unused) {
    if (!pool_[unused]->isVisible()) continue;
    pool_[unused]->clear();
    pool_[unused]->setVisible(false);
    if (QLegendMarker* marker = trend->legend()->markers(pool_[unused]).value(0)) {
      marker->setVisible(false);
    }
    pool_in_legend_[unused] = false;
  }
  series_drawn_ = static_cast<int>(used);
  time_axis->setRange(QDateTime::fromMSecsSinceEpoch(from), QDateTime::fromMSecsSinceEpoch(now_ms));
  static_cast<QDateTimeAxis*>(time_axis)
      ->setFormat(VisibleMs() > 3'600'000 ? QStringLiteral("dd HH:mm") : QStringLiteral("HH:mm:ss"));
  if (low > high) {
    low = 0;
    high = 1;
  } else if (low == high) {  // a flat line in the middle
    low -= 1;
    high += 1;
  } else {
    const double margin = (high - low) * 0.05;
    low -= margin;
    high += margin;
  }
  static_cast<QValueAxis*>(value_axis)->setRange(low, high);
}

void TrendView::wheelEvent(QWheelEvent* event) {
  const int delta = event->angleDelta().y();
  if (delta == 0) return;
  zoom_ = std::clamp(delta > 0 ? zoom_ * kZoomStep : zoom_ / kZoomStep, 1.0, kMostZoom);
  RedrawNow(right_ms_);
  event->accept();
}

void TrendView::mouseMoveEvent(QMouseEvent* event) {
  ShowPointer(event->position());
  QChartView::mouseMoveEvent(event);
}

void TrendView::ShowPointer(QPointF at) {
  QChart* trend = chart();
  const QPointF scene = mapToScene(at.toPoint());
  const QPointF in_chart = trend->mapFromScene(scene);
  if (!trend->plotArea().contains(in_chart)) {
    pointer_text_->setText(QString());
    return;
  }
  // The time under the pointer, and each drawn row's sample nearest before it.
  const auto time = static_cast<std::int64_t>(trend->mapToValue(in_chart).x());
  QString text = QDateTime::fromMSecsSinceEpoch(time).toString(QStringLiteral("HH:mm:ss"));
  for (const std::uint32_t id : ids_) {
    const WatchRow* row = model_->Find(id);
    if (row == nullptr || row->history->Size() == 0) continue;
    const std::size_t after = row->history->LowerBound(time + 1);
    if (after == 0) continue;
    const double value = row->history->ValueAt(after - 1);
    text += QStringLiteral("\n") + row->name + QStringLiteral(": ") +
            (std::isnan(value) ? QStringLiteral("(no value)") : QString::number(value, 'g', 10));
  }
  pointer_text_->setText(text);
  pointer_text_->setPos(in_chart + QPointF(8, 4));
}

QString TrendView::PointerText() const { return pointer_text_->text(); }
