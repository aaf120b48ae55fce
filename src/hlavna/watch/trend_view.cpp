/*
 * Draws the selected rows' histories as coloured lines over a time axis that ends at the last
 * redraw's time. RedrawNow looks the rows up in the model, brings their cached columns up to date,
 * and fixes the drawn segments, the value axis and the right edge; paintEvent then draws from that
 * state. The setters change only the selection, span and pause flag, so a Redraw must follow
 * before new lines are gathered. Wheel, keys and resizing redraw at the same right edge, paused or
 * not. Painting and the pointer's text share PlotRect, which depends on the axis labels and the
 * legend's height.
 */
#include "hlavna/watch/trend_view.h"

#include <QDateTime>
#include <QKeyEvent>
#include <QLocale>
#include <QPainter>
#include <QPolygonF>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "hlavna/watch/watch_model.h"

namespace {

// Line colours in turn; a row keeps its colour over all its segments.
const QColor kColours[] = {QColor(0x1f, 0x77, 0xb4), QColor(0xd6, 0x27, 0x28),
                           QColor(0x2c, 0xa0, 0x2c), QColor(0xff, 0x7f, 0x0e),
                           QColor(0x94, 0x67, 0xbd), QColor(0x8c, 0x56, 0x4b),
                           QColor(0xe3, 0x77, 0xc2), QColor(0x7f, 0x7f, 0x7f),
                           QColor(0xbc, 0xbd, 0x22), QColor(0x17, 0xbe, 0xcf)};
// RedrawNow indexes this table by the number of rows drawn so far, so a table shorter than
// kMostRows would be read past its end.
static_assert(std::size(kColours) == TrendView::kMostRows);

constexpr double kZoomStep = 1.25;
// On a 24 hour span this zoom leaves 86.4 s visible. On spans below 1000 s the kLeastVisibleMs
// floor is met first: a 60 s span reaches it at a zoom of 60.
constexpr double kMostZoom = 1000;
constexpr std::int64_t kLeastVisibleMs = 1000;
constexpr std::int64_t kHourMs = 3'600'000;
constexpr int kMargin = 4;
constexpr int kSwatch = 14;  // a legend entry's line

// The time axis' steps: the first that leaves room for its labels is used.
constexpr std::int64_t kTimeSteps[] = {
    1'000,     2'000,     5'000,     10'000,     15'000,     30'000,     60'000,
    120'000,   300'000,   600'000,   900'000,    1'800'000,  3'600'000,  7'200'000,
    10'800'000, 21'600'000, 43'200'000, 86'400'000};

QString TimeText(std::int64_t time_ms, bool with_day) {
  return QDateTime::fromMSecsSinceEpoch(time_ms).toString(
      with_day ? QStringLiteral("dd HH:mm") : QStringLiteral("HH:mm:ss"));
}

// Ten significant digits, trailing zeros dropped, with an exponent for very large or small values.
// PlotRect measures this same text to size the left margin, so both must keep using this one form.
QString ValueText(double value) { return QString::number(value, 'g', 10); }

// A step of 1, 2 or 5 times a power of ten near `rough`.
double NiceStep(double rough) {
  // For 27.5 the power is 10 and the fraction 2.75, which gives 2 and so a step of 20. `rough`
  // must be above zero, or the logarithm has no finite value.
  const double power = std::pow(10.0, std::floor(std::log10(rough)));
  const double fraction = rough / power;
  return (fraction < 1.5 ? 1 : fraction < 3.5 ? 2 : fraction < 7.5 ? 5 : 10) * power;
}

// Three significant digits in the largest unit that gives at least 1: 45,000 ms is "45 s", 90,000
// ms "1.5 min" and 5,400,000 ms "1.5 h".
QString SpanText(std::int64_t ms) {
  const double seconds = static_cast<double>(ms) / 1000;
  if (seconds < 60) return QString::number(seconds, 'g', 3) + QStringLiteral(" s");
  if (seconds < 3600) return QString::number(seconds / 60, 'g', 3) + QStringLiteral(" min");
  return QString::number(seconds / 3600, 'g', 3) + QStringLiteral(" h");
}

}  // namespace

// The model is kept as a plain pointer and used unchecked on redraws, pointer moves and in
// Summary, so it must be valid whenever these run.
TrendView::TrendView(WatchModel* model, QWidget* parent) : QFrame(parent), model_(model) {
  setObjectName(QStringLiteral("TrendV"));
  setAccessibleName(QStringLiteral("Trend"));
  // With no ids this only sets the accessible description, so that it is there before anything is
  // selected.
  SetRows({});
  setFrameShape(QFrame::StyledPanel);
  // Without tracking, Qt reports moves only while a button is held, and the value under a hovering
  // pointer would not show.
  setMouseTracking(true);
  // The zoom keys arrive only with keyboard focus; this policy gives it by Tab, click or wheel.
  setFocusPolicy(Qt::StrongFocus);
}

// Takes the list over and renews the accessible description, whose end tells when rows are left
// out. The lines drawn before stay until the next redraw.
void TrendView::SetRows(std::vector<std::uint32_t> ids) {
  ids_ = std::move(ids);
  const QString capped = CappedText();
  setAccessibleDescription(
      QStringLiteral("The selected rows' values against time; + and - zoom, 0 resets the zoom") +
      (capped.isEmpty() ? QString() : QStringLiteral(". ") + capped));
}

// Choosing a span drops the zoom, so the whole of the new span is visible.
void TrendView::SetSpanMs(std::int64_t span_ms) {
  span_ms_ = span_ms;
  zoom_ = 1;
}

std::int64_t TrendView::VisibleMs() const {
  return std::max<std::int64_t>(kLeastVisibleMs,
                                static_cast<std::int64_t>(static_cast<double>(span_ms_) / zoom_));
}

void TrendView::SetPaused(bool paused) { paused_ = paused; }

void TrendView::Redraw(std::int64_t now_ms) {
  if (!paused_) RedrawNow(now_ms);
}

// Rebuilds what is painted. The order matters: the segments are gathered and converted first, the
// axis is fitted to them, and only then can the pointer's text be placed, as PlotRect depends on
// both the axis and the drawn rows.
void TrendView::RedrawNow(std::int64_t now_ms) {
  right_ms_ = now_ms;
  const std::int64_t from = now_ms - VisibleMs();
  // Columns about a pixel wide, by the view's width rather than the plot's: the plot's
  // width follows its labels, and every change of the columns' width reads the rows anew.
  const std::int64_t column_ms =
      (VisibleMs() + contentsRect().width() - 1) / std::max(1, contentsRect().width());
  std::unordered_map<std::uint32_t, komumikacna::watch::ColumnCache> kept;
  drawn_.clear();
  double low = std::numeric_limits<double>::infinity();
  // Starting with low above high lets the test after the loop tell that no finite value was met.
  double high = -low;
  for (const std::uint32_t id : ids_) {
    // Counts the rows drawn, not the ids tried, so an id the model no longer knows uses up neither
    // a place nor a colour.
    if (drawn_.size() == kMostRows) break;
    const WatchRow* row = model_->Find(id);
    if (row == nullptr) continue;
    auto found = caches_.find(id);
    // A row drawn last time has its columns moved over to `kept`; a new row starts with an empty
    // cache. Swapping the maps after the loop drops the rest.
    komumikacna::watch::ColumnCache& cache =
        kept.emplace(id, found == caches_.end() ? komumikacna::watch::ColumnCache()
                                                : std::move(found->second))
            .first->second;
    // The column width is rounded up to whole milliseconds, so it cannot be 0: 60,000 ms over 700
    // pixels gives 86 ms, and 1000 ms over 1920 pixels gives 1 ms.
    cache.Update(*row->history, from, column_ms);
    DrawnRow drawn{id, QString::fromStdString(row->name), kColours[drawn_.size()],
                   cache.Segments(now_ms)};
    // The columns hold readings; the trend draws them in the row's units of now.
    for (auto& segment : drawn.segments) {
      for (auto& point : segment) {
        // Changes the drawn row's own segments. The cache keeps readings, so a change of the row's
        // units shows at the next redraw without reading the history anew.
        point.value = row->Shown(point.value);
        if (!std::isfinite(point.value)) continue;  // an infinite reading is drawn off the plot
        low = std::min(low, point.value);
        high = std::max(high, point.value);
      }
    }
    drawn_.push_back(std::move(drawn));
  }
  caches_ = std::move(kept);  // the rows no longer drawn let go of their columns
  if (low > high) {
    // Nothing finite to show: an axis from 0 to 1 keeps the divisions by high_ - low_ sound.
    low = 0;
    high = 1;
  } else if (low == high) {  // a flat line in the middle
    // A constant 5 gets an axis from 4 to 6.
    low -= 1;
    high += 1;
  } else {
    // Values from 0 to 100 get an axis from -5 to 105, so the extremes do not lie on the plot's
    // frame.
    const double margin = (high - low) * 0.05;
    low -= margin;
    high += margin;
  }
  low_ = low;
  high_ = high;
  // The picture has moved under a resting pointer, so its time and values are worked out again.
  // Empty text means the pointer is not over the plot.
  if (!pointer_text_.isEmpty()) ShowPointer(pointer_);
  update();
}

int TrendView::RowsDrawn() const {
  // A row without samples in view stays in drawn_, keeping its legend entry and colour, but is not
  // counted here.
  return static_cast<int>(std::count_if(drawn_.begin(), drawn_.end(),
                                        [](const DrawnRow& row) { return !row.segments.empty(); }));
}

int TrendView::LinesDrawn() const {
  int lines = 0;
  for (const DrawnRow& row : drawn_) lines += static_cast<int>(row.segments.size());
  return lines;
}

std::size_t TrendView::PointsDrawn() const {
  std::size_t points = 0;
  for (const DrawnRow& row : drawn_) {
    for (const auto& segment : row.segments) points += segment.size();
  }
  return points;
}

QString TrendView::CappedText() const {
  if (ids_.size() <= kMostRows) return QString();
  return QStringLiteral("Showing %1 of %2 selected rows")
      .arg(QLocale().toString(static_cast<qulonglong>(kMostRows)),
           QLocale().toString(static_cast<qulonglong>(ids_.size())));
}

QString TrendView::Summary() const {
  QStringList parts{QStringLiteral("Span ") + SpanText(VisibleMs())};
  for (const DrawnRow& drawn : drawn_) {
    const WatchRow* row = model_->Find(drawn.id);
    if (row == nullptr) continue;
    // Takes the value from the model as it is now, not from the drawn segments, so it may be newer
    // than a paused picture.
    parts << QString::fromStdString(row->name) + QStringLiteral(": ") +
                 (row->value ? WithUnits(*row, ValueText(row->Shown(*row->value)))
                             : QStringLiteral("(no value)"));
  }
  if (!CappedText().isEmpty()) parts << CappedText();
  return parts.join(QStringLiteral("; "));
}

// ---- layout and painting ----

double TrendView::FlowLegend(QPainter* painter, const QRectF& area) const {
  const QFontMetricsF metrics(font());
  const double line = metrics.height();
  double x = area.left();
  double y = area.top();
  for (const DrawnRow& row : drawn_) {
    const double width = kSwatch + 4 + metrics.horizontalAdvance(row.name) + 12;
    // The first test keeps an entry wider than the whole area at the start of its line instead of
    // leaving an empty line above it.
    if (x > area.left() && x + width > area.right()) {  // on to the next line
      x = area.left();
      y += line;
    }
    if (painter != nullptr) {
      painter->setPen(QPen(row.colour, 2));
      painter->drawLine(QPointF(x, y + line / 2), QPointF(x + kSwatch, y + line / 2));
      painter->setPen(palette().color(QPalette::Text));
      painter->drawText(QRectF(x + kSwatch + 4, y, width, line), Qt::AlignLeft | Qt::AlignVCenter,
                        row.name);
    }
    x += width;
  }
  if (!drawn_.empty()) y += line;
  const QString capped = CappedText();
  if (!capped.isEmpty()) {
    if (painter != nullptr) {
      painter->setPen(palette().color(QPalette::Text));
      painter->drawText(QRectF(area.left(), y, area.width(), line), Qt::AlignLeft | Qt::AlignVCenter,
                        capped);
    }
    y += line;
  }
  return y - area.top();
}

std::vector<double> TrendView::ValueTicks() const {
  // An axis from -5 to 105 gives a rough step of 27.5, made 20, and ticks at 0, 20 and so on to
  // 100. The rounding in NiceStep yields about two to seven ticks; the limit of 20 is a backstop.
  const double step = NiceStep((high_ - low_) / 4);
  std::vector<double> ticks;
  for (double tick = std::ceil(low_ / step) * step; tick <= high_ && ticks.size() < 20; tick += step) {
    // Repeated adding can miss zero by a rounding error, which would be labelled as a tiny number
    // with an exponent, and rounding up from below zero gives a negative zero.
    ticks.push_back(std::abs(tick) < step * 1e-9 ? 0 : tick);
  }
  return ticks;
}

QRectF TrendView::Inside() const {
  return QRectF(contentsRect()).adjusted(kMargin, kMargin, -kMargin, -kMargin);
}

QRectF TrendView::PlotRect() const {
  const QFontMetricsF metrics(font());
  const QRectF inside = Inside();
  double label_width = 0;
  for (const double tick : ValueTicks()) {
    label_width = std::max(label_width, metrics.horizontalAdvance(ValueText(tick)));
  }
  const double legend = FlowLegend(nullptr, inside);
  const double left = inside.left() + label_width + kMargin;
  const double top = inside.top() + metrics.height() / 2;  // room for the top label's half
  // From the bottom up: the legend, a margin and one line of time labels. paintEvent places the
  // legend by the same sums.
  const double bottom = inside.bottom() - legend - metrics.height() - kMargin;
  // Room for half the last time label (either form is about as wide).
  const double right = inside.right() - metrics.horizontalAdvance(QStringLiteral("00:00:00")) / 2;
  // At least one pixel each way, even in a tiny view, since ShowPointer divides by the plot's
  // width.
  return QRectF(QPointF(left, top), QPointF(std::max(left + 1, right), std::max(top + 1, bottom)));
}

QPointF TrendView::PositionOf(std::int64_t time_ms, double value) const {
  return PositionIn(PlotRect(), static_cast<double>(time_ms), value);
}

QPointF TrendView::PositionIn(const QRectF& plot, double time_ms, double value) const {
  const double from = static_cast<double>(right_ms_ - VisibleMs());
  // Values grow upwards while y grows downwards. With a 200 pixel plot and an axis from 0 to 1,
  // the value 10 would lie 2000 pixels above the bottom and is held 200 above the top.
  const double y = plot.bottom() - (value - low_) / (high_ - low_) * plot.height();
  // Far outside the plot only as far as the painter's coordinates stay sound.
  return {plot.left() + (time_ms - from) / static_cast<double>(VisibleMs()) * plot.width(),
          std::clamp(y, plot.top() - plot.height(), plot.bottom() + plot.height())};
}

void TrendView::paintEvent(QPaintEvent* event) {
  QFrame::paintEvent(event);  // the frame
  QPainter painter(this);
  const QRectF plot = PlotRect();
  PaintAxes(painter, plot);
  PaintLines(painter, plot);
  const QRectF inside = Inside();
  FlowLegend(&painter, QRectF(inside.left(), plot.bottom() + QFontMetricsF(font()).height() + kMargin,
                              inside.width(), inside.height()));
  // Comes last so that the box covers the lines and legend, and because it leaves its brush set on
  // the painter, which would fill a plot frame drawn after it.
  if (!pointer_text_.isEmpty()) PaintPointerText(painter);
}

void TrendView::PaintAxes(QPainter& painter, const QRectF& plot) const {
  const QFontMetricsF metrics(font());
  const QColor grid = palette().color(QPalette::Midlight);
  const QColor text = palette().color(QPalette::Text);
  const double line = metrics.height();
  for (const double tick : ValueTicks()) {
    // Only y is used, so any time will do.
    const double y = PositionIn(plot, 0, tick).y();
    painter.setPen(grid);
    painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
    painter.setPen(text);
    painter.drawText(QRectF(contentsRect().left(), y - line / 2, plot.left() - kMargin - contentsRect().left(), line),
                     Qt::AlignRight | Qt::AlignVCenter, ValueText(tick));
  }
  // Time ticks at whole steps of local time, as many as their labels leave room for.
  const bool with_day = VisibleMs() > kHourMs;
  // The two line heights added are the gap between neighbouring labels.
  const double label_width = metrics.horizontalAdvance(TimeText(right_ms_, with_day)) + 2 * line;
  const auto fits = static_cast<std::int64_t>(std::max(1.0, plot.width() / label_width));
  std::int64_t step = kTimeSteps[std::size(kTimeSteps) - 1];
  for (const std::int64_t candidate : kTimeSteps) {
    // A 600 pixel plot with 100 pixel labels fits 6. For a 60 s span 5 s steps would make 12, so
    // 10 s is taken. If no step fits, the longest one, a day, stays.
    if (VisibleMs() / candidate <= fits) {
      step = candidate;
      break;
    }
  }
  const std::int64_t from = right_ms_ - VisibleMs();
  const std::int64_t offset = QDateTime::fromMSecsSinceEpoch(from).offsetFromUtc() * 1000LL;
  // Rounds up in local time, then goes back to UTC. At an offset of 5:30 with hourly steps, a left
  // edge of 10:10 UTC is 15:40 local, so the first tick is 16:00 local, 10:30 UTC.
  const std::int64_t first = ((from + offset + step - 1) / step) * step - offset;
  for (std::int64_t tick = first; tick <= right_ms_; tick += step) {
    const double x = PositionIn(plot, static_cast<double>(tick), low_).x();
    painter.setPen(grid);
    painter.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
    painter.setPen(text);
    painter.drawText(QRectF(x - label_width / 2, plot.bottom() + 2, label_width, line),
                     Qt::AlignCenter, TimeText(tick, with_day));
  }
  painter.setPen(palette().color(QPalette::Mid));
  painter.drawRect(plot);
  if (ids_.empty()) {
    painter.setPen(palette().color(QPalette::PlaceholderText));
    painter.drawText(plot, Qt::AlignCenter | Qt::TextWordWrap,
                     QStringLiteral("Select rows in the table to draw them here"));
  }
}

void TrendView::PaintLines(QPainter& painter, const QRectF& plot) const {
  painter.save();
  // Samples outside the axis would otherwise be drawn over labels and legend. The extra pixel
  // keeps lines on the right and bottom edges whole; save and restore confine the clip to the
  // lines.
  painter.setClipRect(plot.adjusted(0, 0, 1, 1));
  QPolygonF polyline;
  for (const DrawnRow& row : drawn_) {
    const QPen line(row.colour, 1);
    const QPen dot(row.colour, 3, Qt::SolidLine, Qt::RoundCap);
    for (const auto& segment : row.segments) {
      polyline.clear();
      for (const auto& point : segment) {
        polyline << PositionIn(plot, point.time_ms, point.value);
      }
      // A polyline of one point draws nothing, so the sample gets a round dot 3 pixels wide.
      if (polyline.size() == 1) {  // a lone sample between gaps
        painter.setPen(dot);
        painter.drawPoint(polyline.front());
      } else {
        painter.setPen(line);
        painter.drawPolyline(polyline);
      }
    }
  }
  painter.restore();
}

void TrendView::PaintPointerText(QPainter& painter) const {
  const QFontMetricsF metrics(font());
  const QRectF needed = metrics.boundingRect(QRectF(0, 0, 1000, 1000), Qt::AlignLeft, pointer_text_);
  // The 8 by 4 pixels added are the padding taken off again, 4 and 2 a side, when the text is
  // drawn.
  QRectF box(pointer_ + QPointF(10, 6), needed.size() + QSizeF(8, 4));
  // Kept inside the view: to the pointer's left or above it near the edges.
  if (box.right() > contentsRect().right()) box.moveRight(pointer_.x() - 10);
  if (box.bottom() > contentsRect().bottom()) box.moveBottom(pointer_.y() - 6);
  painter.setPen(palette().color(QPalette::Mid));
  painter.setBrush(palette().color(QPalette::ToolTipBase));
  painter.drawRect(box);
  painter.setPen(palette().color(QPalette::ToolTipText));
  painter.drawText(box.adjusted(4, 2, -4, -2), Qt::AlignLeft, pointer_text_);
}

// ---- pointer, wheel and keys ----

void TrendView::Zoom(double zoom) {
  zoom_ = std::clamp(zoom, 1.0, kMostZoom);
  // Keeps the right edge where it is, so a paused picture zooms in place.
  RedrawNow(right_ms_);
}

void TrendView::wheelEvent(QWheelEvent* event) {
  const int delta = event->angleDelta().y();
  if (delta == 0) return;
  // Only the direction counts: each event is one step however far the wheel turned.
  Zoom(delta > 0 ? zoom_ * kZoomStep : zoom_ / kZoomStep);
  event->accept();
}

void TrendView::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Plus:
    // On many keyboards plus is Shift and the equals key; this spares the Shift.
    case Qt::Key_Equal:
      Zoom(zoom_ * kZoomStep);
      return;
    case Qt::Key_Minus:
      Zoom(zoom_ / kZoomStep);
      return;
    case Qt::Key_0:
      Zoom(1);
      return;
    default:
      QFrame::keyPressEvent(event);
  }
}

void TrendView::mouseMoveEvent(QMouseEvent* event) {
  ShowPointer(event->position());
  QFrame::mouseMoveEvent(event);
}

void TrendView::leaveEvent(QEvent* event) {
  // Empty text also stops RedrawNow from bringing the box back at the last position.
  pointer_text_.clear();
  update();
  QFrame::leaveEvent(event);
}

void TrendView::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  // A new width changes the column width, so the columns are gathered again. Zero means nothing
  // has been drawn yet, and there is no right edge to keep.
  if (right_ms_ != 0) RedrawNow(right_ms_);
}

void TrendView::ShowPointer(QPointF at) {
  pointer_ = at;
  const QRectF plot = PlotRect();
  if (!plot.contains(at)) {
    pointer_text_.clear();
    update();
    return;
  }
  // The time under the pointer, and each drawn row's sample nearest before it.
  const auto time = right_ms_ - VisibleMs() +
                    static_cast<std::int64_t>((at.x() - plot.left()) / plot.width() *
                                              static_cast<double>(VisibleMs()));
  QString text = QDateTime::fromMSecsSinceEpoch(time).toString(
      VisibleMs() > kHourMs ? QStringLiteral("dd HH:mm:ss") : QStringLiteral("HH:mm:ss"));
  for (const DrawnRow& drawn : drawn_) {
    const WatchRow* row = model_->Find(drawn.id);
    if (row == nullptr) continue;
    // Asking for time + 1 lets a sample taken exactly at `time` count. The history itself is
    // searched, not the drawn columns, so the text gives a recorded sample; a row with none that
    // early is left out.
    const std::size_t after = row->history->LowerBound(time + 1);
    if (after == 0) continue;
    const double value = row->Shown(row->history->ValueAt(after - 1));
    text += QStringLiteral("\n") + QString::fromStdString(row->name) +
            QStringLiteral(": ") +
            (std::isnan(value) ? QStringLiteral("(no value)") : WithUnits(*row, ValueText(value)));
  }
  pointer_text_ = text;
  update();
}
