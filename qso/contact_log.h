// SPDX-License-Identifier: MIT
// The contact log as the command-line programs and the station panel use it:
// typed records, keys by name, statuses with their words, and batches that
// cannot be left open. The screen programs go through the data-file layer.
// Gets never take the record lock: no import, export, copy or look-up waits
// for a contact another station is editing, and none holds one up.
#pragma once
#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "framework/data/btrv.h"
#include "qso/contact.h"
#include "recmgr/place.h"
#include "recmgr/status.h"

namespace qso {

using recmgr::Status;

// The log file's name, in the current folder or on the server.
constexpr const char* kLogFile = "QLOG.DAT";

// The seven keys, in the order of kLogKeys.
enum class Key : int { Number, Date, Call, BeginTime, Frequency, SentQsl, GotQsl };
static_assert(static_cast<int>(Key::GotQsl) + 1 == kKeyCount);
// The same order as the field table's key numbers.
static_assert(key_field(static_cast<int>(Key::Number) + 1).id == FieldId::contactno);
static_assert(key_field(static_cast<int>(Key::Date) + 1).id == FieldId::xdate);
static_assert(key_field(static_cast<int>(Key::Call) + 1).id == FieldId::callsign);
static_assert(key_field(static_cast<int>(Key::BeginTime) + 1).id == FieldId::begtime);
static_assert(key_field(static_cast<int>(Key::Frequency) + 1).id == FieldId::frequency);
static_assert(key_field(static_cast<int>(Key::SentQsl) + 1).id == FieldId::sentqsl);
static_assert(key_field(static_cast<int>(Key::GotQsl) + 1).id == FieldId::gotqsl);

class ContactLog {
 public:
  // The 1040-byte file definition a log is made with.
  using Definition = std::array<uint8_t, data::kSpecSize>;
  enum class Open {
    Existing,       // the log must be there
    CreateMissing,  // a missing log is made (another station may make it first)
    AsStored,       // as it was made, not converted: for a copy of it
  };

  ContactLog() = default;
  ContactLog(const ContactLog&) = delete;
  ContactLog& operator=(const ContactLog&) = delete;
  ~ContactLog() { close(); }

  // Opens the log at where. A failure after the open itself (the layout
  // unreadable, not contacts) has its message, naming the log. Existing and CreateMissing open it with the file
  // definition the programs make it with, so that a log of an earlier build
  // gets this build's key types; they refuse a log whose records are not
  // contacts. AsStored takes a log of any record length up to the contact's.
  Status open(const recmgr::Place& where, Open how);
  // Makes a new log at where with def (S_FILE_EXISTS when one is there).
  static Status create(const recmgr::Place& where, const Definition& def);
  void close();
  bool is_open() const { return open_; }
  const recmgr::Place& place() const { return place_; }
  // For messages: "QLOG.DAT" or "the server log QLOG.DAT".
  std::string where() const;
  // The definition the log holds, and its record length.
  Status definition(Definition& out);
  uint16_t record_length() const { return reclen_; }

  // The first or last record in the order of key k.
  Status first(Key k, ContactRecord& out);
  Status last(Key k, ContactRecord& out);
  // The next or previous record in the order of the last get's key: S_END
  // past either end.
  Status next(ContactRecord& out);
  Status previous(ContactRecord& out);
  // The first record whose key k equals probe's field (S_NOT_FOUND when
  // none), the last whose key is at most it (S_END when none).
  Status equal(Key k, const ContactRecord& probe, ContactRecord& out);
  Status at_most(Key k, const ContactRecord& probe, ContactRecord& out);
  // How many records have probe's value of key k.
  Status count(Key k, const ContactRecord& probe, int32_t& n);
  // The records with probe's values of every key listed, in one look-up
  // (up to 4 keys; at most max of them into out, n their count; S_NOT_FOUND
  // when none).
  Status same(std::initializer_list<Key> keys, const ContactRecord& probe, ContactRecord* out, int max, int& n);
  // Whether another station waits to write: 1 or 0, -1 when the log cannot
  // tell (a server log).
  int writers_waiting();

  Status insert(const ContactRecord& rec);
  // The current record (the last one got or inserted): changed to rec, or
  // deleted. Its kept fields stay as they are.
  Status update(const ContactRecord& rec);
  Status remove();

  // The same with the contact's kept fields (qso/kept.h): the gets put
  // them into kept, insert stores them, update replaces them (empty: none).
  Status first(Key k, ContactRecord& out, std::string& kept);
  Status next(ContactRecord& out, std::string& kept);
  Status equal(Key k, const ContactRecord& probe, ContactRecord& out, std::string& kept);
  Status last(Key k, ContactRecord& out, std::string& kept);
  Status previous(ContactRecord& out, std::string& kept);
  Status at_most(Key k, const ContactRecord& probe, ContactRecord& out, std::string& kept);
  Status insert(const ContactRecord& rec, std::string_view kept);
  Status update(const ContactRecord& rec, std::string_view kept);

  // Writes between its construction and commit() are one batch: the log
  // keeps all of them or none (recmgr/recmgr.h). Leaving the scope
  // uncommitted aborts it. Deferred: inserts report only at the commit (a
  // copy into a new log; much faster on a server).
  class Batch {
   public:
    enum class Inserts { Checked, Deferred };
    explicit Batch(ContactLog& log, Inserts inserts = Inserts::Checked);
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;
    ~Batch() { abort(); }
    // Whether the batch began; when not, writes go on one by one.
    const Status& begun() const { return begun_; }
    bool active() const { return active_; }
    Status commit();
    void abort();

   private:
    ContactLog& log_;
    Status begun_;
    bool active_ = false;
  };

 private:
  Status get(int op, Key k, ContactRecord& out, const ContactRecord* probe);
  Status get_kept(int op, ContactRecord& out, std::string& kept);
  // The same after set_key.
  Status get_kept(int op, Key k, const ContactRecord* probe, ContactRecord& out, std::string& kept);
  Status write_kept(int op, const ContactRecord& rec, std::string_view kept, int key);
  // The key of the gets that follow; probe's bytes of it into the key
  // buffer (none: the buffer as it is).
  void set_key(Key k, const ContactRecord* probe);
  void copy_key(Key k, const ContactRecord& probe);
  Status call(int op, void* data, uint16_t len, int key);
  Status open_file(const void* spec);

  recmgr::Place place_;
  uint8_t pos_[data::kPosBlockSize] = {};
  uint8_t key_[256] = {};
  int key_number_ = 0;  // the key of the last get, for next and previous
  uint16_t reclen_ = kRecordLength;
  bool open_ = false;
  std::vector<uint8_t> buffer_;  // a record and its kept fields
};

// A name as the terminal may show it: control and other odd bytes escaped.
std::string shown(const std::string& name);

// The log of this folder under the settings: QLOG.DAT, or the log of that
// name on the server QLOG_SERVER names.
recmgr::Place log_place();

}  // namespace qso
