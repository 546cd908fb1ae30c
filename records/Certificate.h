#pragma once
// The certificate number a report prints, issued by the records.

#include <string>
#include <vector>

#include "records/RecordStore.h"

namespace kelm::records {

// Gives the report of `record` its certificate number: the one `store`
// issues for the runs the report stands for (`runs`, as the store holds
// them), or the one they have already. A certificate states what a
// calibration left, so runs still waiting for their as-left points are
// numbered once they have them. False with `why` when the report has no
// number; it then says the number is not issued.
bool NumberCertificate(IRecordStore& store, const std::vector<CalibrationRecord>& runs, const std::string& prefix,
                       CalibrationRecord& record, std::string& why);

// "Certificate number: KL-000042", or why it is not issued.
std::string CertificateLine(const std::string& number, const std::string& why);

}  // namespace kelm::records
