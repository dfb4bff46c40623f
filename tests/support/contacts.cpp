// SPDX-License-Identifier: MIT
#include "tests/support/contacts.h"

#include <gtest/gtest.h>

#include <cstring>

#include "framework/data/datafile.h"
#include "qso/contact_log.h"
#include "recmgr/recmgr.h"

namespace qlogtest {

namespace {

// Builds contact records from named values, reads the whole log back through the data-file layer,
// and changes one contact's kept fields through the contact log. Texts are copied without a
// closing zero and cut at the field's width, so a shorter one relies on the record having been
// zeroed first. The reading and updating helpers also reset engine state, so a test should not
// count on files it has open across them.
void put(qso::ContactRecord& r, qso::FieldId id, const char* text) {
  const qso::ContactField& f = qso::contact_field(id);
  std::memcpy(qso::field_bytes(r, f), text, strnlen(text, f.width));
}

}  // namespace

qso::ContactRecord contact(const Contact& c) {
  using qso::FieldId;
  qso::ContactRecord r{};
  put(r, FieldId::xdate, c.date);
  r.contactno = c.no;
  put(r, FieldId::callsign, c.call);
  r.begtime = c.begin;
  r.endtime = c.end;
  r.hisrst = c.his;
  r.myrst = c.my;
  r.frequency = c.freq;
  put(r, FieldId::emission, c.emission);
  r.power = c.power;
  put(r, FieldId::comment1, c.comment1);
  put(r, FieldId::comment2, c.comment2);
  r.sentqsl = c.sent;
  r.gotqsl = c.got;
  return r;
}

std::vector<qso::ContactRecord> read_log(Log log) {
  std::vector<qso::ContactRecord> all;
  data::reset_state();
  int f = data::df_open(qso::kLogName, qso::kRecordLength, data::kMustExist, qso::kLogKeys);
  if (log == Log::MustExist) {
    EXPECT_GE(f, 0);
  }
  if (f < 0) return all;
  qso::ContactRecord r{};
  // The key is chosen before df_reset, so both the first record and each df_next follow its order.
  data::df_setkey(f, 1);
  for (int st = data::df_reset(f, &r); st == 0; st = data::df_next(f, &r)) all.push_back(r);
  data::df_unlock(f);
  data::df_close(f);
  return all;
}

void keep(int32_t number, std::string_view kept) {
  {
    // The inner block destroys the log before the record manager's state is reset below.
    qso::ContactLog log;
    ASSERT_TRUE(log.open(qso::log_place(), qso::ContactLog::Open::Existing).ok());
    // Only the number is set in probe, as the lookup is by that key; r receives the stored record,
    // which update then writes back with the new kept text.
    qso::ContactRecord probe{}, r{};
    probe.contactno = number;
    ASSERT_TRUE(log.equal(qso::Key::Number, probe, r).ok());
    ASSERT_TRUE(log.update(r, kept).ok());
  }
  recmgr::reset_state();
}

}  // namespace qlogtest
