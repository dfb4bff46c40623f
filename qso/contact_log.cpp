// SPDX-License-Identifier: MIT
#include "qso/contact_log.h"

#include <cstdio>
#include <cstring>

#include "qso/kept.h"
#include "recmgr/recmgr.h"

namespace qso {

// Turns typed calls on the contact log into record manager operations that share one position
// block, one key buffer and one current key number. A get by key sets the key number and, given a
// probe, the key bytes; next, previous, update and remove then work from that state. The forms
// with kept fields pass the record and its fields as one block through buffer_. A Batch sends its
// begin, end and abort through the log it was given.
static_assert(kMaxKept + kRecordLength == 65535, "a record and its kept fields fill a data buffer");

namespace {

const data::KeySpec& spec_of(Key k) { return kLogKeys[static_cast<int>(k)]; }

}  // namespace

recmgr::Place log_place() { return recmgr::place_of(kLogFile); }

std::string shown(const std::string& name) {
  std::string out;
  // Unsigned, so that a byte from 0x80 up is not sign-extended when it is printed as hex.
  for (unsigned char c : name) {
    if (c >= 0x20 && c < 0x7F) {
      out += char(c);
    } else {
      // Byte 0x1B becomes the four characters \x1B, which with the ending zero fit the buffer.
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

std::string ContactLog::where() const {
  return place_.shared() ? "the server log " + shown(place_.path) : shown(place_.path);
}

Status ContactLog::call(int op, void* data, uint16_t len, int key) {
  // The length that comes back in len is dropped here; same and get_kept need it and so call BTRV
  // themselves.
  return Status(data::BTRV(op, pos_, data, &len, key_, key));
}

Status ContactLog::open_file(const void* spec) {
  if (!recmgr::has_backend(place_)) return recmgr::no_backend(place_);
  Status st(recmgr::open_at(place_, pos_, spec));
  // Set only on success, so that close sends no B_CLOSE for a log that did not open.
  open_ = st.ok();
  return st;
}

Status ContactLog::open(const recmgr::Place& at, Open how) {
  // The position block is used again, so a log still open must be closed first.
  close();
  place_ = at;
  Definition def{};
  if (how == Open::AsStored) {
    if (Status st = open_file(nullptr); !st.ok()) return st;
  } else {
    if (int s = data::df_make_spec(kRecordLength, kLogKeys, def.data())) return Status(s);
    Status st = open_file(def.data());
    // create only makes the file, so a second open follows it.
    if (st.is(recmgr::S_NO_FILE) && how == Open::CreateMissing) {
      st = create(place_, def);
      // Another station made it first.
      if (st.ok() || st.is(recmgr::S_FILE_EXISTS)) st = open_file(def.data());
    }
    if (!st.ok()) return st;
  }
  // Reads the definition back from the open file, over the one built above.
  Status st = definition(def);
  if (!st.ok()) {
    close();
    return Status(st.code(), "cannot read the layout of " + where() + ": " + recmgr::status_text(st.code()));
  }
  // The record length is the first two bytes, low byte first: 0xC4 0x00 gives 196.
  reclen_ = static_cast<uint16_t>(def[0] | def[1] << 8);
  // Gets copy reclen_ bytes into a ContactRecord, so a longer record would run past its end. A
  // 190-byte log passes only with AsStored.
  bool fits = how == Open::AsStored ? reclen_ <= kRecordLength : reclen_ == kRecordLength;
  if (!fits) {
    char why[64];
    std::snprintf(why, sizeof why, " is not a contact log (records of %d bytes, not %d)", reclen_, kRecordLength);
    close();
    return Status(recmgr::S_BAD_RECORD_LENGTH, where() + why);
  }
  return Status();
}

Status ContactLog::create(const recmgr::Place& where, const Definition& def) {
  if (!recmgr::has_backend(where)) return recmgr::no_backend(where);
  return Status(recmgr::create_at(where, def.data()));
}

void ContactLog::close() {
  // The status is dropped, as the destructor also comes through here and cannot return one.
  if (open_) call(data::B_CLOSE, nullptr, 0, 0).ignore();
  open_ = false;
  key_number_ = 0;
}

Status ContactLog::definition(Definition& out) {
  return call(data::B_STAT, out.data(), static_cast<uint16_t>(out.size()), 0);
}

Status ContactLog::get(int op, Key k, ContactRecord& out, const ContactRecord* probe) {
  // Keeps k as the current key, which next and previous then follow.
  set_key(k, probe);
  return call(op, &out, reclen_, key_number_);
}

Status ContactLog::first(Key k, ContactRecord& out) { return get(data::B_GET_FIRST, k, out, nullptr); }
Status ContactLog::last(Key k, ContactRecord& out) { return get(data::B_GET_LAST, k, out, nullptr); }
Status ContactLog::next(ContactRecord& out) { return call(data::B_GET_NEXT, &out, reclen_, key_number_); }
Status ContactLog::previous(ContactRecord& out) {
  return call(data::B_GET_PREV, &out, reclen_, key_number_);
}

Status ContactLog::equal(Key k, const ContactRecord& probe, ContactRecord& out) {
  return get(data::B_GET_EQUAL, k, out, &probe);
}

Status ContactLog::at_most(Key k, const ContactRecord& probe, ContactRecord& out) {
  return get(data::B_GET_LE, k, out, &probe);
}

Status ContactLog::count(Key k, const ContactRecord& probe, int32_t& n) {
  copy_key(k, probe);
  uint8_t got[4] = {};
  Status st = call(data::B_COUNT_EQUAL, got, sizeof got, static_cast<int>(k));
  // The count comes low byte first: 1, 2, 0, 0 gives 513. The top byte is widened to unsigned so
  // that its shift cannot overflow an int. On failure n is unchanged.
  if (st.ok()) n = static_cast<int32_t>(got[0] | got[1] << 8 | got[2] << 16 | uint32_t{got[3]} << 24);
  return st;
}

Status ContactLog::same(std::initializer_list<Key> keys, const ContactRecord& probe, ContactRecord* out, int max,
                        int& n) {
  n = 0;
  size_t i = 0;
  // The key buffer carries a list of key numbers here, not key bytes; keys after the fourth are
  // ignored.
  for (Key k : keys)
    if (i < 4) key_[i++] = static_cast<uint8_t>(k);
  key_[i] = recmgr::kEndOfKeys;
  // out carries the probe in and the records back, so max must be at least 1.
  out[0] = probe;
  // The product must fit 16 bits: with 196-byte records, max can be at most 334.
  uint16_t len = static_cast<uint16_t>(max * reclen_);
  Status st(data::BTRV(data::B_GET_EQUAL_KEYS, pos_, out, &len, key_, 0));
  // The returned length gives the count: 588 bytes of 196-byte records are 3.
  if (st.ok()) n = len / reclen_;
  return st;
}

int ContactLog::writers_waiting() {
  uint8_t b = 0;
  uint16_t len = 1;
  if (data::BTRV(data::B_WRITERS_WAITING, pos_, &b, &len, nullptr, 0) != 0) return -1;
  return b;
}

Status ContactLog::insert(const ContactRecord& rec) {
  // The record manager reads the record and writes only the key buffer.
  ContactRecord copy = rec;
  return call(data::B_INSERT, &copy, reclen_, 0);
}

Status ContactLog::update(const ContactRecord& rec) {
  ContactRecord copy = rec;
  return call(data::B_UPDATE, &copy, reclen_, key_number_);
}

void ContactLog::copy_key(Key k, const ContactRecord& probe) {
  const data::KeySpec& s = spec_of(k);
  // Copies the field's full stored width, padding included: for Call, 15 bytes from offset 10.
  std::memcpy(key_, reinterpret_cast<const uint8_t*>(&probe) + s.offset, size_t(s.length));
}

void ContactLog::set_key(Key k, const ContactRecord* probe) {
  key_number_ = static_cast<int>(k);
  if (probe) copy_key(k, *probe);
}

// A buffer of the largest data length: the record, then its kept fields.
Status ContactLog::get_kept(int op, ContactRecord& out, std::string& kept) {
  buffer_.resize(65535);
  uint16_t len = static_cast<uint16_t>(buffer_.size());
  Status st(data::BTRV(op, pos_, buffer_.data(), &len, key_, key_number_));
  // What follows the fixed record is the kept part: a length of 210 with 196-byte records leaves
  // 14 bytes. After a failed get, out and kept are unchanged.
  if (st.ok() && len >= reclen_) {
    std::memcpy(&out, buffer_.data(), reclen_);
    kept.assign(reinterpret_cast<const char*>(buffer_.data()) + reclen_, len - reclen_);
  }
  return st;
}

Status ContactLog::get_kept(int op, Key k, const ContactRecord* probe, ContactRecord& out, std::string& kept) {
  set_key(k, probe);
  return get_kept(op, out, kept);
}

Status ContactLog::first(Key k, ContactRecord& out, std::string& kept) {
  return get_kept(data::B_GET_FIRST, k, nullptr, out, kept);
}
Status ContactLog::last(Key k, ContactRecord& out, std::string& kept) {
  return get_kept(data::B_GET_LAST, k, nullptr, out, kept);
}
Status ContactLog::next(ContactRecord& out, std::string& kept) { return get_kept(data::B_GET_NEXT, out, kept); }
Status ContactLog::previous(ContactRecord& out, std::string& kept) { return get_kept(data::B_GET_PREV, out, kept); }
Status ContactLog::equal(Key k, const ContactRecord& probe, ContactRecord& out, std::string& kept) {
  return get_kept(data::B_GET_EQUAL, k, &probe, out, kept);
}
Status ContactLog::at_most(Key k, const ContactRecord& probe, ContactRecord& out, std::string& kept) {
  return get_kept(data::B_GET_LE, k, &probe, out, kept);
}

// An empty list is written as one zero byte, which the record manager reads
// as no kept fields, so that an update removes them.
Status ContactLog::write_kept(int op, const ContactRecord& rec, std::string_view kept, int key) {
  // Checked before the total length is cast to 16 bits, where a larger one would wrap.
  if (kept.size() > kMaxKept) return Status(recmgr::S_SHORT_BUFFER);
  // The zero fill supplies the single byte for an empty list, as the second copy below then writes
  // nothing.
  buffer_.assign(reclen_ + (kept.empty() ? 1 : kept.size()), 0);
  std::memcpy(buffer_.data(), &rec, reclen_);
  std::memcpy(buffer_.data() + reclen_, kept.data(), kept.size());
  return call(op, buffer_.data(), static_cast<uint16_t>(buffer_.size()), key);
}

Status ContactLog::insert(const ContactRecord& rec, std::string_view kept) {
  return write_kept(data::B_INSERT, rec, kept, 0);
}
Status ContactLog::update(const ContactRecord& rec, std::string_view kept) {
  return write_kept(data::B_UPDATE, rec, kept, key_number_);
}

Status ContactLog::remove() { return call(data::B_DELETE, nullptr, 0, key_number_); }

// Holds a reference, so the log must outlive the batch.
ContactLog::Batch::Batch(ContactLog& log, Inserts inserts) : log_(log) {
  // Deferring is a value added to the begin operation's code.
  int op = data::B_BEGIN_TRANS + (inserts == Inserts::Deferred ? data::B_DEFER_INSERTS : 0);
  begun_ = log_.call(op, nullptr, 0, 0);
  // If the begin failed, commit returns S_NO_TRANSACTION and abort sends nothing.
  active_ = begun_.ok();
}

Status ContactLog::Batch::commit() {
  if (!active_) return Status(recmgr::S_NO_TRANSACTION);
  // Cleared before the call, so the destructor sends no abort after a commit, whatever its status.
  active_ = false;
  return log_.call(data::B_END_TRANS, nullptr, 0, 0);
}

void ContactLog::Batch::abort() {
  // Does nothing after a commit or an earlier abort, so the destructor can call it each time.
  if (active_) log_.call(data::B_ABORT_TRANS, nullptr, 0, 0).ignore();
  active_ = false;
}

}  // namespace qso
