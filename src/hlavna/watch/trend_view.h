// The trend: the selected rows' histories as lines against time (Qt Charts), decimated to
// the plot's width. A failed poll is a gap. The span is chosen from 1 minute to 24 hours;
// the mouse wheel zooms in and out of it; the value under the pointer is shown; Pause
// stops the picture (recording and polling go on).
#pragma once

#include <QChartView>
#include <cstdint>
#include <vector>

class QGraphicsSimpleTextItem;
class QLineSeries;
class WatchModel;

class TrendView : public QChartView {
  Q_OBJECT

 public:
  TrendView(WatchModel* model, QWidget* parent);

  // The rows drawn, by id.
  void SetRows(std::vector<std::uint32_t> ids);
  void SetSpanMs(std::int64_t span_ms);
  std::int64_t SpanMs() const { return span_ms_; }
  // The visible span after zooming (SpanMs divided by the zoom).
  std::int64_t VisibleMs() const;
  void SetPaused(bool paused);
  bool Paused() const { return paused_; }
  // Draws the rows again as they are now (unless paused); `now_ms` the right edge.
  void Redraw(std::int64_t now_ms);
  // Draws now, even when paused (a saved picture shows what is drawn).
  void RedrawNow(std::int64_t now_ms);

  // What the last Redraw drew: series (a row with gaps draws one per segment) and points.
  int SeriesDrawn() const { return series_drawn_; }
  std::size_t PointsDrawn() const { return points_drawn_; }
  // The text shown for the pointer's place, "" when it is not over the plot.
  QString PointerText() const;

 protected:
  void wheelEvent(QWheelEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  void ShowPointer(QPointF at);
  // The series at `position` of the pool, made and attached when the pool is shorter.
  QLineSeries* PooledSeries(std::size_t position);

  WatchModel* model_;
  std::vector<std::uint32_t> ids_;
  std::int64_t span_ms_ = 60'000;
  double zoom_ = 1;
  bool paused_ = false;
  std::int64_t right_ms_ = 0;
  int series_drawn_ = 0;
  std::size_t points_drawn_ = 0;
  QGraphicsSimpleTextItem* pointer_text_ = nullptr;
  // Series are kept from one drawing to the next and given new points: making and attaching
  // series costs far more than the points they draw. The first SeriesDrawn() are in use.
  std::vector<QLineSeries*> pool_;
  std::vector<bool> pool_in_legend_;  // whether a pooled series' legend entry shows
};
