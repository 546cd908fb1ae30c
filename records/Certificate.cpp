#include "records/Certificate.h"

namespace kelm::records {

bool NumberCertificate(IRecordStore& store, const std::vector<CalibrationRecord>& runs, const std::string& prefix,
                       CalibrationRecord& record, std::string& why) {
  std::vector<std::string> ids;
  for (const CalibrationRecord& run : runs) {
    if (!Complete(run)) {
      why = "run " + run.run + " has no as-left points yet";
      return false;
    }
    ids.push_back(run.run);
  }
  std::string number;
  if (!store.Certify(ids, prefix, number, why)) return false;
  record.certificateNumber = number;
  return true;
}

std::string CertificateLine(const std::string& number, const std::string& why) {
  return "Certificate number: " + (number.empty() ? "not issued, " + why : number);
}

}  // namespace kelm::records
