// SPDX-License-Identifier: MIT
#include "qso/adif_writer.h"

#include <charconv>
#include <cstring>

#include "qso/adif_mapping.h"

namespace adif {

void put_field(std::string& out, const char* name, const char* value, size_t n,
               const char* type) {
  char len[24];
  auto r = std::to_chars(len, len + sizeof len, n);
  out += '<';
  out += name;
  out += ':';
  out.append(len, r.ptr);
  if (type) {
    out += ':';
    out += type;
  }
  out += '>';
  out.append(value, n);
  out += ' ';
}

void Export::put(const char* name, const char* value, size_t n, const char* type) {
  put_field(out, name, value, n, type);
}

void Export::put(const char* name, const char* value) {
  put_field(out, name, value, std::strlen(value));
}

void write_header(std::string& out, const char* created) {
  auto put = [&](const char* name, const char* value) {
    put_field(out, name, value, std::strlen(value));
  };
  out += "ADIF export of the QLOG logbook\n";
  put("ADIF_VER", "3.1.4");
  put("CREATED_TIMESTAMP", created);
  put("PROGRAMID", "QLOG");
  put("PROGRAMVERSION", QLOG_VERSION);
  out += "<EOH>\n";
}

void write_contact(const qso::ContactRecord& rec, std::string& out,
                   std::vector<std::string>& warnings) {
  Export ex{rec, out, warnings};
  for (const FieldMap& m : field_map())
    if (m.write) m.write(ex);
  out += "<EOR>\n";
}

}  // namespace adif
