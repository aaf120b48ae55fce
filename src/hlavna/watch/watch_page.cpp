#include "hlavna/watch/watch_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QSplitter>
#include <QSpinBox>
#include <QStatusBar>
#include <QTableView>
#include <QTimer>
#include <algorithm>
#include <cmath>

#include "hlavna/logs/display_text.h"
#include "hlavna/watch/trend_view.h"
#include "hlavna/watch/watch_model.h"
#include "hlavna/window/anchors.h"
#include "hlavna/window/controls.h"
#include "hlavna/window/event_hook.h"
#include "komumikacna/watch/push_values.h"
#include "komumikacna/watch/sample.h"
#include "komumikacna/watch/watch_poller.h"
#include "komumikacna/workers/ui_channel.h"

using namespace komumikacna;
using namespace komumikacna::watch;

namespace {

struct Span {
  const char* name;
  std::int64_t ms;
};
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

WatchPage::WatchPage(QTabWidget* tabs, Anchors& anchors, QStatusBar* status)
    : Page(tabs, "WatchTAB", "Watch", anchors),
      status_(status),
      model_(new WatchModel(this)),
      redraw_timer_(new QTimer(this)),
      flush_timer_(new QTimer(this)),
      commands_(std::make_shared<WatchCommands>()) {
  intervalSPE = NewSpin(this, "intervalSPE", kMinIntervalMs, kMaxIntervalMs, 1000,
                        " Poll interval ms ");
  intervalSPE->setAccessibleName(QStringLiteral(" Poll interval ms "));
  intervalSPE->setSuffix(QStringLiteral(" ms"));
  anchors_.Place(intervalSPE, QRect(16, 8, 96, 25));
  pauseB = NewButton(this, anchors_, "pauseB", "&Pause", QRect(120, 8, 72, 25),
                     " Stop polling the selected rows ");
  resumeB = NewButton(this, anchors_, "resumeB", "Res&ume", QRect(196, 8, 72, 25),
                      " Poll the selected rows again ");
  removeB = NewButton(this, anchors_, "removeB", "Remo&ve", QRect(272, 8, 72, 25),
                      " Remove the selected rows (Delete) ");
  recordB = NewButton(this, anchors_, "recordB", "&Record to CSV...", QRect(356, 8, 128, 25),
                      " Append every sample to a CSV file ");
  stopRecordB = NewButton(this, anchors_, "stopRecordB", "S&top Recording",
                          QRect(488, 8, 112, 25), " Close the CSV file ");
  stopRecordB->setEnabled(false);
  savePngB = NewButton(this, anchors_, "savePngB", "Save Chart as P&NG...",
                       QRect(604, 8, 160, 25), " Save the trend as shown ");

  scaleSPE = Named(new QDoubleSpinBox(this), "scaleSPE", " Scale of the selected row ");
  scaleSPE->setAccessibleName(QStringLiteral("Scale"));
  scaleSPE->setPrefix(QStringLiteral("x "));
  scaleSPE->setRange(-1e9, 1e9);
  scaleSPE->setDecimals(6);
  scaleSPE->setValue(1);
  anchors_.Place(scaleSPE, QRect(16, 38, 112, 25));
  offsetSPE = Named(new QDoubleSpinBox(this), "offsetSPE", " Offset of the selected row ");
  offsetSPE->setAccessibleName(QStringLiteral("Offset"));
  offsetSPE->setPrefix(QStringLiteral("+ "));
  offsetSPE->setRange(-1e9, 1e9);
  offsetSPE->setDecimals(6);
  anchors_.Place(offsetSPE, QRect(132, 38, 112, 25));
  orderCB = NewList(this, "orderCB", {"ABCD", "CDAB", "BADC", "DCBA"}, 0,
                    " Byte order of the selected Modbus row ");
  orderCB->setAccessibleName(QStringLiteral("Word order"));
  anchors_.Place(orderCB, QRect(248, 38, 72, 25));
  applyB = NewButton(this, anchors_, "applyB", "&Apply", QRect(324, 38, 60, 25),
                     " Apply interval, scale, offset and order to the selected rows ");
  spanCB = NewList(this, "spanCB", {}, 0, " Time span of the trend ");
  for (const Span& span : kSpans) spanCB->addItem(QString::fromLatin1(span.name));
  spanCB->setAccessibleName(QStringLiteral("Trend span"));
  anchors_.Place(spanCB, QRect(396, 38, 80, 25));
  pauseTrendCB = Named(new QCheckBox(QStringLiteral("Pause &Trend"), this), "pauseTrendCB",
                       " Hold the trend still; polling and recording go on ");
  anchors_.Place(pauseTrendCB, QRect(484, 38, 120, 25));

  WatchTV = Named(new QTableView(this), "WatchTV", " Watched values ");
  WatchTV->setAccessibleName(QStringLiteral("Watched values"));
  WatchTV->setModel(model_);
  WatchTV->setSelectionBehavior(QAbstractItemView::SelectRows);
  WatchTV->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
  WatchTV->verticalHeader()->setDefaultSectionSize(20);
  WatchTV->verticalHeader()->hide();
  WatchTV->horizontalHeader()->setStretchLastSection(true);
  KeepFrameWhole(WatchTV);
  TrendV = new TrendView(model_, this);
  SetHint(TrendV, " The selected rows against time; the wheel or + and - zoom, 0 resets the zoom ");
  KeepFrameWhole(TrendV);
  // The table beside the trend, both growing with the window; the user moves the line.
  auto* sides = Named(new QSplitter(Qt::Horizontal, this), "watchSP");
  sides->addWidget(WatchTV);
  sides->addWidget(TrendV);
  sides->setChildrenCollapsible(false);
  sides->setStretchFactor(0, 1);
  sides->setStretchFactor(1, 1);
  sides->setSizes({384, 378});
  anchors_.Place(sides, QRect(16, 70, 766, 256), kAllSides);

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
  connect(pauseTrendCB, &QCheckBox::toggled, this, [this](bool paused) {
    TrendV->SetPaused(paused);
    if (!paused) RedrawTrend();
  });
  connect(WatchTV->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &WatchPage::SelectionChanged);
  connect(model_, &WatchModel::renamed, this, [this] { RedrawTrend(); });
  EventHook::Install(WatchTV, QEvent::KeyPress, [this](QEvent* event) {
    // While a name is edited its keys go to the editor, not here.
    if (static_cast<QKeyEvent*>(event)->key() != Qt::Key_Delete) return false;
    RemoveSelected();
    return true;
  });
  connect(redraw_timer_, &QTimer::timeout, this, [this] {
    if (!isVisible() || TrendV->Paused()) return;
    if (trend_dirty_ || ++idle_redraws_ >= 1000 / kRedrawMs) RedrawTrend();
  });
  redraw_timer_->start(kRedrawMs);
  connect(flush_timer_, &QTimer::timeout, this, &WatchPage::FlushRecording);
}

WatchPage::~WatchPage() { poller_.RequestStop(); }

std::vector<NotifyCode> WatchPage::Codes() const {
  return {NotifyCode::WatchSamples};
}

void WatchPage::HandleNotify(Notification& notification) {
  if (notification.code == NotifyCode::WatchSamples) {
    if (const auto* batch = std::get_if<komumikacna::SampleBatch>(&notification.payload)) {
      ApplySamples(batch->samples);
    }
  }
}

void WatchPage::EnsurePoller() {
  if (!poller_.Running()) poller_ = StartWorker<TWatchPollerTH>(commands_);
}

void WatchPage::AddWatch(const WatchRequest& request) {
  const WatchRow& row = model_->Add(request, intervalSPE->value());
  if (request.kind != SourceKind::Push) {
    commands_->Add(row.id, request, row.interval_ms);
    EnsurePoller();
  }
  if (WatchTV->selectionModel()->selectedRows().isEmpty()) {
    WatchTV->selectRow(model_->rowCount() - 1);
  }
  status_->showMessage(QStringLiteral("Watching ") + row.name + QStringLiteral(" on ") +
                       QString::fromStdString(DeviceText(request)));
}

void WatchPage::AddWatchOnDevices(const WatchRequest& request,
                                  const std::vector<std::string>& addresses) {
  for (const std::string& address : addresses) {
    WatchRequest each = request;
    each.host = address;
    AddWatch(each);
  }
  status_->showMessage(QStringLiteral("Watching %1 devices").arg(addresses.size()));
}

void WatchPage::FollowOnAllDevices(const std::string& element) {
  follow_all_.insert(element);
  status_->showMessage(QStringLiteral("Watching ") + QString::fromStdString(element) +
                       QStringLiteral(" of every device that pushes it"));
}

void WatchPage::FollowPush(const std::string& body) {
  const std::string device = PushDeviceId(body);
  if (device.empty()) return;
  const auto numbers = PushNumbers(body);
  // New devices pushing an element followed on all devices get their row.
  for (const auto& [name, value] : numbers) {
    if (follow_all_.count(name) == 0) continue;
    bool known = false;
    for (std::size_t i = 0; i < model_->Count() && !known; ++i) {
      const WatchRequest& r = model_->At(i).request;
      known = r.kind == SourceKind::Push && r.host == device && r.element == name;
    }
    if (!known) {
      WatchRequest request;
      request.kind = SourceKind::Push;
      request.host = device;
      request.element = name;
      AddWatch(request);
    }
  }
  const std::int64_t now = NowMs();
  std::vector<Sample> samples;
  for (std::size_t i = 0; i < model_->Count(); ++i) {
    const WatchRow& row = model_->At(i);
    if (row.request.kind != SourceKind::Push || row.request.host != device) continue;
    for (const auto& [name, value] : numbers) {
      if (name == row.request.element) {
        samples.push_back({row.id, SampleStatus::Value, now, 0, value, {}});
      }
    }
  }
  if (!samples.empty()) ApplySamples(samples);
}

void WatchPage::ApplySamples(const std::vector<Sample>& samples) {
  for (const Sample& sample : samples) {
    const auto kept = model_->Apply(sample);
    if (!kept || !recorder_.IsOpen()) continue;
    const WatchRow* row = model_->Find(sample.row);
    recorder_.Add(CsvLine(sample.time_ms, DisplayToBytes(row->name), DeviceText(row->request),
                          SourceText(row->request),
                          std::isnan(*kept) ? std::nullopt : std::optional<double>(*kept)));
  }
  trend_dirty_ = true;
  model_->Refresh();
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
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());  // ranges may overlap
  return ids;
}

void WatchPage::SelectionChanged() {
  if (removing_) return;
  const auto ids = SelectedIds();
  TrendV->SetRows(ids);
  if (!ids.empty()) {
    const WatchRow* row = model_->Find(ids.front());
    intervalSPE->setValue(row->interval_ms);
    scaleSPE->setValue(row->scale);
    offsetSPE->setValue(row->offset);
    orderCB->setCurrentIndex(static_cast<int>(row->request.order));
  }
  RedrawTrend();
}

void WatchPage::RemoveSelected() {
  removing_ = true;
  const std::vector<std::uint32_t> ids = SelectedIds();
  for (const std::uint32_t id : ids) commands_->Remove(id);
  model_->Remove(ids);
  removing_ = false;
  SelectionChanged();
}

void WatchPage::PauseSelected(bool paused) {
  for (const std::uint32_t id : SelectedIds()) {
    const WatchRow* row = model_->Find(id);
    if (row->request.kind != SourceKind::Push) commands_->SetPaused(id, paused);
    model_->SetPaused(id, paused);
  }
}

void WatchPage::ApplyPropertiesClick() {
  for (const std::uint32_t id : SelectedIds()) {
    model_->SetScaling(id, scaleSPE->value(), offsetSPE->value());
    const WatchRow* row = model_->Find(id);
    const auto order = static_cast<WordOrder>(orderCB->currentIndex());
    const bool reorder = row->request.kind == SourceKind::Modbus && row->request.order != order;
    const bool retime = row->interval_ms != intervalSPE->value();
    if (reorder) {
      WatchRequest request = row->request;
      request.order = order;
      model_->SetRequest(id, request);
    }
    if (retime) model_->SetInterval(id, intervalSPE->value());
    if ((reorder || retime) && row->request.kind != SourceKind::Push) {
      commands_->Add(id, row->request, row->interval_ms);
      if (row->paused) commands_->SetPaused(id, true);
    }
  }
}

void WatchPage::RedrawTrend() {
  trend_dirty_ = false;
  idle_redraws_ = 0;
  TrendV->Redraw(NowMs());
}

// ---- recording ----

void WatchPage::RecordClick() {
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
  flush_timer_->start(kFlushMs);
  status_->showMessage(QStringLiteral("Recording to ") + path);
  PostUiText("Watch: recording to " + DisplayToBytes(path), NotifyCode::LogStamped);
  return true;
}

void WatchPage::StopRecording() {
  if (!recorder_.IsOpen() && recorder_.Path().empty()) return;
  const std::string path = recorder_.Path();
  if (!recorder_.Close()) SayRecordingFailed(recorder_.Error());
  flush_timer_->stop();
  stopRecordB->setEnabled(false);
  status_->showMessage(QStringLiteral("Recording stopped"));
  PostUiText("Watch: recording to " + path + " stopped", NotifyCode::LogStamped);
}

void WatchPage::FlushRecording() {
  if (recorder_.Flush()) {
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
  const bool saved = TrendV->grab().save(path, "PNG");
  const QString said = saved ? QStringLiteral("Chart saved to ") + path
                             : QStringLiteral("Cannot write ") + path;
  status_->showMessage(said);
  if (!saved) PostUiText(DisplayToBytes(said), NotifyCode::LogStamped);
  return saved;
}
