/*
 * Lets the user add, pause, retime, record and chart watched values. A new row goes into the model
 * first, which gives it its id, and then, unless its values are pushed, to the shared
 * WatchCommands for the poller worker. Batches applied to the table reach the model and the CSV
 * recorder as its sinks; the model's signal only marks the trend as stale, and a timer redraws it.
 * The selection decides what the trend draws and what the buttons act on; while rows are removed
 * its handler is muted, then called by hand.
 */
#include "hlavna/watch/watch_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QSpinBox>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QTimer>
#include <algorithm>
#include <unordered_set>

#include "hlavna/logs/display_text.h"
#include "hlavna/watch/outlet_controls.h"
#include "hlavna/watch/trend_view.h"
#include "hlavna/watch/watch_model.h"
#include "hlavna/watch/window_sample_outlet.h"
#include "hlavna/window/anchors.h"
#include "hlavna/window/controls.h"
#include "hlavna/window/event_hook.h"
#include "komumikacna/watch/push_values.h"
#include "komumikacna/watch/watch_poller.h"
#include "komumikacna/watchlist/watch_list.h"
#include "komumikacna/workers/ui_channel.h"

using namespace komumikacna;
using namespace komumikacna::watch;

namespace {

struct Span {
  const char* name;
  std::int64_t ms;
};
// spanCB is filled from this table in order and its index is used here directly; entry 1, "5 min",
// gives 300,000 ms.
constexpr Span kSpans[] = {{"1 min", 60'000},         {"5 min", 300'000},
                           {"15 min", 900'000},       {"1 h", 3'600'000},
                           {"6 h", 21'600'000},       {"24 h", 86'400'000}};

constexpr int kRedrawMs = 250;
constexpr int kFlushMs = 500;  // a recording reaches its file at least once a second

std::int64_t NowMs() { return QDateTime::currentMSecsSinceEpoch(); }

QPushButton* NewButton(QWidget* page, Anchors& anchors, const char* name, const char* caption,
                       QRect design, const char* hint) {
  auto* button = Named(new QPushButton(QString::fromUtf8(caption), page), name, hint);
  anchors.Place(button, design);
  return button;
}

}  // namespace

// The recorder and the outlet take the model's table while they are built, so model_ must be
// declared ahead of both in the class.
WatchPage::WatchPage(QTabWidget* tabs, Anchors& anchors, QStatusBar* status)
    : Page(tabs, "WatchTAB", "Watch", anchors),
      status_(status),
      model_(new WatchModel(this)),
      redraw_timer_(new QTimer(this)),
      flush_timer_(new QTimer(this)),
      commands_(std::make_shared<WatchCommands>()),
      outlet_(std::make_shared<WindowSampleOutlet>(this, model_->table())),
      recorder_(model_->table()) {
  // The model registered itself in its own constructor; with the recorder added, each batch
  // reaches both.
  model_->table().AddSink(recorder_);
  pauseB = NewButton(this, anchors_, "pauseB", "&Pause", QRect(16, 8, 72, 25),
                     " Stop polling the selected rows ");
  resumeB = NewButton(this, anchors_, "resumeB", "Res&ume", QRect(92, 8, 72, 25),
                      " Poll the selected rows again ");
  removeB = NewButton(this, anchors_, "removeB", "Remo&ve", QRect(168, 8, 72, 25),
                      " Remove the selected rows (Delete) ");
  recordB = NewButton(this, anchors_, "recordB", "&Record to CSV...", QRect(252, 8, 128, 25),
                      " Append every sample to a CSV file ");
  stopRecordB = NewButton(this, anchors_, "stopRecordB", "S&top Recording",
                          QRect(384, 8, 112, 25), " Close the CSV file ");
  stopRecordB->setEnabled(false);
  savePngB = NewButton(this, anchors_, "savePngB", "Save Chart as P&NG...",
                       QRect(500, 8, 150, 25), " Save the trend as shown ");
  sending_ = new OutletControls(this, anchors_, model_->table());

  // The selected rows' properties, each with its caption above it.
  intervalSPE = NewSpin(this, "intervalSPE", kMinIntervalMs, kMaxIntervalMs, 1000,
                        " Poll interval ms ");
  intervalSPE->setSuffix(QStringLiteral(" ms"));
  PlaceCaptioned(intervalSPE, "Poll &interval", QRect(16, 54, 96, 25));
  scaleSPE = Named(new QDoubleSpinBox(this), "scaleSPE",
                   " Scale of the selected rows: shown = reading x scale + offset ");
  scaleSPE->setRange(-1e9, 1e9);
  scaleSPE->setDecimals(6);
  scaleSPE->setValue(1);
  PlaceCaptioned(scaleSPE, "Sca&le", QRect(118, 54, 104, 25));
  offsetSPE = Named(new QDoubleSpinBox(this), "offsetSPE",
                    " Offset of the selected rows: shown = reading x scale + offset ");
  offsetSPE->setRange(-1e9, 1e9);
  offsetSPE->setDecimals(6);
  PlaceCaptioned(offsetSPE, "Offs&et", QRect(228, 54, 104, 25));
  // The entries must stand in the order of WordOrder, because the index is cast to it and back.
  orderCB = NewList(this, "orderCB", {"ABCD", "CDAB", "BADC", "DCBA"}, 0,
                    " Word order of the selected 32-bit and float Modbus rows ");
  PlaceCaptioned(orderCB, "&Word order", QRect(338, 54, 72, 25));
  applyB = NewButton(this, anchors_, "applyB", "&Apply", QRect(416, 54, 60, 25),
                     " Apply interval, scale, offset and word order to the selected rows ");
  spanCB = NewList(this, "spanCB", {}, 0, " Time span of the trend ");
  // The first item added becomes current; the index handler is connected further down, once TrendV
  // exists, so filling the list cannot call it too early.
  for (const Span& span : kSpans) spanCB->addItem(QString::fromLatin1(span.name));
  PlaceCaptioned(spanCB, "Tren&d span", QRect(488, 54, 80, 25));
  pauseTrendCB = Named(new QCheckBox(QStringLiteral("Pause &Trend"), this), "pauseTrendCB",
                       " Hold the trend still; polling and recording go on ");
  anchors_.Place(pauseTrendCB, QRect(576, 54, 120, 25));

  WatchTV = Named(new QTableView(this), "WatchTV", " Watched values ");
  WatchTV->setAccessibleName(QStringLiteral("Watched values"));
  // setModel gives the view a new selection model, so it has to come before the connection to
  // selectionChanged below.
  WatchTV->setModel(model_);
  WatchTV->setSelectionBehavior(QAbstractItemView::SelectRows);
  WatchTV->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
  // One line a cell, cut in the middle: rows that differ at their ends (OIDs, addresses,
  // IDs) stay apart. Wrapped, an OID would break at its dots and show only its first arc.
  WatchTV->setWordWrap(false);
  WatchTV->setTextElideMode(Qt::ElideMiddle);
  WatchTV->verticalHeader()->setDefaultSectionSize(20);
  WatchTV->verticalHeader()->hide();
  // Name and Device share the room the other columns leave; those fit their contents.
  QHeaderView* header = WatchTV->horizontalHeader();
  header->setStretchLastSection(false);
  header->setSectionResizeMode(kWatchName, QHeaderView::Stretch);
  header->setSectionResizeMode(kWatchDevice, QHeaderView::Stretch);
  header->setMinimumSectionSize(24);
  for (int column = kWatchSource; column < kWatchColumnCount; ++column) {
    WatchTV->setColumnWidth(column, header->sectionSizeHint(column));
  }
  KeepFrameWhole(WatchTV);
  TrendV = new TrendView(model_, this);
  SetHint(TrendV, " The selected rows against time; the wheel or + and - zoom, 0 resets the zoom ");
  KeepFrameWhole(TrendV);
  // The table above the trend, both growing with the window: the table has the page's whole
  // width for its columns. The user moves the line.
  auto* splitter = Named(new QSplitter(Qt::Vertical, this), "watchSP");
  splitter->addWidget(WatchTV);
  splitter->addWidget(TrendV);
  splitter->setChildrenCollapsible(false);
  splitter->setStretchFactor(0, 1);
  splitter->setStretchFactor(1, 1);
  anchors_.Place(splitter, QRect(16, 86, 766, 230), kAllSides);
  splitter->setSizes({124, 106});  // the header and 5 rows; the trend below
  recordingLB = Named(new QLabel(this), "recordingLB");
  recordingLB->setTextFormat(Qt::PlainText);
  recordingLB->setAccessibleName(QStringLiteral("Recording"));
  // The outlets' line takes the right half (outlet_controls.cpp).
  anchors_.Place(recordingLB, QRect(16, 320, 376, 18), kLeftBottom);
  recordingSB = Named(new QLabel(status_), "recordingSB");
  recordingSB->setTextFormat(Qt::PlainText);
  recordingSB->setAccessibleName(QStringLiteral("Recording"));
  status_->addPermanentWidget(recordingSB);
  recordingSB->hide();
  FitColumns();

  connect(pauseB, &QPushButton::clicked, this, [this] { PauseSelected(true); });
  connect(resumeB, &QPushButton::clicked, this, [this] { PauseSelected(false); });
  connect(removeB, &QPushButton::clicked, this, &WatchPage::RemoveSelected);
  connect(recordB, &QPushButton::clicked, this, &WatchPage::RecordClick);
  connect(stopRecordB, &QPushButton::clicked, this, &WatchPage::StopRecording);
  connect(savePngB, &QPushButton::clicked, this, &WatchPage::SavePngClick);
  connect(applyB, &QPushButton::clicked, this, &WatchPage::ApplyPropertiesClick);
  connect(spanCB, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (index >= 0) TrendV->SetSpanMs(kSpans[index].ms);
    RedrawTrend();
  });
  // Pausing leaves the last drawing; resuming draws at once instead of waiting for the next tick.
  connect(pauseTrendCB, &QCheckBox::toggled, this, [this](bool paused) {
    TrendV->SetPaused(paused);
    if (!paused) RedrawTrend();
  });
  connect(WatchTV->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &WatchPage::SelectionChanged);
  connect(model_, &WatchModel::renamed, this, [this] { RedrawTrend(); });
  // Only a mark: however many batches arrive within 250 ms, the timer draws them once.
  connect(model_, &WatchModel::samplesApplied, this, [this] { trend_dirty_ = true; });
  EventHook::Install(WatchTV, QEvent::KeyPress, [this](QEvent* event) {
    // While a name is edited its keys go to the editor, not here.
    if (static_cast<QKeyEvent*>(event)->key() != Qt::Key_Delete) return false;
    RemoveSelected();
    return true;
  });
  connect(redraw_timer_, &QTimer::timeout, this, [this] {
    // A hidden page keeps its stale mark, so unless the trend is paused the first tick after it is
    // shown again draws what arrived meanwhile.
    if (!isVisible()) return;
    FitColumns();
    if (TrendV->Paused()) return;
    // Without new samples the trend still moves on with time: 1000 / 250 gives 4, so every fourth
    // idle tick redraws, about once a second.
    if (trend_dirty_ || ++idle_redraws_ >= 1000 / kRedrawMs) RedrawTrend();
  });
  redraw_timer_->start(kRedrawMs);
  connect(flush_timer_, &QTimer::timeout, this, &WatchPage::FlushRecording);
}

// The caption sits 18 above its control, so a control designed at y 54 has its caption at 36. The
// caption also names the control for assistive technology, once its & is taken out.
void WatchPage::PlaceCaptioned(QWidget* control, const char* caption, QRect design) {
  auto* label = Named(new QLabel(QString::fromUtf8(caption), this),
                      (control->objectName() + QStringLiteral("Label")).toLatin1().constData());
  label->setBuddy(control);
  control->setAccessibleName(label->text().remove(QLatin1Char('&')));
  anchors_.Place(label, QRect(design.left(), design.top() - 18, design.width() + 40, 16));
  anchors_.Place(control, design);
}

void WatchPage::FitColumns() {
  // The widest cell of the rows in sight (the view's own size hint would read up to a thousand
  // rows more), never narrower than the column's header; a column only grows, so
  // values that come and go do not make the table jump.
  const int first = WatchTV->rowAt(0);
  // rowAt gives -1 when no row is there, so an empty table leaves the widths alone.
  if (first < 0) return;
  int last = WatchTV->rowAt(WatchTV->viewport()->height() - 1);
  // Rows that do not fill the view leave its bottom edge empty, and the model's last row ends the
  // range.
  if (last < 0) last = model_->rowCount() - 1;
  QStyleOptionViewItem option;
  option.initFrom(WatchTV);
  QAbstractItemDelegate* delegate = WatchTV->itemDelegate();
  // The style takes its text margin off a cell twice when it paints, once in its size hint,
  // and the grid takes a pixel.
  const int painted =
      2 * (WatchTV->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, WatchTV) + 1) + 1;
  QHeaderView* header = WatchTV->horizontalHeader();
  for (int column = kWatchSource; column < kWatchColumnCount; ++column) {
    int width = header->sectionSizeHint(column);
    for (int row = first; row <= last; ++row) {
      width = std::max(width,
                       delegate->sizeHint(option, model_->index(row, column)).width() + painted);
    }
    if (width > WatchTV->columnWidth(column)) WatchTV->setColumnWidth(column, width);
  }
}

// The outlet is shared with the worker, so it is closed here, while the table it was built over
// still exists, instead of being left to its last owner.
WatchPage::~WatchPage() {
  poller_.RequestStop();
  outlet_->Close();
  sending_->Close();  // before the table goes: the outlets read its rows
  // The recorder is a member and goes before the model, which is a child of the page and deleted
  // by the QObject base; left registered, it would dangle in the table's sinks.
  model_->table().RemoveSink(recorder_);
}

// The worker starts with the first polled row, or again when the last one has ended. Callers add
// their command first, so a new worker finds it waiting in commands_.
void WatchPage::EnsurePoller() {
  if (!poller_.Running()) poller_ = StartWorker<TWatchPollerTH>(commands_, outlet_);
}

void WatchPage::AddWatch(const WatchRequest& request) {
  const WatchRow& row = model_->Add(request, intervalSPE->value());
  if (request.kind != SourceKind::Push) {
    commands_->Add(row.id, request, row.interval_ms);
    EnsurePoller();
  }
  // With nothing selected the trend would have no row to draw, so the new row, last in the model,
  // is selected; an existing selection is kept.
  if (WatchTV->selectionModel()->selectedRows().isEmpty()) {
    WatchTV->selectRow(model_->rowCount() - 1);
  }
  status_->showMessage(QStringLiteral("Watching ") + QString::fromStdString(row.name) +
                       QStringLiteral(" on ") +
                       QString::fromStdString(DeviceText(request)));
}

void WatchPage::AddWatchOnDevices(const WatchRequest& request,
                                  const std::vector<std::string>& hosts) {
  std::unordered_set<std::string> watched = model_->table().WatchedOn(request, hosts);
  std::size_t added = 0;
  for (const std::string& host : hosts) {
    // insert does the check and the marking at once. For hosts A, B, B with A watched before, one
    // row is added and 3 - 1 = 2 are counted as skipped.
    if (!watched.insert(host).second) continue;  // watched already, or listed twice
    WatchRequest each = request;
    each.host = host;
    AddWatch(each);
    ++added;
  }
  status_->showMessage(QStringLiteral("Watch on All Devices: %1 rows added, %2 skipped (already watched)")
                           .arg(added)
                           .arg(hosts.size() - added));
}

void WatchPage::FollowOnAllDevices(const std::string& element) {
  // No row is added here; FollowPush adds rows as MissingPushRows names them for an arriving body.
  model_->table().FollowOnAllDevices(element);
  status_->showMessage(QStringLiteral("Watching ") + QString::fromStdString(element) +
                       QStringLiteral(" of every device that pushes it"));
}

void WatchPage::FollowPush(const std::string& body) {
  const std::string device = PushDeviceId(body);
  if (device.empty()) return;
  const auto numbers = PushNumbers(body);
  WatchTable& table = model_->table();
  // Rows are added before the samples are made, so a new row can take its first value from this
  // same body.
  for (const WatchRequest& request : table.MissingPushRows(device, numbers)) AddWatch(request);
  const std::vector<Sample> samples = table.PushSamples(device, numbers, NowMs());
  if (!samples.empty()) AddBatch(table, samples);
}

std::vector<std::uint32_t> WatchPage::SelectedIds() const {
  // By the selection's ranges: rows are selected whole, and asking row by row whether all
  // its columns are selected costs milliseconds when thousands are.
  std::vector<std::uint32_t> ids;
  for (const QItemSelectionRange& range : WatchTV->selectionModel()->selection()) {
    for (int row = range.top(); row <= range.bottom(); ++row) {
      ids.push_back(model_->At(static_cast<std::size_t>(row)).id);
    }
  }
  // unique drops only neighbouring duplicates, so the sort must come first; it also makes front()
  // the lowest id, whose properties SelectionChanged shows.
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());  // ranges may overlap
  return ids;
}

void WatchPage::SelectionChanged() {
  // Set while rows are removed or replaced, when the view reports selections on a table that is
  // only half changed.
  if (removing_) return;
  const auto ids = SelectedIds();
  TrendV->SetRows(ids);
  if (!ids.empty()) {
    // Of several rows the fields show the one with the lowest id, and Apply then gives these
    // values to all of them.
    const WatchRow* row = model_->Find(ids.front());
    intervalSPE->setValue(row->interval_ms);
    scaleSPE->setValue(row->scale);
    offsetSPE->setValue(row->offset);
    orderCB->setCurrentIndex(static_cast<int>(row->request.order));
  }
  // A word order means something only to a Modbus row that reads two registers.
  orderCB->setEnabled(std::any_of(ids.begin(), ids.end(), [this](std::uint32_t id) {
    return TakesWordOrder(model_->Find(id)->request);
  }));
  RedrawTrend();
}

// Swaps all rows for the listed ones under a muted selection handler. The old ids are gathered
// before anything is removed, since positions shift as rows go, and each polled new row is sent to
// the poller under the id Add gave it.
void WatchPage::ReplaceRows(const std::vector<watchlist::ListedRow>& rows) {
  removing_ = true;
  std::vector<std::uint32_t> old;
  for (std::size_t position = 0; position < model_->Count(); ++position) {
    old.push_back(model_->At(position).id);
  }
  for (const std::uint32_t id : old) commands_->Remove(id);
  model_->Remove(old);
  for (const watchlist::ListedRow& listed : rows) {
    const WatchRow& row = model_->Add(listed.request, listed.interval_ms);
    // Before the view has painted the row: its name shows as renamed here.
    if (!listed.name.empty()) model_->table().Rename(row.id, listed.name);
    model_->table().SetUnits(row.id, listed.units);
    model_->SetScaling(row.id, listed.scale, listed.offset);
    if (listed.request.kind != SourceKind::Push) {
      commands_->Add(row.id, row.request, row.interval_ms);
      EnsurePoller();
    }
  }
  removing_ = false;
  WatchTV->clearSelection();
  if (model_->Count() > 0) WatchTV->selectRow(0);
  // Called by hand, because an empty list selects nothing and may raise no signal, yet the trend
  // must let go of the old rows.
  SelectionChanged();
}

void WatchPage::RemoveSelected() {
  removing_ = true;
  // The ids must be read before removal takes the rows out of the selection; the poller's commands
  // go first, while the table still has the rows.
  const std::vector<std::uint32_t> ids = SelectedIds();
  for (const std::uint32_t id : ids) commands_->Remove(id);
  model_->Remove(ids);
  removing_ = false;
  SelectionChanged();
}

void WatchPage::PauseSelected(bool paused) {
  for (const std::uint32_t id : SelectedIds()) {
    const WatchRow* row = model_->Find(id);
    // Push rows were never given to the poller, so their pause lives in the table alone.
    if (row->request.kind != SourceKind::Push) commands_->SetPaused(id, paused);
    model_->SetPaused(id, paused);
  }
}

void WatchPage::ApplyPropertiesClick() {
  const double scale = scaleSPE->value();
  const double offset = offsetSPE->value();
  QStringList rescaled;
  const auto order = static_cast<WordOrder>(orderCB->currentIndex());
  for (const std::uint32_t id : SelectedIds()) {
    // row points into the table, so after the setters below it reads the new order and interval,
    // and those are what is sent to the poller.
    const WatchRow* row = model_->Find(id);
    if (model_->SetScaling(id, scale, offset)) rescaled << QString::fromStdString(row->name);
    const bool reorder = orderCB->isEnabled() && model_->SetWordOrder(id, order);
    const bool retime = model_->SetInterval(id, intervalSPE->value());
    if ((reorder || retime) && row->request.kind != SourceKind::Push) {
      commands_->Add(id, row->request, row->interval_ms);
      // Add carries no pause, so a paused row's pause has to follow it.
      if (row->paused) commands_->SetPaused(id, true);
    }
  }
  if (rescaled.isEmpty()) return;
  // The history is shown in the new units; a recording goes on in them from here.
  const QString rows = rescaled.size() == 1 ? rescaled.front()
                                            : QStringLiteral("%1 rows").arg(rescaled.size());
  // One arg call takes all three texts: a row name that itself holds %2 is not filled in again, as
  // it would be with chained calls.
  PostUiText(DisplayToBytes(QStringLiteral("Watch: %1 now shown as reading x %2 + %3")
                                .arg(rows, QString::number(scale, 'g', 15),
                                     QString::number(offset, 'g', 15))),
             NotifyCode::LogStamped);
  trend_dirty_ = true;
}

void WatchPage::RedrawTrend() {
  // Every redraw the page asks for comes through here, so one caused by a click also restarts the
  // idle count.
  trend_dirty_ = false;
  idle_redraws_ = 0;
  TrendV->Redraw(NowMs());
}

// ---- recording ----

void WatchPage::RecordClick() {
  // An existing file raises no overwrite question, in keeping with the button's hint that samples
  // are appended.
  const QString path = QFileDialog::getSaveFileName(
      this, QStringLiteral("Record to CSV"), QString(), QStringLiteral("CSV files (*.csv)"),
      nullptr, QFileDialog::DontConfirmOverwrite);
  if (!path.isEmpty()) StartRecording(path);
}

bool WatchPage::StartRecording(const QString& path) {
  recording_failed_ = false;
  if (!recorder_.Open(DisplayToBytes(path))) {
    SayRecordingFailed(recorder_.Error());
    return false;
  }
  stopRecordB->setEnabled(true);
  recordB->setEnabled(false);
  // A running timer is what ShowRecording and RecordingPath take for recording, so it starts
  // before the labels are updated.
  flush_timer_->start(kFlushMs);
  ShowRecording();
  status_->showMessage(QStringLiteral("Recording to ") + path);
  PostUiText("Watch: recording to " + DisplayToBytes(path), NotifyCode::LogStamped);
  return true;
}

void WatchPage::StopRecording() {
  // A recorder that is no longer open but still has a path goes through the stop, so that the
  // timer and buttons are put back.
  if (!recorder_.IsOpen() && recorder_.Path().empty()) return;
  // Copied first, since the messages need it after Close.
  const std::string path = recorder_.Path();
  if (!recorder_.Close()) SayRecordingFailed(recorder_.Error());
  flush_timer_->stop();
  stopRecordB->setEnabled(false);
  recordB->setEnabled(true);
  ShowRecording();
  status_->showMessage(QStringLiteral("Recording stopped: %1 samples written to ")
                           .arg(recorder_.LinesWritten()) +
                       BytesToDisplay(path));
  PostUiText("Watch: recording to " + path + " stopped", NotifyCode::LogStamped);
}

std::string WatchPage::RecordingPath() const {
  // Asks the timer, so a path the recorder may still hold after stopping is not reported.
  return flush_timer_->isActive() ? recorder_.Path() : std::string();
}

void WatchPage::ShowRecording() {
  const bool recording = flush_timer_->isActive();  // from a good Open to Stop Recording
  recordingLB->setVisible(recording);
  recordingSB->setVisible(recording);
  if (!recording) return;
  const QString path = BytesToDisplay(recorder_.Path());
  const QString text = QStringLiteral("Recording to %1: %2 samples written")
                           .arg(QFileInfo(path).fileName())
                           .arg(recorder_.LinesWritten());
  recordingLB->setText(text);
  recordingLB->setToolTip(path);
  recordingSB->setText(text);
  recordingSB->setToolTip(path);
}

void WatchPage::FlushRecording() {
  const bool flushed = recorder_.Write();
  ShowRecording();
  if (flushed) {
    // A later failure is news again: fail, fail, succeed, fail gives two messages.
    recording_failed_ = false;
    return;
  }
  // Said once per failure, not every flush; the lines stay in memory for the next flush.
  if (!recording_failed_) SayRecordingFailed(recorder_.Error());
  recording_failed_ = true;
}

void WatchPage::SayRecordingFailed(const std::string& why) {
  status_->showMessage(BytesToDisplay(why));
  PostUiText("Watch: " + why, NotifyCode::LogStamped);
}

void WatchPage::SavePngClick() {
  const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Save Chart as PNG"),
                                                    QString(),
                                                    QStringLiteral("PNG images (*.png)"));
  if (!path.isEmpty()) SavePng(path);
}

bool WatchPage::SavePng(const QString& path) {
  // grab paints the widget as it stands, so the picture has the size, span and zoom on screen.
  const bool saved = TrendV->grab().save(path, "PNG");
  const QString said = saved ? QStringLiteral("Chart saved to ") + path
                             : QStringLiteral("Cannot write ") + path;
  status_->showMessage(said);
  if (!saved) PostUiText(DisplayToBytes(said), NotifyCode::LogStamped);
  return saved;
}
