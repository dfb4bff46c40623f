// SPDX-License-Identifier: MIT
// Confirmation reports: a file a confirmation service sends back (LoTW's
// QSL report, an eQSL inbox download) or any ADIF file with received
// confirmations; which service's report a file is, and which confirmations
// each of its records holds. docs/adif.md ("Confirmation reports") says how
// each is told.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "qso/adif.h"
#include "qso/adx.h"
#include "qso/awards.h"

namespace qsl {

enum class Report {
  None,  // a log, or any ADIF file: its records say what they confirm
  Lotw,  // LoTW's QSL report: QSL_RCVD is LoTW's confirmation, never a card
  Eqsl,  // an eQSL inbox: every record is an eQSL received; its QSL_SENT is
         // the other station's, never ours
};

// The report a file is, from its start (4 KiB or more when the file is
// longer): its banner, its header's PROGRAMID or APP_LoTW_ fields, or
// APP_LoTW_ fields in its first record.
Report report_of(const std::string& start, adif::Form form);
// "LoTW's QSL report", "an eQSL inbox"; nullptr for None.
const char* report_name(Report r);

// One confirmation of a record: its kind and the day it was received
// (YYYYMMDD as the file has it, empty when it gives none).
struct Confirmation {
  awards::Confirmation kind;
  std::string date;
};
// The confirmations one record of a file of that kind holds, at most one of
// each kind.
void confirmations_of(const adif::Record& rec, Report from, std::vector<Confirmation>& out);

// The fields that hold a kind of confirmation received and its date
// (awards::kConfirmationFields).
using Fields = awards::ConfirmationFields;
const Fields& fields_of(awards::Confirmation kind);

// Whether a received flag's value says received: Y, or V (verified), in any
// case, blanks around it; as the import reads QSL_RCVD.
bool received(std::string_view value);

}  // namespace qsl
