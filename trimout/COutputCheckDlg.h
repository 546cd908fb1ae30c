#pragma once
// The output check: the program drives the DAC to each point's code in
// turn, the technician reads the meter, types the reading and clicks
// Record; each point passes or fails against the tolerance. Modal, so that
// nothing else drives the output meanwhile.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/toolkit/DialogTemplate.h"
#include "common/toolkit/Toolkit.h"
#include "records/CalibrationRecord.h"

namespace kelm {

inline constexpr int IDD_OUTPUT_CHECK = 6110;
inline constexpr int IDC_CHECK_PROMPT = 6111;
inline constexpr int IDC_CHECK_READING = 6112;
inline constexpr int IDC_CHECK_RECORD = 6113;
inline constexpr int IDC_CHECK_TABLE = 6114;
inline constexpr int IDC_CHECK_VERDICT = 6115;

const DialogTemplate& OutputCheckTemplate();

struct OutputPoint {
  const char* label;
  double volts;  // what the meter should read
  int code;      // the DAC code driven
};

class COutputCheckDlg final : public IWindowHandler {
 public:
  // Drives the output to a code; false after a failure it has shown.
  using Drive = std::function<bool(int code)>;
  // Grades the meter's reading at a point.
  using Grade = std::function<records::PointResult(const OutputPoint&, double readingVolts)>;

  // `asFound`: the points a save just before found, whose errors a range the
  // save made worse is set against; none otherwise.
  COutputCheckDlg(IToolkit& toolkit, WindowId parent, std::string caption,
                  std::vector<OutputPoint> points, Drive drive, Grade grade,
                  std::vector<records::PointResult> asFound = {});

  // Every point's result when all were read, none when the technician
  // closed the window first or the output could not be driven.
  std::optional<std::vector<records::PointResult>> Run();

  bool OnInitDialog(WindowId self) override;
  bool OnCommand(int id) override;

 private:
  void NextPoint();
  void Record();

  IToolkit& toolkit_;
  WindowId parent_;
  WindowId window_ = kNoWindow;
  std::string caption_;
  std::vector<OutputPoint> points_;
  Drive drive_;
  Grade grade_;
  std::vector<records::PointResult> asFound_;
  std::vector<records::PointResult> results_;
  std::string table_;
};

}  // namespace kelm
