// The Watch page: watched values in a table, the selected ones as a trend, recording to CSV.
// Modbus and SNMP rows are polled by one poller thread; pushed values are followed from the
// HTTP server's pushes.
#pragma once

#include <QRect>
#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "hlavna/pages/page.h"
#include "komumikacna/watch/csv_recorder.h"
#include "komumikacna/watch/watch_request.h"
#include "komumikacna/workers/worker.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QStatusBar;
class QTableView;
class OutletControls;
class QTimer;
class TrendView;
class WatchModel;
class WindowSampleOutlet;
namespace komumikacna::watch {
class WatchCommands;
}
namespace komumikacna::watchlist {
struct ListedRow;
}

class WatchPage : public Page {
  Q_OBJECT

 public:
  WatchPage(QTabWidget* tabs, Anchors& anchors, QStatusBar* status);
  // The poller is asked to end (not waited for); its batches still on their way are dropped.
  ~WatchPage() override;

  // Adds a row polled every " Poll interval ms " (pushed values are not polled).
  void AddWatch(const komumikacna::watch::WatchRequest& request);
  // The same request once for each device host, leaving out the hosts already watched with
  // it; says how many rows were added and how many skipped.
  void AddWatchOnDevices(const komumikacna::watch::WatchRequest& request,
                         const std::vector<std::string>& hosts);
  // A push's body: its values reach the rows that follow them; `follow_all` elements get a
  // row for every device that pushes them.
  void FollowPush(const std::string& body);
  void FollowOnAllDevices(const std::string& element);

  // The rows become these, each with its name, interval, scale and offset; the old rows and
  // their histories are gone. The first row is selected.
  void ReplaceRows(const std::vector<komumikacna::watchlist::ListedRow>& rows);

  void RemoveSelected();
  void PauseSelected(bool paused);
  void RecordClick();
  // Records to `path` (the question's answer); false when the file cannot be opened.
  bool StartRecording(const QString& path);
  void StopRecording();
  // The file being recorded to; empty when not recording.
  std::string RecordingPath() const;
  void SavePngClick();
  bool SavePng(const QString& path);
  void ApplyPropertiesClick();
  // Draws the trend now (the window redraws it 4 times a second while the page is shown).
  void RedrawTrend();

  WatchModel* model() const { return model_; }
  // "Send to...": the network outlets, their menu and their status line.
  OutletControls* sending() const { return sending_; }

  QTableView* WatchTV = nullptr;
  TrendView* TrendV = nullptr;
  QSpinBox* intervalSPE = nullptr;
  QPushButton* pauseB = nullptr;
  QPushButton* resumeB = nullptr;
  QPushButton* removeB = nullptr;
  QPushButton* recordB = nullptr;
  QPushButton* stopRecordB = nullptr;
  QPushButton* savePngB = nullptr;
  QComboBox* spanCB = nullptr;
  QCheckBox* pauseTrendCB = nullptr;
  QDoubleSpinBox* scaleSPE = nullptr;
  QDoubleSpinBox* offsetSPE = nullptr;
  QComboBox* orderCB = nullptr;
  QPushButton* applyB = nullptr;
  // While recording: the file and the samples it has taken, on the page and in the status bar.
  QLabel* recordingLB = nullptr;
  QLabel* recordingSB = nullptr;

 private:
  // A control with its caption above it, the caption its buddy and accessible name.
  void PlaceCaptioned(QWidget* control, const char* caption, QRect design);
  // Widens the columns right of Device to the texts of the rows in sight.
  void FitColumns();
  void ShowRecording();
  std::vector<std::uint32_t> SelectedIds() const;
  void SelectionChanged();
  void FlushRecording();
  void SayRecordingFailed(const std::string& why);
  void EnsurePoller();

  QStatusBar* status_;
  WatchModel* model_;
  QTimer* redraw_timer_;
  QTimer* flush_timer_;
  std::shared_ptr<komumikacna::watch::WatchCommands> commands_;
  std::shared_ptr<WindowSampleOutlet> outlet_;
  OutletControls* sending_;
  komumikacna::WorkerHandle poller_;
  komumikacna::watch::CsvRecorder recorder_;
  bool recording_failed_ = false;
  // New samples since the trend was drawn; without them it is drawn once a second (the time
  // axis moves on).
  bool trend_dirty_ = false;
  // While rows are removed one by one, the selection's changes wait for the end.
  bool removing_ = false;
  int idle_redraws_ = 0;
};
