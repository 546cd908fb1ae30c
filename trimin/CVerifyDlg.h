#pragma once
// The input check: the technician applies each voltage in turn and clicks
// Measure; one block per point is taken with the board's constants as they
// stand, off the UI thread, and the point passes or fails against the
// tolerance. Modal, so that nothing else touches the board meanwhile.

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/toolkit/DialogTemplate.h"
#include "common/toolkit/Toolkit.h"
#include "records/CalibrationRecord.h"
#include "trimin/Acquisition.h"

namespace kelm {

inline constexpr int IDD_VERIFY = 6100;
inline constexpr int IDC_VERIFY_PROMPT = 6101;
inline constexpr int IDC_VERIFY_MEASURE = 6102;
inline constexpr int IDC_VERIFY_TABLE = 6103;
inline constexpr int IDC_VERIFY_VERDICT = 6104;
// Posted by the check's acquisition thread when its block is in.
inline constexpr unsigned WM_VERIFY_BLOCK_DONE = WM_USER + 211;

const DialogTemplate& VerifyTemplate();

struct VerifyPoint {
  const char* label;
  double volts;
  int expectedCode;
};

class CVerifyDlg final : public IWindowHandler {
 public:
  // Takes one block into setup.samples on the calling (worker) thread; 0 or
  // -1 after a failure it has shown.
  using AcquireBlock = std::function<int(AcquisitionSetup&)>;
  // Grades a measured point: its block's rounded mean and the standard
  // deviation of the block's codes.
  using Grade = std::function<records::PointResult(const VerifyPoint&, int measuredCode, double spreadCodes)>;

  // `asFound`: the points a save just before found, whose errors a range the
  // save made worse is set against; none for a check alone.
  CVerifyDlg(IToolkit& toolkit, WindowId parent, std::string caption,
             std::vector<VerifyPoint> points, const AcquisitionSetup& setup, AcquireBlock acquire,
             Grade grade, std::vector<records::PointResult> asFound = {});
  ~CVerifyDlg() override;
  CVerifyDlg(const CVerifyDlg&) = delete;
  CVerifyDlg& operator=(const CVerifyDlg&) = delete;

  // Runs the check; every point's result when all were measured, none when
  // the technician closed it first.
  std::optional<std::vector<records::PointResult>> Run();

  bool OnInitDialog(WindowId self) override;
  bool OnCommand(int id) override;
  std::intptr_t OnMessage(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) override;

 private:
  void ShowPrompt();
  void Measure();
  void BlockDone(int result);
  void Close();

  IToolkit& toolkit_;
  WindowId parent_;
  WindowId window_ = kNoWindow;
  std::string caption_;
  std::vector<VerifyPoint> points_;
  AcquisitionSetup setup_;
  AcquireBlock acquire_;
  Grade grade_;
  std::vector<records::PointResult> asFound_;
  std::vector<records::PointResult> results_;
  std::string table_;
  std::array<std::int16_t, kBlockSamples> samples_{};
  std::unique_ptr<WorkerThread> block_;
  bool closeAsked_ = false;
};

}  // namespace kelm
