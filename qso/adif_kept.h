// SPDX-License-Identifier: MIT
// Kept fields on the way in and out of ADIF (docs/adif.md, "Kept fields"):
// what of an ADIF record its contact record cannot hold is kept beside it,
// and written back as it came.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "qso/adif.h"
#include "qso/contact.h"

namespace adif {

// The fields of in to keep beside rec (which to_contact made of in, with
// result r), in the tagged form of qso/kept.h: every field the mapping
// left out, and every field it read whose value the record does not give
// back byte for byte (its original form: "-10" as a report, FREQ "7.0740",
// a comment of 61 characters). Never APP_QLOG_CONTACTNO (the log numbers
// anew). Empty when the record holds everything.
void kept_of(const Record& in, const qso::ContactRecord& rec, const ImportResult& r,
             std::string& kept);

// write_contact with the contact's kept fields: an original form replaces
// what the record writes while the record still holds what was read from
// it (once the operator changed that field the record wins), then the other
// kept fields follow in their order, before <EOR>.
void write_contact(const qso::ContactRecord& rec, std::string_view kept, std::string& out,
                   std::vector<std::string>& warnings);
// The same fields to out (begin, the fields, end), in any form.
void write_contact(const qso::ContactRecord& rec, std::string_view kept, FieldOut& out,
                   std::vector<std::string>& warnings);

// The contact's band: its frequency's, else the one a kept BAND names (a
// contact with a band and no frequency); nullptr for none.
const char* contact_band(const qso::ContactRecord& rec, std::string_view kept);

// A kept user-defined field's definition travels with the contact as a kept
// USERDEF (its USERDEFn header field's value and type). Adds those of kept
// that defs lacks.
void user_field_definitions(std::string_view kept, std::vector<Field>& defs);
// write_header with the user-defined fields' definitions, as USERDEF1... .
void write_header(std::string& out, const char* created, const std::vector<Field>& defs);

}  // namespace adif
