// SPDX-License-Identifier: MIT
#include "qso/adif_reader.h"

#include <cstring>

#include "platform/charset.h"
#include "qso/adif_values.h"

namespace adif {

namespace {

constexpr size_t kBufferSize = 64 * 1024;
constexpr size_t kTagLook = 256;  // enough for any tag we accept

// What may follow a value in a sound file: the next tag or a line end/space.
bool ends_value(char c) { return c == '<' || is_space(c); }

}  // namespace

const Field* Record::find(const char* name) const {
  for (const Field& f : fields)
    if (f.name == name) return &f;
  return nullptr;
}

Reader::Reader(std::FILE* in, std::string name)
    : in_(in), name_(std::move(name)), buf_(kBufferSize) {}

bool Reader::fill(size_t need) {
  if (end_ - pos_ >= need) return true;
  if (pos_ > 0) {
    std::memmove(buf_.data(), buf_.data() + pos_, end_ - pos_);
    end_ -= pos_;
    pos_ = 0;
  }
  while (end_ < need && !eof_) {
    size_t got = std::fread(buf_.data() + end_, 1, buf_.size() - end_, in_);
    if (got == 0) eof_ = true;
    end_ += got;
  }
  return end_ - pos_ >= need;
}

void Reader::advance(size_t n) {
  const char* p = buf_.data() + pos_;
  const char* e = p + n;
  while ((p = static_cast<const char*>(std::memchr(p, '\n', e - p)))) {
    ++line_;
    ++p;
  }
  pos_ += n;
  bytes_ += n;
}

void Reader::broken(const char* reason, long line) {
  if (!reason_.empty()) return;
  reason_ = reason;
  reason_line_ = line;
}

ReadStatus Reader::finish(Record& rec, size_t count, std::string& error) {
  rec.fields.resize(count);
  if (reason_.empty()) return ReadStatus::Record;
  error = name_ + ":" + std::to_string(reason_line_) + ": " + reason_;
  reason_.clear();
  return ReadStatus::Broken;
}

// A byte-order mark is skipped; a file whose first character is not '<'
// opens with a header.
void Reader::start() {
  started_ = true;
  fill(kTagLook);
  if (end_ - pos_ >= 3 && std::memcmp(buf_.data() + pos_, "\xEF\xBB\xBF", 3) == 0) advance(3);
  for (;;) {
    size_t i = pos_;
    while (i < end_ && is_space(buf_[i])) ++i;
    if (i < end_ || eof_) {
      in_header_ = i < end_ && buf_[i] != '<';
      return;
    }
    advance(i - pos_);
    fill(kTagLook);
  }
}

// Skips the text up to the next '<'; false at the end of the file.
bool Reader::to_tag() {
  const char* lt = nullptr;
  while (!lt) {
    if (pos_ == end_ && !fill(1)) return false;
    lt = static_cast<const char*>(std::memchr(buf_.data() + pos_, '<', end_ - pos_));
    if (!lt) advance(end_ - pos_);
  }
  advance(lt - (buf_.data() + pos_));
  return true;
}

// The tag at the '<' under the reader, and past it; false (and past the
// '<' or the bad tag) when it is no tag or its length is bad.
bool Reader::read_tag(Tag& t) {
  fill(kTagLook);
  const char* p = buf_.data() + pos_;
  size_t avail = end_ - pos_;
  t.line = line_;
  size_t nlen = 0, i = 1;
  while (i < avail && nlen < kMaxName) {
    char c = p[i];
    if (c == ':' || c == '>' || c == '<' || static_cast<unsigned char>(c) <= ' ') break;
    t.name[nlen++] = upper(c);
    ++i;
  }
  if (nlen == 0 || i >= avail || (p[i] != ':' && p[i] != '>')) {
    advance(1);  // a '<' in free text
    return false;
  }
  t.name[nlen] = 0;
  t.name_length = nlen;
  t.eor = nlen == 3 && std::memcmp(t.name, "EOR", 3) == 0;
  t.eoh = nlen == 3 && std::memcmp(t.name, "EOH", 3) == 0;
  t.length = 0;
  t.has_length = false;
  t.type = 0;
  if (p[i] == ':') {
    size_t start = ++i, digits = 0;
    bool bad = false;
    while (i < avail && p[i] != ':' && p[i] != '>' && p[i] != '<') {
      if (!is_digit(p[i]) || ++digits > 9)
        bad = true;
      else
        t.length = t.length * 10 + (p[i] - '0');
      ++i;
    }
    if (i == start) bad = true;
    if (i < avail && p[i] == ':') {
      ++i;
      size_t t0 = i;
      while (i < avail && i - t0 <= 16 && p[i] != '>' && p[i] != '<') ++i;
      if (i > t0) t.type = upper(p[t0]);
    }
    if (i >= avail || p[i] != '>') bad = true;
    if (bad) {
      if (!in_header_) {
        char why[kMaxName + 96];
        snprintf(why, sizeof why, "bad length in <%s:%.*s>", t.name,
                 static_cast<int>(i - start < 12 ? i - start : 12), p + start);
        broken(why, t.line);
      }
      advance(i < avail && p[i] == '>' ? i + 1 : start);
      return false;
    }
    t.has_length = true;
  }
  advance(i + 1);
  return true;
}

// The value after a tag into f (nullptr: skipped); false when the file ends
// inside it.
bool Reader::read_value(Field* f, const Tag& t) {
  if (t.length > kMaxValue) return read_long_value(f, t);
  char why[kMaxName + 96];
  fill(t.length * 4 + 1);
  size_t avail = end_ - pos_;
  const char* p = buf_.data() + pos_;
  if (avail < t.length) {
    snprintf(why, sizeof why, "field %s cut by the end of the file", t.name);
    broken(why, t.line);
    advance(avail);
    return false;
  }
  // Lengths count bytes; a writer that counted characters instead shows by
  // a value that ends inside a character or runs on into more text.
  size_t take = t.length;
  auto good_end = [&](size_t n) { return n == avail ? eof_ : ends_value(p[n]); };
  bool good = good_end(t.length);
  if (!good || chars_not_bytes_) {
    size_t by_chars = platform::utf8_span(reinterpret_cast<const unsigned char*>(p), avail, t.length);
    if (by_chars != t.length && by_chars != SIZE_MAX && good_end(by_chars)) {
      take = by_chars;
      good = true;
      chars_not_bytes_ = true;
    }
  }
  if (!good && !in_header_) {
    snprintf(why, sizeof why, "bad length in <%s:%zu>: the value runs on after it", t.name,
             t.length);
    broken(why, t.line);
  }
  if (f) f->value.assign(p, take);
  advance(take);
  return true;
}

// Keeps the head of an over-long value (whole characters only) and skips
// the rest as it comes.
bool Reader::read_long_value(Field* f, const Tag& t) {
  char why[kMaxName + 96];
  fill(kMaxValue);
  size_t keep = end_ - pos_ < kMaxValue ? end_ - pos_ : kMaxValue;
  while (keep > 0 && pos_ + keep < end_ &&
         (static_cast<unsigned char>(buf_[pos_ + keep]) & 0xC0) == 0x80)
    --keep;
  if (f) f->value.assign(buf_.data() + pos_, keep);
  size_t left = t.length;
  while (left > 0) {
    if (pos_ == end_ && !fill(1)) break;
    size_t step = end_ - pos_ < left ? end_ - pos_ : left;
    advance(step);
    left -= step;
  }
  if (left > 0) {
    snprintf(why, sizeof why, "field %s cut by the end of the file", t.name);
    broken(why, t.line);
    return false;
  }
  fill(1);
  if (pos_ < end_ && !ends_value(buf_[pos_]) && !in_header_) {
    snprintf(why, sizeof why, "bad length in <%s:%zu>: the value runs on after it", t.name,
             t.length);
    broken(why, t.line);
  }
  return true;
}

ReadStatus Reader::next(Record& rec, std::string& error) {
  size_t count = 0;  // fields of rec in use; the strings of the rest are reused
  rec.line = 0;
  reason_.clear();
  if (ended_) {
    rec.fields.clear();
    return ReadStatus::End;
  }
  if (!started_) start();
  Tag tag;
  for (;;) {
    if (!to_tag()) {
      // The end of the file ends the last record, with or without <EOR>;
      // fields before it without <EOR> or <EOH> in a header are the header.
      ended_ = true;
      if ((count == 0 && reason_.empty()) || in_header_) {
        rec.fields.clear();
        return ReadStatus::End;
      }
      return finish(rec, count, error);
    }
    if (!read_tag(tag)) continue;
    if (tag.eoh) {
      // Before the first record: everything so far was the header.
      if (!header_done_) {
        header_done_ = true;
        in_header_ = false;
        header_.assign(rec.fields.begin(), rec.fields.begin() + static_cast<long>(count));
        count = 0;
        reason_.clear();
        rec.line = 0;
      }
      continue;
    }
    if (tag.eor) {
      in_header_ = false;
      header_done_ = true;
      if (count == 0 && reason_.empty()) continue;  // an empty record
      return finish(rec, count, error);
    }
    if (!tag.has_length) continue;  // a tag of no field we know of

    Field* f = nullptr;
    if (count < kMaxFields) {
      if (count == rec.fields.size()) rec.fields.emplace_back();
      f = &rec.fields[count++];
      f->name.assign(tag.name, tag.name_length);
      f->type = tag.type;
      f->value.clear();
      if (count == 1) rec.line = tag.line;
    } else {
      char why[64];
      snprintf(why, sizeof why, "more than %zu fields", kMaxFields);
      broken(why, rec.line);
    }
    if (!read_value(f, tag)) {
      ended_ = true;
      return finish(rec, count, error);
    }
  }
}

}  // namespace adif
