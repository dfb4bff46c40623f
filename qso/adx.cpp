// SPDX-License-Identifier: MIT
#include "qso/adx.h"

#include <expat.h>
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <utility>

namespace adif {

namespace {

// Only s is raised to upper case, so word must be given in upper case or it cannot match.
bool starts_with_nocase(const std::string& s, size_t at, const char* word) {
  size_t n = std::strlen(word);
  // The test of at comes first because the unsigned subtraction would wrap if at lay past the end.
  if (at > s.size() || s.size() - at < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::toupper(static_cast<unsigned char>(s[at + i])) != word[i]) return false;
  return true;
}

std::string upper(const char* s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// expat passes attributes as name, value, name, value and a null at the end, hence the step of 2.
// The value returned belongs to expat and is good only during the callback.
const char* attribute(const XML_Char** atts, const char* name) {
  for (int i = 0; atts[i]; i += 2)
    if (strcasecmp(atts[i], name) == 0) return atts[i + 1];
  return nullptr;
}

}  // namespace

// XML is tested only at the start, after a byte order mark and white space, while ADI may open
// with free text, so there each '<' is tried in turn until one begins a known tag or a data
// specifier.
Form form_of(const std::string& start) {
  size_t at = 0;
  if (start.compare(0, 3, "\xEF\xBB\xBF") == 0) at = 3;
  while (at < start.size() && std::isspace(static_cast<unsigned char>(start[at]))) ++at;
  if (starts_with_nocase(start, at, "<?XML") || starts_with_nocase(start, at, "<ADX")) return Form::Adx;
  for (size_t i = start.find('<'); i != std::string::npos; i = start.find('<', i + 1)) {
    if (starts_with_nocase(start, i, "<EOH>") || starts_with_nocase(start, i, "<EOR>")) return Form::Adi;
    size_t j = i + 1;
    while (j < start.size() && (std::isalnum(static_cast<unsigned char>(start[j])) || start[j] == '_')) ++j;
    // A name and a digit after the colon are both needed: "<CALL:5" counts as a specifier, but
    // "<a:b>" does not.
    if (j > i + 1 && j + 1 < start.size() && start[j] == ':' &&
        std::isdigit(static_cast<unsigned char>(start[j + 1])))
      return Form::Adi;
  }
  return Form::Neither;
}

// Where the parse is: depth 1 ADX, 2 HEADER or RECORDS, 3 RECORD, 4 a field.
struct AdxReader::Parse {
  XML_Parser parser = nullptr;
  // Finished records and faults wait in two queues, and order gets one entry for each of them.
  // Whoever pushes to or pops from either queue must do the same to order, or next() would take
  // the front of the wrong one.
  std::deque<Record> ready;
  std::deque<std::string> faults;  // "FILE:LINE: reason", in file order with ready
  std::deque<bool> order;          // true: next out is a record, false: a fault
  std::string name;
  int depth = 0;
  bool in_records = false;
  bool in_record = false;
  bool in_field = false;
  Record rec;
  Field field;
  size_t skipped = 0;         // bytes of the field's value past Reader::kMaxValue
  std::string record_fault;   // the first fault of the record being read
  // The header's USERDEF elements, as USERDEFn fields of ADI.
  bool in_header = false, in_userdef = false;
  Field def;
  std::string def_bounds;  // its ENUM or RANGE
  std::vector<Field> header;

  void fault(long line, const std::string& why) {
    faults.push_back(name + ":" + std::to_string(line) + ": " + why);
    order.push_back(false);
  }

  static void on_start(void* self, const XML_Char* el, const XML_Char** atts) {
    static_cast<Parse*>(self)->start(el, atts);
  }
  static void on_end(void* self, const XML_Char*) { static_cast<Parse*>(self)->end(); }
  static void on_text(void* self, const XML_Char* s, int len) { static_cast<Parse*>(self)->text(s, len); }

  long line() const { return static_cast<long>(XML_GetCurrentLineNumber(parser)); }

  // depth goes up before anything else here and comes down last in end(), so both see an element
  // at the same depth: a RECORD is at 3 when it opens and when it closes.
  void start(const XML_Char* el, const XML_Char** atts) {
    ++depth;
    if (depth == 2) {
      in_records = strcasecmp(el, "RECORDS") == 0;
      in_header = strcasecmp(el, "HEADER") == 0;
    } else if (depth == 3 && in_header) {
      in_userdef = strcasecmp(el, "USERDEF") == 0;
      if (in_userdef) {
        def = Field{};
        const char* id = attribute(atts, "FIELDID");
        // Only a FIELDID of 1 to 9 digits is used as it stands, so "7" gives USERDEF7. Otherwise
        // the number is the definition's place among those kept so far, counted from 1.
        bool number = id && *id && std::strlen(id) < 10;
        for (const char* c = id; number && *c; ++c) number = std::isdigit(static_cast<unsigned char>(*c));
        def.name = "USERDEF" + (number ? std::string(id) : std::to_string(header.size() + 1));
        if (const char* type = attribute(atts, "TYPE"); type && type[0] && !type[1])
          def.type = static_cast<char>(std::toupper(static_cast<unsigned char>(type[0])));
        const char* bounds = attribute(atts, "ENUM");
        if (!bounds || !*bounds) bounds = attribute(atts, "RANGE");
        def_bounds = bounds ? bounds : "";
        // The ADI form has its bounds in braces, so "A,B" becomes "{A,B}"; bounds that already
        // have them are left alone.
        if (!def_bounds.empty() && def_bounds.front() != '{') def_bounds = "{" + def_bounds + "}";
      }
    } else if (depth == 3 && in_records) {
      in_record = strcasecmp(el, "RECORD") == 0;
      if (in_record) {
        rec.fields.clear();
        // The line is taken now because by the time the record closes the parser stands at its end
        // tag.
        rec.line = line();
        record_fault.clear();
      }
    } else if (depth == 4 && in_record) {
      in_field = true;
      field = Field{};
      skipped = 0;
      std::string tag = upper(el);
      if (tag == "APP") {
        const char* program = attribute(atts, "PROGRAMID");
        const char* fname = attribute(atts, "FIELDNAME");
        if (!program || !fname || !*program || !*fname) {
          // Only the first fault is kept, and the parse goes on to the end of the record so that
          // the next one can still be read. The field's name stays empty, which makes end() drop
          // it.
          if (record_fault.empty()) record_fault = "APP element without PROGRAMID and FIELDNAME";
        } else {
          field.name = "APP_" + upper(program) + "_" + upper(fname);
        }
      } else if (tag == "USERDEF") {
        const char* fname = attribute(atts, "FIELDNAME");
        if (!fname || !*fname) {
          if (record_fault.empty()) record_fault = "USERDEF element without FIELDNAME";
        } else {
          field.name = upper(fname);
        }
      } else {
        field.name = std::move(tag);
      }
      // Only a TYPE of exactly one character is taken as an indicator; with a longer or empty one
      // the field has type 0.
      if (const char* type = attribute(atts, "TYPE"); type && type[0] && !type[1])
        field.type = static_cast<char>(std::toupper(static_cast<unsigned char>(type[0])));
    } else if (depth > 4 && in_record && record_fault.empty()) {
      record_fault = std::string("element <") + el + "> inside a field";
    }
  }

  // expat may hand over one value in several calls, so the pieces are appended and the limit
  // applies to their sum. With 1000 bytes held, a piece of 100 adds only 24.
  void text(const XML_Char* s, int len) {
    if (in_userdef && depth == 3) {
      def.value.append(s, std::min(static_cast<size_t>(len), Reader::kMaxValue - std::min(Reader::kMaxValue, def.value.size())));
      return;
    }
    // Text between the elements of a record, such as indentation, comes with in_field false, and
    // text inside a nested element comes at a depth above 4. Neither belongs to a value.
    if (!in_field || depth != 4) return;
    size_t room = Reader::kMaxValue - std::min(Reader::kMaxValue, field.value.size());
    size_t take = std::min(room, static_cast<size_t>(len));
    field.value.append(s, take);
    skipped += static_cast<size_t>(len) - take;
  }

  void end() {
    if (depth == 4 && in_field) {
      in_field = false;
      if (!field.name.empty()) {
        if (rec.fields.size() >= Reader::kMaxFields) {
          if (record_fault.empty()) record_fault = "more than 1000 fields";
        } else {
          rec.fields.push_back(std::move(field));
        }
      }
    } else if (depth == 3 && in_record) {
      in_record = false;
      // A record comes out either whole or as one fault at the line of its RECORD element, not as
      // the fields read before the fault.
      if (record_fault.empty()) {
        ready.push_back(std::move(rec));
        order.push_back(true);
      } else {
        fault(rec.line, record_fault);
      }
      rec = Record{};
    } else if (depth == 3 && in_userdef) {
      in_userdef = false;
      // Only the ends are trimmed, so spaces inside a name stay. A definition that is empty after
      // this is dropped together with its bounds.
      size_t b = def.value.find_first_not_of(" \t\r\n"), e = def.value.find_last_not_of(" \t\r\n");
      def.value = b == std::string::npos ? "" : def.value.substr(b, e - b + 1);
      if (!def.value.empty()) {
        if (!def_bounds.empty()) def.value += "," + def_bounds;
        header.push_back(std::move(def));
      }
    } else if (depth == 2) {
      in_records = false;
      in_header = false;
    }
    --depth;
  }
};

// expat keeps the raw pointer to the Parse and gives it back to the static callbacks as self. The
// Parse must therefore stay at its address for as long as the parser lives.
AdxReader::AdxReader(std::FILE* in, std::string name) : in_(in), name_(std::move(name)), parse_(new Parse) {
  parse_->name = name_;
  parse_->parser = XML_ParserCreate(nullptr);
  XML_SetUserData(parse_->parser, parse_.get());
  XML_SetElementHandler(parse_->parser, Parse::on_start, Parse::on_end);
  XML_SetCharacterDataHandler(parse_->parser, Parse::on_text);
}

AdxReader::~AdxReader() {
  // Parse does not free the parser itself, so it is done here, while parse_ still holds it.
  if (parse_ && parse_->parser) XML_ParserFree(parse_->parser);
}

const std::vector<Field>& AdxReader::header() const { return parse_->header; }

// The file is read only while nothing is queued, so what waits in memory is at most what one 64
// KiB piece completed. One piece may finish many records, which later calls hand out without
// reading.
ReadStatus AdxReader::next(Record& rec, std::string& error) {
  Parse& p = *parse_;
  char buf[1 << 16];
  while (p.order.empty() && !done_) {
    size_t n = std::fread(buf, 1, sizeof buf, in_);
    bytes_ += n;
    // A short read marks the end of the input. A file of exactly 65536 bytes fills the first read,
    // so a second one of 0 bytes is needed to tell expat that the document is over.
    bool last = n < sizeof buf;
    if (XML_Parse(p.parser, buf, static_cast<int>(n), last) == XML_STATUS_ERROR) {
      // Records completed before the error are already queued, so the fault goes behind them and
      // they are handed out first. done_ then stops the reading, and End follows the fault.
      p.fault(p.line(), std::string("not well-formed XML: ") + XML_ErrorString(XML_GetErrorCode(p.parser)) +
                            "; the file is read no further");
      done_ = true;
    }
    if (last) done_ = true;
  }
  if (p.order.empty()) return ReadStatus::End;
  bool is_record = p.order.front();
  p.order.pop_front();
  if (!is_record) {
    error = std::move(p.faults.front());
    p.faults.pop_front();
    return ReadStatus::Broken;
  }
  rec = std::move(p.ready.front());
  p.ready.pop_front();
  return ReadStatus::Record;
}

namespace {

// Bytes that need no change are copied in runs: for "a<b" the run "a" goes out at the '<', then
// its entity, and the last append adds "b".
void escaped(std::string_view v, std::string& out) {
  size_t plain = 0;  // bytes from here on that go out as they are
  for (size_t i = 0; i < v.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(v[i]);
    const char* instead = nullptr;
    switch (c) {
      case '&': instead = "&amp;"; break;
      case '<': instead = "&lt;"; break;
      case '>': instead = "&gt;"; break;
      case '"': instead = "&quot;"; break;
      default:
        // XML 1.0 has no place for other control characters.
        if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F) instead = "?";
    }
    if (!instead) continue;
    out.append(v.data() + plain, i - plain);
    out += instead;
    plain = i + 1;
  }
  out.append(v.data() + plain, v.size() - plain);
}

bool xml_name(std::string_view n) {
  if (n.empty() || !(std::isalpha(static_cast<unsigned char>(n[0])) || n[0] == '_')) return false;
  for (unsigned char c : n)
    if (!std::isalnum(c) && c != '_' && c != '-' && c != '.') return false;
  return true;
}

// Whether a definition of defs (its value the name, then ",{...}" or
// nothing) names the field, in any case.
bool defined(const std::vector<Field>& defs, std::string_view name) {
  for (const Field& d : defs)
    if (d.value.size() >= name.size() && strncasecmp(d.value.c_str(), name.data(), name.size()) == 0 &&
        (d.value.size() == name.size() || d.value[name.size()] == ','))
      return true;
  return false;
}

}  // namespace

void write_adx_header(std::string& out, const char* created, const std::vector<Field>& defs) {
  out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ADX>\n  <HEADER>\n    <ADIF_VER>3.1.4</ADIF_VER>\n";
  out += "    <CREATED_TIMESTAMP>";
  escaped(created, out);
  out += "</CREATED_TIMESTAMP>\n    <PROGRAMID>QLOG</PROGRAMID>\n    <PROGRAMVERSION>" QLOG_VERSION
         "</PROGRAMVERSION>\n";
  // USERDEFn's value is the name, then ",{A,B,C}" (an enumeration) or
  // ",{5:20}" (a range), which ADX carries as attributes.
  for (size_t i = 0; i < defs.size(); ++i) {
    const std::string& v = defs[i].value;
    // Without bounds comma is npos, and substr then gives the whole value as the name.
    size_t comma = v.find(",{");
    std::string name = v.substr(0, comma);
    out += "    <USERDEF FIELDID=\"" + std::to_string(i + 1) + '"';
    if (defs[i].type) {
      out += " TYPE=\"";
      out += defs[i].type;
      out += '"';
    }
    if (comma != std::string::npos) {
      // Skips the comma but keeps the braces, so "{5:20}" goes out as a RANGE for its colon and
      // "{A,B}" as an ENUM.
      std::string bounds = v.substr(comma + 1);
      out += bounds.find(':') != std::string::npos ? " RANGE=\"" : " ENUM=\"";
      escaped(bounds, out);
      out += '"';
    }
    out += '>';
    escaped(name, out);
    out += "</USERDEF>\n";
  }
  out += "  </HEADER>\n  <RECORDS>\n";
}

void write_adx_record(const Record& rec, std::string& out, const std::vector<Field>& defs) {
  AdxOut adx(out, defs);
  adx.begin();
  for (const Field& f : rec.fields) adx.field(f.name, f.value, f.type);
  adx.end();
}

void AdxOut::begin() { out_ += "    <RECORD>\n"; }

void AdxOut::end() { out_ += "    </RECORD>\n"; }

void AdxOut::field(std::string_view name, std::string_view value, char type) {
  out_ += "      ";
  // A view is enough here, as it points to a literal or into name, and both outlive the call.
  std::string_view close;
  // The program's name ends at the first underscore after the prefix: APP_QLOG_MY_KEY gives QLOG
  // and MY_KEY. Without that underscore, or with nothing after it, the name is handled by the
  // branches below.
  size_t sep = name.substr(0, 4) == "APP_" ? name.find('_', 4) : std::string_view::npos;
  if (sep != std::string_view::npos && sep + 1 < name.size()) {
    out_ += "<APP PROGRAMID=\"";
    escaped(name.substr(4, sep - 4), out_);
    out_ += "\" FIELDNAME=\"";
    escaped(name.substr(sep + 1), out_);
    out_ += '"';
    close = "APP";
  } else if (defined(defs_, name) || !xml_name(name)) {
    out_ += "<USERDEF FIELDNAME=\"";
    escaped(name, out_);
    out_ += '"';
    close = "USERDEF";
  } else {
    out_ += '<';
    out_ += name;
    close = name;
  }
  if (type) {
    out_ += " TYPE=\"";
    out_ += type;
    out_ += '"';
  }
  out_ += '>';
  escaped(value, out_);
  out_ += "</";
  out_ += close;
  out_ += ">\n";
}

// Closes the two elements that write_adx_header leaves open, so it must come after the last
// record.
void write_adx_footer(std::string& out) { out += "  </RECORDS>\n</ADX>\n"; }

}  // namespace adif
