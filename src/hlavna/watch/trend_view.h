// The trend: the selected rows' histories as lines against time, painted here, each row's
// columns kept between drawings (komumikacna::watch::ColumnCache) so a redraw reads only new
// samples. A failed poll is a gap. The span is chosen from 1 minute to 24 hours; the wheel
// or + and - zoom into it, 0 resets; the value under the pointer is shown; Pause stops the
// picture (recording and polling go on). At most kMostRows rows are drawn.
#pragma once

#include <QColor>
#include <QFrame>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "komumikacna/watch/column_cache.h"

class WatchModel;

class TrendView : public QFrame {
  Q_OBJECT

 public:
  // One line per colour, so every line drawn is told apart by its colour alone.
  static constexpr std::size_t kMostRows = 10;

  TrendView(WatchModel* model, QWidget* parent);

  // The rows to draw, by id (the first kMostRows are drawn).
  void SetRows(std::vector<std::uint32_t> ids);
  void SetSpanMs(std::int64_t span_ms);
  // The visible span after zooming (SpanMs divided by the zoom, at least 1 s).
  std::int64_t VisibleMs() const;
  void SetPaused(bool paused);
  bool Paused() const { return paused_; }
  // Draws the rows again as they are now (unless paused); `now_ms` the right edge.
  void Redraw(std::int64_t now_ms);
  // Draws now, even when paused (a saved picture shows what is drawn).
  void RedrawNow(std::int64_t now_ms);

  // What the last Redraw drew: rows with a line, lines (a row with gaps draws one per
  // segment) and points.
  int RowsDrawn() const;
  int LinesDrawn() const;
  std::size_t PointsDrawn() const;
  // "Showing 10 of 2,000 selected rows" when more are selected than drawn, else "".
  QString CappedText() const;
  // The text shown for the pointer's place, "" when it is not over the plot.
  QString PointerText() const { return pointer_text_; }
  // The plot's place in the view and the point where `time_ms` and `value` are drawn.
  QRectF PlotRect() const;
  QPointF PositionOf(std::int64_t time_ms, double value) const;
  // For assistive technology: the span and each drawn row with its latest value.
  QString Summary() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  struct DrawnRow {
    std::uint32_t id;
    QString name;
    QColor colour;
    std::vector<std::vector<komumikacna::watch::TrendPoint>> segments;
  };

  void Zoom(double zoom);
  void ShowPointer(QPointF at);
  // Where `time_ms` and `value` are drawn in `plot` (far off it only so far).
  QPointF PositionIn(const QRectF& plot, double time_ms, double value) const;
  // The contents less a margin: the axes' labels, the plot and the legend.
  QRectF Inside() const;
  std::vector<double> ValueTicks() const;
  // Lays the legend out from the top of `area`, one entry per drawn row and the capped
  // rows' text, painting it when `painter` is given; returns its height.
  double FlowLegend(QPainter* painter, const QRectF& area) const;
  void PaintAxes(QPainter& painter, const QRectF& plot) const;
  void PaintLines(QPainter& painter, const QRectF& plot) const;
  void PaintPointerText(QPainter& painter) const;

  WatchModel* model_;
  std::vector<std::uint32_t> ids_;
  std::int64_t span_ms_ = 60'000;
  double zoom_ = 1;
  bool paused_ = false;
  std::int64_t right_ms_ = 0;
  // The drawn rows' columns, kept from one drawing to the next.
  std::unordered_map<std::uint32_t, komumikacna::watch::ColumnCache> caches_;
  std::vector<DrawnRow> drawn_;
  double low_ = 0, high_ = 1;  // the value axis
  QPointF pointer_;
  QString pointer_text_;
};
