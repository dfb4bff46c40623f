// SPDX-License-Identifier: MIT
#include "qso/adif_writer.h"

#include <charconv>
#include <cstring>

#include "qso/adif_mapping.h"

namespace adif {

void put_field(std::string& out, std::string_view name, std::string_view value, char type) {
  char tail[32];  // :LENGTH[:TYPE]>
  size_t n = 0;
  tail[n++] = ':';
  // The length counts the bytes of the value, so a two-byte UTF-8 letter adds 2. The 32 bytes of
  // tail are enough, since a 64-bit length has at most 20 digits.
  n = static_cast<size_t>(std::to_chars(tail + n, tail + sizeof tail, value.size()).ptr - tail);
  if (type) {
    tail[n++] = ':';
    tail[n++] = type;
  }
  tail[n++] = '>';
  out += '<';
  out += name;
  out.append(tail, n);
  out += value;
  out += ' ';
}

void AdiOut::field(std::string_view name, std::string_view value, char type) {
  put_field(out_, name, value, type);
}

void Export::put(const char* name, const char* value, size_t n, const char* type) {
  out.field(name, std::string_view(value, n), type ? type[0] : 0);
}

void Export::put(const char* name, const char* value) { out.field(name, value, 0); }

void write_header(std::string& out, const char* created) {
  auto put = [&](const char* name, const char* value) { put_field(out, name, value); };
  out += "ADIF export of the QLOG logbook\n";
  put("ADIF_VER", "3.1.4");
  put("CREATED_TIMESTAMP", created);
  put("PROGRAMID", "QLOG");
  put("PROGRAMVERSION", QLOG_VERSION);
  out += "<EOH>\n";
}

void write_fields(const qso::ContactRecord& rec, FieldOut& out, std::vector<std::string>& warnings) {
  // One Export serves the whole contact, because a field's writer may leave the date or mode in it
  // for a later one. The order of the table therefore matters.
  Export ex{rec, out, warnings};
  for (const FieldMap& m : field_map())
    if (m.write) m.write(ex);
}

void write_contact(const qso::ContactRecord& rec, std::string& out,
                   std::vector<std::string>& warnings) {
  AdiOut adi(out);
  // begin is left out because it does nothing for AdiOut; end must follow the fields to close the
  // record.
  write_fields(rec, adi, warnings);
  adi.end();
}

}  // namespace adif
