// SPDX-License-Identifier: MIT
// A log on the shared server: one table per log, one column pair per key
// (value, sequence) with its own index, and a catalog of the logs with the
// file definition each was created with. Layout: docs/recmgr-postgres.md.
#ifdef QLOG_HAVE_LIBPQ
#include <algorithm>
#include <cstring>
#include <cstdlib>
#include <deque>
#include <map>
#include <set>
#include <string>

#include "recmgr/pg_session.h"
#include "recmgr/pg_storage.h"

namespace recmgr {

namespace {

using pg::Int4;
using pg::Int8;
using pg::Param;
using pg::Session;

// Names built from a log's name: "qlog:" (table), "qlogs:" (sequence),
// "qlogk<n>:" (index n), "qlogn<n>:" (the numbering counter of key n) and
// "qlogt:" (the named counters, its key index "qlogt:NAME_pkey") before the
// name. The prefixes differ before their
// colon, so no two logs share a name, and "qlogk63:" + 50 bytes stays within
// the server's 63-byte identifiers, so nothing is cut short.
constexpr size_t kMaxNameBytes = 50;

// The first half of the advisory lock key of the catalog's own changes; a
// log's record locks use its table's oid instead, which is never 0.
constexpr int32_t kCatalogLock = 0;

constexpr int kRunOps = 4;  // the seeks a run starts with: First, Last, After, Before

// Inserts of a deferred batch held back at most: sent as one statement of
// that many rows, within the server's 65535 parameters at 64 keys.
constexpr int kDeferredInserts = 500;
static_assert(kDeferredInserts * (2 + 2 * kMaxKeys) <= 65535, "parameters of one statement");

bool name_allowed(const std::string& name) { return pg_name_refusal(name) == nullptr; }

// "B9U" per key: kind, length, unique or duplicates. Stored with the log and
// compared at attach, so a table never serves a layout it was not made for.
std::string layout_text(const Layout& l) {
  std::string out = std::to_string(l.record_length);
  for (int k = 0; k < l.key_count; ++k) {
    out += ' ';
    out += l.keys[k].kind == KeyKind::Blob ? 'B' : 'I';
    out += std::to_string(l.keys[k].length);
    out += l.keys[k].unique ? 'U' : 'D';
  }
  return out;
}
// What this build adds to the text of a log it makes or converts: an earlier
// build, which may find records longer than it knows, refuses such a log
// (its own text differs), as SQLite's user_version 3 makes it.
constexpr const char* kLayoutMark = " v3";
std::string marked_layout_text(const Layout& l) { return layout_text(l) + kLayoutMark; }

struct Names {
  std::string table, seq, seq_literal;
  std::vector<std::string> index;
  // Per key, the counter of numbered inserts: the last number taken.
  std::vector<std::string> num, num_literal;
  std::string counters;  // the named counters (contest serials)
};

bool literal_of(Session& s, const std::string& ident, std::string& out) {
  char* lit = PQescapeLiteral(s.conn, ident.data(), ident.size());
  if (!lit) return false;
  out = lit;
  PQfreemem(lit);
  return true;
}

// Quoted identifiers for the log's table, sequence and indexes, and the
// sequence as a string literal for nextval(). Empty table when refused.
bool make_names(Session& s, const std::string& name, int keys, Names& out) {
  if (!name_allowed(name)) return false;
  out.table = pg::quote_ident(s, "qlog:" + name);
  out.seq = pg::quote_ident(s, "qlogs:" + name);
  out.counters = pg::quote_ident(s, "qlogt:" + name);
  if (out.table.empty() || out.seq.empty() || out.counters.empty() || !literal_of(s, out.seq, out.seq_literal)) return false;
  out.index.clear();
  out.num.clear();
  out.num_literal.clear();
  for (int k = 0; k < keys; ++k) {
    out.index.push_back(pg::quote_ident(s, "qlogk" + std::to_string(k) + ":" + name));
    out.num.push_back(pg::quote_ident(s, "qlogn" + std::to_string(k) + ":" + name));
    out.num_literal.emplace_back();
    if (out.index.back().empty() || out.num.back().empty() || !literal_of(s, out.num.back(), out.num_literal.back()))
      return false;
  }
  return true;
}

// A null result: the connection is gone (pg::exec gives none then).
Res error_of(const pg::Result& r) {
  if (!r) return Res::NotStarted;
  const char* st = pg::sqlstate(r);
  if (std::strcmp(st, "23505") == 0) return Res::Duplicate;
  if (std::strcmp(st, "53100") == 0) return Res::DiskFull;
  // lock_not_available, deadlock, serialization: the log is busy right now.
  if (std::strcmp(st, "55P03") == 0 || std::strcmp(st, "40P01") == 0 ||
      std::strcmp(st, "40001") == 0)
    return Res::Busy;
  return Res::Error;
}

// The numbering counter of a key, made by the first numbered insert by it.
std::string counter_ddl(const Names& n, int key) {
  return "CREATE SEQUENCE IF NOT EXISTS " + n.num[static_cast<size_t>(key)] + " AS bigint MINVALUE 0 START 1";
}

// The log's named counters, made by the first take (a log of an earlier
// build has none).
std::string counters_ddl(const Names& n) {
  return "CREATE TABLE IF NOT EXISTS " + n.counters +
         " (name text PRIMARY KEY, value bigint NOT NULL, taken bigint NOT NULL)";
}

// The log's table and its key's index, as a create makes them.
std::string table_ddl(const Names& n, const Layout& layout) {
  std::string ddl = "CREATE TABLE " + n.table + " (id integer GENERATED ALWAYS AS IDENTITY PRIMARY KEY, rec bytea NOT NULL";
  for (int k = 0; k < layout.key_count; ++k) {
    std::string ks = std::to_string(k);
    ddl += ", k" + ks + (layout.keys[k].kind == KeyKind::Int ? " bigint" : " bytea") + " NOT NULL, s" + ks +
           " bigint NOT NULL";
  }
  return ddl + ", var bytea NOT NULL DEFAULT ''::bytea)";
}

std::string index_ddl(const Names& n, const Layout& layout, int k) {
  std::string ks = std::to_string(k);
  std::string cols = layout.keys[k].unique ? "k" + ks : "k" + ks + ", s" + ks;
  return "CREATE UNIQUE INDEX " + n.index[static_cast<size_t>(k)] + " ON " + n.table + " (" + cols + ")";
}

// The columns a copy reads and writes, in the order of its rows.
std::string copy_columns(const Layout& layout) {
  std::string cols = "id, rec";
  for (int k = 0; k < layout.key_count; ++k) cols += ", k" + std::to_string(k) + ", s" + std::to_string(k);
  return cols + ", var";
}

// The binary COPY format: a signature, flags and header extension, then per
// row a field count and each field's length and bytes, numbers big-endian.
constexpr char kCopySignature[] = "PGCOPY\n\377\r\n";  // with the terminating 0: 11 bytes
constexpr size_t kCopyHeader = 19;

void put_be(std::string& out, uint64_t v, int bytes) {
  char b[8];
  for (int i = bytes - 1; i >= 0; --i, v >>= 8) b[i] = static_cast<char>(v & 0xFF);
  out.append(b, static_cast<size_t>(bytes));
}

uint64_t get_be(const unsigned char* p, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
  return v;
}

// Runs one statement; true when it succeeded.
bool simple(Session& s, const std::string& sql, Res* why = nullptr) {
  pg::Result r = pg::exec_text(s, sql.c_str());
  bool ok = r.ok();
  if (!ok && why) *why = pg::lost(s) ? Res::NotStarted : error_of(r);
  return ok;
}

// Starts a transaction serialised against every other station's create and
// drop, so that a log appears or goes whole or not at all.
bool begin_catalog(Session& s, Res* why) {
  return simple(s, "BEGIN", why) &&
         simple(s, "SELECT pg_advisory_xact_lock(" + std::to_string(kCatalogLock) + ", 0)", why);
}

// The log's row in the catalog (inside begin_catalog's transaction): its
// id, or no row when a log of that name is there.
pg::Result add_to_catalog(Session& s, const std::string& path, const std::vector<uint8_t>& spec,
                          const std::string& layout) {
  std::vector<Param> p{{path.data(), static_cast<int>(path.size()), 0},
                       {reinterpret_cast<const char*>(spec.data()), static_cast<int>(spec.size()), 1},
                       {layout.data(), static_cast<int>(layout.size()), 0}};
  return pg::exec(s, "catins",
                  "INSERT INTO qlogfiles (name, spec, layout) VALUES ($1, $2, $3) "
                  "ON CONFLICT (name) DO NOTHING RETURNING id",
                  p);
}

class PgStorage final : public Storage {
 public:
  PgStorage(Session&& s, std::string name, int32_t lock_key, std::vector<uint8_t> spec,
            std::string layout)
      : s_(std::move(s)), name_(std::move(name)), lock_key_(lock_key), spec_(std::move(spec)),
        stored_layout_(std::move(layout)) {
    generation_ = s_.generation;
  }
  ~PgStorage() override {
    // Unlock before leaving: the server ends a closed session a moment
    // later, and another station must find the records free once we return.
    rollback();
    forget_dead_locks();
    if (!held_.empty() && !pg::lost(s_)) pg::exec_text(s_, "SELECT pg_advisory_unlock_all()");
    pg::disconnect(s_);
  }

  const std::vector<uint8_t>& spec() const override { return spec_; }

  Res attach(const Layout& layout) override {
    if (marked_layout_text(layout) != stored_layout_ && layout_text(layout) != stored_layout_) return Res::NotLog;
    layout_ = layout;
    if (!make_names(s_, name_, layout.key_count, names_)) return Res::NotLog;
    if (Res r = variable_column(); r != Res::Ok) return r;
    build_sql();
    // The counters of numbered keys there are, so that deletes give back.
    for (int k = 0; k < layout.key_count; ++k) {
      if (!layout.keys[k].unique || layout.keys[k].kind != KeyKind::Int) continue;
      ParamSet p;
      p.text(names_.num[static_cast<size_t>(k)]);
      pg::Result r = run("ncheck", "SELECT to_regclass($1) IS NOT NULL", p);
      if (r.status() == PGRES_TUPLES_OK && PQntuples(r.get()) == 1 && PQgetvalue(r.get(), 0, 0)[0]) counters_.insert(k);
    }
    return Res::Ok;
  }

  Res convert(const std::vector<uint8_t>& spec, const Layout& layout, const std::vector<int>& keys,
              const KeyOf& value, const Widening& widen) override {
    Names names;
    if (spec.size() != static_cast<size_t>(kSpecBytes) ||
        !make_names(s_, name_, layout.key_count, names))
      return Res::NotLog;
    Res why = Res::Error;
    auto fail = [&](Res r) {
      simple(s_, "ROLLBACK");
      return r;
    };
    // Under the catalog's lock: a second station converting at the same time
    // waits, then finds the log converted.
    if (!begin_catalog(s_, &why)) return fail(why);
    std::vector<Param> np{{name_.data(), static_cast<int>(name_.size()), 0}};
    pg::Result cat = pg::exec(s_, "cvcat", "SELECT spec, layout FROM qlogfiles WHERE name = $1", np);
    if (cat.status() != PGRES_TUPLES_OK || PQntuples(cat.get()) != 1)
      return fail(cat.status() == PGRES_TUPLES_OK ? Res::NotLog : error_of(cat));
    const uint8_t* sp = reinterpret_cast<const uint8_t*>(PQgetvalue(cat.get(), 0, 0));
    std::vector<uint8_t> stored(sp, sp + PQgetlength(cat.get(), 0, 0));
    std::string stored_layout(PQgetvalue(cat.get(), 0, 1), static_cast<size_t>(PQgetlength(cat.get(), 0, 1)));
    if (stored != spec_) {  // converted by another open meanwhile
      if (!simple(s_, "COMMIT", &why)) return fail(why);
      spec_ = stored;
      stored_layout_ = stored_layout;
      return Res::Ok;
    }
    if (widen.by > 0) {
      // Every record as long as the old definition says, or it is not this
      // log; then each grows in place, and a station of an earlier build
      // that still has the log open cannot write one of the old length.
      const std::string old_length = std::to_string(layout.record_length - widen.by);
      pg::Result odd = pg::exec(
          s_, "cvodd", ("SELECT count(*)::int8 FROM " + names.table + " WHERE octet_length(rec) <> " + old_length).c_str(),
          {});
      if (odd.status() != PGRES_TUPLES_OK || PQntuples(odd.get()) != 1) return fail(error_of(odd));
      if (pg::get_int8(odd, 0, 0) != 0) return fail(Res::NotLog);
      // One statement: the records, and each key that only grows, get their
      // zero bytes where they stand.
      const std::string zeros = "decode(repeat('00', " + std::to_string(widen.by) + "), 'hex')";
      auto put_in = [&](const std::string& col, int at) {
        return col + " = substring(" + col + " from 1 for " + std::to_string(at) + ") || " + zeros + " || substring(" +
               col + " from " + std::to_string(at + 1) + ")";
      };
      std::string sets = put_in("rec", widen.at);
      for (const Widening::GrownKey& g : widen.grown) sets += ", " + put_in("k" + std::to_string(g.key), g.at);
      if (!simple(s_, "UPDATE " + names.table + " SET " + sets, &why) ||
          !simple(s_, "ALTER TABLE " + names.table + " ADD CHECK (octet_length(rec) = " +
                          std::to_string(layout.record_length) + ")",
                  &why))
        return fail(why);
    }
    auto grown = [&](int k) {
      if (widen.by <= 0) return false;
      for (const Widening::GrownKey& g : widen.grown)
        if (g.key == k) return true;
      return false;
    };
    bool each_row = false;
    for (int k : keys) each_row = each_row || !grown(k);
    pg::Result rows = pg::exec(s_, each_row ? "cvrows" : "cvnone",
                               ("SELECT id, rec FROM " + names.table + (each_row ? "" : " LIMIT 0")).c_str(), {});
    if (rows.status() != PGRES_TUPLES_OK) return fail(error_of(rows));
    for (int k : keys) {
      if (grown(k)) continue;
      std::string ks = std::to_string(k);
      std::string sql = "UPDATE " + names.table + " SET k" + ks + " = $2 WHERE id = $1";
      std::string stmt = "cvk" + ks;
      for (int i = 0; i < PQntuples(rows.get()); ++i) {
        if (PQgetlength(rows.get(), i, 1) != layout.record_length) return fail(Res::NotLog);
        KeyValue v;
        value(k, reinterpret_cast<const uint8_t*>(PQgetvalue(rows.get(), i, 1)), v);
        ParamSet p;
        p.int4(pg::get_int4(rows, i, 0));
        p.key(layout.keys[k], v);
        pg::Result u = run(stmt.c_str(), sql, p);
        if (u.status() != PGRES_COMMAND_OK) return fail(error_of(u));
      }
    }
    // A station of the earlier build that still has the log open must not
    // write a key in the old form: the server refuses it from now on.
    for (int k : keys) {
      if (layout.keys[k].kind != KeyKind::Blob) continue;
      std::string ks = std::to_string(k);
      if (!simple(s_, "ALTER TABLE " + names.table + " ADD CHECK (octet_length(k" + ks + ") = " +
                          std::to_string(layout.keys[k].length) + ")",
                  &why))
        return fail(why);
    }
    std::string lt = marked_layout_text(layout);
    std::vector<Param> up{{name_.data(), static_cast<int>(name_.size()), 0},
                          {reinterpret_cast<const char*>(spec.data()), static_cast<int>(spec.size()), 1},
                          {lt.data(), static_cast<int>(lt.size()), 0}};
    pg::Result set = pg::exec(s_, "cvset", "UPDATE qlogfiles SET spec = $2, layout = $3 WHERE name = $1", up);
    if (set.status() != PGRES_COMMAND_OK) return fail(error_of(set));
    if (!simple(s_, "COMMIT", &why)) return fail(why);
    spec_ = spec;
    stored_layout_ = lt;
    return Res::Ok;
  }

  Res insert(Row& row, int64_t* id) override {
    if (tx_ == Tx::Lost) return lost_;
    if (tx_ == Tx::Open && deferred_) {
      if (!alive_in_transaction()) {
        lose(Res::NotStarted);
        return lost_;
      }
      add_row(pending_, row);
      *id = 0;
      if (++pending_rows_ >= kDeferredInserts) send_pending();
      return tx_ == Tx::Lost ? lost_ : Res::Ok;
    }
    ParamSet p;
    add_row(p, row);
    pg::Result r = run("ins", insert_sql_, p);
    // No row back: the unique key's value is taken (DO NOTHING, so that a
    // batch survives it).
    Res res = returned(r, row, 1);
    if (res == Res::NotFound) res = Res::Duplicate;
    if (res == Res::Ok) *id = pg::get_int4(r, 0, 0);
    return res;
  }

  // The number comes from the key's counter, a sequence: taken at once by
  // one statement, seen by every station before the taker commits, so that
  // the commits of many stations are flushed together. The statement checks
  // it against the highest in the log and stores the row when it lies above;
  // a counter left behind by inserts with their own numbers (or a log made
  // before the counter) is set to the highest and the statement runs again,
  // as it does when such an insert took the number that moment (the unique
  // index leaves the row out). Never a station's retry: all within the call.
  Res insert_next(Row& row, uint8_t* record, const NextNumber& how, int64_t* id,
                  int64_t* number) override {
    settle();
    if (tx_ == Tx::Lost) return lost_;
    if (Res r = ensure_counter(how.key); r != Res::Ok) return r;
    std::string& sql = next_sql_[how.key];
    if (sql.empty()) sql = insert_next_sql(how);
    std::string name = "insn" + std::to_string(how.key), sync = "nsync" + std::to_string(how.key);
    const std::string& counter = names_.num[static_cast<size_t>(how.key)];
    const std::string& lit = names_.num_literal[static_cast<size_t>(how.key)];
    const std::string sync_sql = "SELECT setval(" + lit + "::regclass, GREATEST(last_value, $1::bigint)) FROM " + counter;
    const std::string down_sql = "SELECT setval(" + lit + "::regclass, $1::bigint)";
    const std::string down = "ndown" + std::to_string(how.key);
    for (int tries = 0; tries < 1000; ++tries) {
      ParamSet p;
      add_row(p, row, how.key);
      pg::Result r = run(name.c_str(), sql, p);
      if (!r) return Res::NotStarted;
      if (r.status() != PGRES_TUPLES_OK || PQntuples(r.get()) != 1) return tx_ == Tx::Lost ? lost_ : error_of(r);
      const int64_t n = pg::get_int8(r, 0, 0);
      const int64_t hi = PQgetisnull(r.get(), 0, 1) ? 0 : pg::get_int8(r, 0, 1);
      if (!PQgetisnull(r.get(), 0, 2)) {
        for (int k = 0; k < layout_.key_count; ++k) row.seq[k] = pg::get_int8(r, 0, 3 + k);
        place_number(how, n, record, row.keys[how.key]);
        *id = pg::get_int4(r, 0, 2);
        *number = n;
        if (tx_ == Tx::Open) taken_[how.key].push_back(n);
        return Res::Ok;
      }
      if (hi >= how.max) return Res::Duplicate;  // no number left
      // Behind the highest: up to it. Past the last number there is (the
      // highest was deleted since): down to the highest.
      if (n <= hi || n > how.max) {
        ParamSet h;
        h.int8(hi);
        pg::Result sr = n <= hi ? run(sync.c_str(), sync_sql, h) : run(down.c_str(), down_sql, h);
        if (sr.status() != PGRES_TUPLES_OK) return tx_ == Tx::Lost ? lost_ : error_of(sr);
      }
    }
    return Res::Busy;
  }

  // One statement under the counter's row lock: a second station's take
  // waits for it and then moves on from its value.
  Res take_counter(const std::string& name, int64_t floor, int64_t now, int64_t restart_before,
                   int64_t* value) override {
    settle();
    if (tx_ == Tx::Lost) return lost_;
    if (!counters_made_) {
      if (Res r = catalog_change(counters_ddl(names_)); r != Res::Ok) return r;
      counters_made_ = true;
    }
    const std::string sql = "INSERT INTO " + names_.counters +
                            " AS c (name, value, taken) VALUES ($1, $2::bigint + 1, $3::bigint)"
                            " ON CONFLICT (name) DO UPDATE SET value = GREATEST(CASE WHEN c.taken < $4::bigint"
                            " THEN 0 ELSE c.value END, $2::bigint) + 1, taken = $3::bigint RETURNING value";
    ParamSet p;
    p.text(name);
    p.int8(floor);
    p.int8(now);
    p.int8(restart_before);
    pg::Result r = run("take", sql, p);
    if (!r) return Res::NotStarted;
    if (r.status() != PGRES_TUPLES_OK || PQntuples(r.get()) != 1) return tx_ == Tx::Lost ? lost_ : error_of(r);
    *value = pg::get_int8(r, 0, 0);
    return Res::Ok;
  }

  Res update(int64_t id, Row& row) override {
    settle();
    if (tx_ == Tx::Lost) return lost_;
    ParamSet p;
    p.int4(static_cast<int32_t>(id));
    add_row(p, row);
    return returned(run("upd", update_sql_, p), row, 0);
  }

  Res remove(int64_t id) override {
    settle();
    if (tx_ == Tx::Lost) return lost_;
    ParamSet p;
    p.int4(static_cast<int32_t>(id));
    if (!counters_.empty()) {
      // A numbered key's value goes back to its counter when it was the last.
      const int key = *counters_.begin();
      std::string name = "deln" + std::to_string(key);
      pg::Result r = run(name.c_str(), remove_sql_ + " RETURNING k" + std::to_string(key), p);
      if (r.status() != PGRES_TUPLES_OK) return error_of(r);
      if (PQntuples(r.get()) == 0) return Res::NotFound;
      const int64_t v = pg::get_int8(r, 0, 0);
      if (tx_ == Tx::None) give_back(key, v, v);
      else freed_[key].push_back(v);
      return Res::Ok;
    }
    pg::Result r = run("del", remove_sql_, p);
    if (r.status() != PGRES_COMMAND_OK) return error_of(r);
    return std::strcmp(PQcmdTuples(r.get()), "0") == 0 ? Res::NotFound : Res::Ok;
  }

  Res seek(int key, SeekOp op, const KeyValue* value, int64_t seq, Found& out) override {
    if (key < 0 || key >= layout_.key_count) return Res::Error;
    ParamSet p;
    if (op != SeekOp::First && op != SeekOp::Last) {
      if (!value) return Res::Error;
      p.key(layout_.keys[key], *value);
      if (op == SeekOp::After || op == SeekOp::Before) p.int8(seq);
    }
    int opn = static_cast<int>(op);
    std::string name = "s" + std::to_string(key) + "_" + std::to_string(opn);
    return found(run(name.c_str(), seek_sql_[key][opn], p), out);
  }

  // One round trip: the seek that takes the found record's lock where it is
  // free, then the same seek again with the record. Each statement has its
  // own snapshot, so the second reads the record as it stands under the lock.
  Res seek_locked(int key, SeekOp op, const KeyValue* value, int64_t seq, int64_t held,
                  Found& out, bool& locked) override {
    locked = false;
    if (key < 0 || key >= layout_.key_count) return Res::Error;
    // Inside a batch every statement goes through run(), which never makes
    // a dropped connection again in the middle of it.
    if (tx_ != Tx::None) return seek(key, op, value, seq, out);
    if (!pg::connect(s_)) return Res::NotStarted;
    forget_dead_locks();
    if (!held_.count(held)) held = 0;  // a lock of a dropped connection is gone
    ParamSet seek_p, lock_p;
    for (ParamSet* p : {&seek_p, &lock_p}) {
      if (op == SeekOp::First || op == SeekOp::Last) continue;
      if (!value) return Res::Error;
      p->key(layout_.keys[key], *value);
      if (op == SeekOp::After || op == SeekOp::Before) p->int8(seq);
    }
    lock_p.int4(static_cast<int32_t>(held));
    lock_p.int4(lock_key_);
    int opn = static_cast<int>(op);
    std::string lock_name = "l" + std::to_string(key) + "_" + std::to_string(opn);
    std::string seek_name = "s" + std::to_string(key) + "_" + std::to_string(opn);
    std::vector<pg::Result> res;
    if (!pg::pipeline(s_,
                      {{lock_name.c_str(), lock_sql_[key][opn].c_str(), &lock_p.params},
                       {seek_name.c_str(), seek_sql_[key][opn].c_str(), &seek_p.params}},
                      res)) {
      forget_dead_locks();
      return pg::lost(s_) ? Res::NotStarted : Res::Error;
    }
    const pg::Result& a = res[0];
    if (a.status() != PGRES_TUPLES_OK) return error_of(a);
    if (PQntuples(a.get()) == 0) return Res::NotFound;
    out.id = pg::get_int4(a, 0, 0);
    out.seq = pg::get_int8(a, 0, 1);
    bool got = PQgetlength(a.get(), 0, 2) == 1 && PQgetvalue(a.get(), 0, 2)[0] != 0;
    if (got) held_.insert(out.id);
    // Moved between the two statements: the engine reads it again.
    Found again;
    locked = got && found(res[1], again) == Res::Ok && again.id == out.id;
    if (locked) out = std::move(again);
    return Res::Ok;
  }

  Res seek_run(int key, SeekOp op, const KeyValue* value, int64_t seq, int limit,
               Rows& out) override {
    out.clear();
    int opn = static_cast<int>(op);
    if (key < 0 || key >= layout_.key_count || opn >= kRunOps) return Res::Error;
    ParamSet p;
    if (op == SeekOp::After || op == SeekOp::Before) {
      if (!value) return Res::Error;
      p.key(layout_.keys[key], *value);
      p.int8(seq);
    }
    p.int8(limit);
    std::string name = "n" + std::to_string(key) + "_" + std::to_string(opn);
    pg::Result r = run(name.c_str(), run_sql_[key][opn], p);
    return take_rows(r, out);
  }

  Res read(int64_t id, int key, Found& out) override {
    if (key < 0 || key >= layout_.key_count) return Res::Error;
    ParamSet p;
    p.int4(static_cast<int32_t>(id));
    std::string name = "r" + std::to_string(key);
    return found(run(name.c_str(), read_sql_[key], p), out);
  }

  Res find_equal(const std::vector<int>& keys, const Row& values, int limit, Rows& out) override {
    out.clear();
    std::string tag, cols, where;
    ParamSet p;
    for (size_t i = 0; i < keys.size(); ++i) {
      int k = keys[i];
      if (k < 0 || k >= layout_.key_count) return Res::Error;
      std::string kc = "k" + std::to_string(k);
      tag += (i ? "_" : "") + std::to_string(k);
      cols += (i ? ", " : "") + kc;
      where += (i ? " AND " : "") + kc + " = $" + std::to_string(i + 1) +
               (layout_.keys[k].kind == KeyKind::Int ? "::bigint" : "::bytea");
      p.key(layout_.keys[k], values.keys[k]);
    }
    p.int8(limit);
    if (!equal_ready_.count(tag)) {
      // The index on the keys together, under the catalog's lock; a name
      // that would not fit the server's 63 bytes goes without (the lookup
      // still uses the first key's index).
      const std::string index_name = "qlogc" + tag + ":" + name_;
      if (index_name.size() <= 63) {
        std::string idx = pg::quote_ident(s_, index_name);
        if (idx.empty()) return Res::NotStarted;
        if (tx_ != Tx::None) settle();
        if (Res r = catalog_change("CREATE INDEX IF NOT EXISTS " + idx + " ON " + names_.table + " (" + cols + ")");
            r != Res::Ok)
          return r;
      }
      equal_ready_.insert(tag);
    }
    std::string sc = "s" + std::to_string(keys[0]);
    std::string sql = "SELECT id, " + sc + ", rec FROM " + names_.table + " WHERE " + where + " ORDER BY " + sc +
                      " LIMIT $" + std::to_string(keys.size() + 1) + "::int8";
    std::string name = "eq" + tag;
    pg::Result r = run(name.c_str(), sql, p);
    return take_rows(r, out);
  }

  Res count(int key, const KeyValue& value, int64_t* n) override {
    if (key < 0 || key >= layout_.key_count) return Res::Error;
    ParamSet p;
    p.key(layout_.keys[key], value);
    std::string name = "c" + std::to_string(key);
    std::string type = layout_.keys[key].kind == KeyKind::Int ? "::bigint" : "::bytea";
    std::string sql = "SELECT count(*) FROM " + names_.table + " WHERE k" + std::to_string(key) + " = $1" + type;
    pg::Result r = run(name.c_str(), sql, p);
    if (r.status() != PGRES_TUPLES_OK || PQntuples(r.get()) != 1) return error_of(r);
    *n = pg::get_int8(r, 0, 0);
    return Res::Ok;
  }

  Res lock(int64_t id, double wait_seconds) override {
    forget_dead_locks();
    if (held_.count(id)) return Res::Ok;
    ParamSet p;
    p.int4(lock_key_);
    p.int4(static_cast<int32_t>(id));
    // Try first: an unheld record costs one round trip and no setting.
    bool got;
    {
      pg::Result r = run("try", "SELECT pg_try_advisory_lock($1::int4, $2::int4)", p);
      if (r.status() != PGRES_TUPLES_OK || PQntuples(r.get()) != 1) {
        Res res = error_of(r);
        return res == Res::Busy ? Res::Locked : res;
      }
      got = PQgetvalue(r.get(), 0, 0)[0] != 0;
    }
    forget_dead_locks();
    if (!got && wait_seconds == 0) return Res::Locked;
    if (!got) {
      // The server bounds the wait; 0 means no bound.
      long ms = wait_seconds < 0 ? 0 : static_cast<long>(wait_seconds * 1000.0 + 0.5);
      if (wait_seconds > 0 && ms < 1) ms = 1;
      if (ms != lock_timeout_ms_ || generation_seen_ != s_.generation) {
        std::string v = std::to_string(ms);
        ParamSet t;
        t.text(v);
        pg::Result sr = run("lt", "SELECT set_config('lock_timeout', $1, false)", t);
        if (sr.status() != PGRES_TUPLES_OK) return error_of(sr);
        lock_timeout_ms_ = ms;
        generation_seen_ = s_.generation;
      }
      pg::Result w = run("lock", "SELECT pg_advisory_lock($1::int4, $2::int4)", p);
      if (w.status() != PGRES_TUPLES_OK) {
        Res res = error_of(w);
        return res == Res::Busy ? Res::Locked : res;  // lock_timeout ran out
      }
    }
    held_.insert(id);
    return Res::Ok;
  }

  void unlock(int64_t id) override {
    forget_dead_locks();
    if (!held_.erase(id)) return;
    ParamSet p;
    p.int4(lock_key_);
    p.int4(static_cast<int32_t>(id));
    run("unl", "SELECT pg_advisory_unlock($1::int4, $2::int4)", p);
  }

  Res begin() override {
    if (tx_ != Tx::None) return Res::Error;
    if (!pg::connect(s_)) return Res::NotStarted;
    forget_dead_locks();
    if (!pg::exec_simple(s_, "begin", "BEGIN")) return pg::lost(s_) ? Res::NotStarted : Res::Error;
    tx_ = Tx::Open;
    tx_generation_ = s_.generation;
    deferred_ = false;
    return Res::Ok;
  }

  void defer_inserts() override { deferred_ = tx_ == Tx::Open; }

  Res commit() override {
    if (tx_ == Tx::None) return Res::Error;
    settle();
    if (tx_ == Tx::Open && !alive_in_transaction()) tx_ = Tx::Lost;
    if (tx_ == Tx::Lost) {
      Res why = lost_;
      rollback();
      return why;
    }
    // COMMIT of a transaction the server had already failed answers OK
    // (as ROLLBACK), so the state is looked at first.
    bool ok = PQtransactionStatus(s_.conn) == PQTRANS_INTRANS &&
              pg::exec_simple(s_, "commit", "COMMIT");
    Res res = ok ? Res::Ok : pg::lost(s_) ? Res::NotStarted : Res::Error;
    if (!ok) rollback();
    tx_ = Tx::None;
    if (ok) {
      for (auto& [key, values] : freed_) {
        std::sort(values.rbegin(), values.rend());
        for (int64_t v : values) give_back(key, v, v);
      }
    }
    taken_.clear();
    freed_.clear();
    return res;
  }

  // One snapshot (repeatable read) streamed as binary COPY, a row at a time:
  // memory stays flat however long the log.
  Res read_all(const EachRow& each, int64_t* next_seq) override {
    if (tx_ != Tx::None) return Res::Error;
    if (!pg::connect(s_)) return Res::NotStarted;
    Res why = Res::Error;
    auto fail = [&](Res r) {
      if (!pg::lost(s_)) simple(s_, "ROLLBACK");
      return pg::lost(s_) ? Res::NotStarted : r;
    };
    if (!simple(s_, "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", &why)) return fail(why);
    std::string table_literal;
    if (!literal_of(s_, names_.table, table_literal)) return fail(Res::Error);
    // Both counters: the log's sequence numbers and its row ids.
    pg::Result c = pg::exec_text(s_, ("SELECT COALESCE(pg_sequence_last_value(" + names_.seq_literal +
                                      "::regclass), 0), COALESCE(pg_sequence_last_value(pg_get_serial_sequence(" +
                                      table_literal + ", 'id')::regclass), 0)")
                                         .c_str());
    if (c.status() != PGRES_TUPLES_OK || PQntuples(c.get()) != 1) return fail(error_of(c));
    int64_t next = std::max(std::strtoll(PQgetvalue(c.get(), 0, 0), nullptr, 10),
                            std::strtoll(PQgetvalue(c.get(), 0, 1), nullptr, 10)) + 1;
    c = pg::Result();
    const std::string sql = "COPY (SELECT " + copy_columns(layout_) + " FROM " + names_.table +
                            " ORDER BY id) TO STDOUT (FORMAT binary)";
    pg::Result start(PQexec(s_.conn, sql.c_str()));
    if (start.status() != PGRES_COPY_OUT) return fail(error_of(start));
    auto row = std::make_unique<Row>();
    const int fields = 3 + 2 * layout_.key_count;
    bool header = false, ended = false;
    Res r = Res::Ok;
    for (;;) {
      char* buf = nullptr;
      int n = PQgetCopyData(s_.conn, &buf, 0);
      if (n < 0) break;
      const auto* p = reinterpret_cast<const unsigned char*>(buf);
      const unsigned char* end = p + n;
      if (!header) {
        if (n < static_cast<int>(kCopyHeader) || std::memcmp(p, kCopySignature, sizeof kCopySignature) != 0) {
          r = Res::Error;
        } else {
          p += kCopyHeader + get_be(p + 15, 4);
          header = true;
        }
      }
      while (r == Res::Ok && p < end && !ended) {
        if (end - p < 2) {
          r = Res::Error;
          break;
        }
        const int count = static_cast<int16_t>(get_be(p, 2));
        p += 2;
        if (count == -1) {
          ended = true;
          break;
        }
        if (count != fields) {
          r = Res::NotLog;
          break;
        }
        const unsigned char* field[3 + 2 * kMaxKeys];
        int32_t len[3 + 2 * kMaxKeys];
        for (int f = 0; f < fields && r == Res::Ok; ++f) {
          if (end - p < 4) {
            r = Res::Error;
            break;
          }
          len[f] = static_cast<int32_t>(get_be(p, 4));
          p += 4;
          if (len[f] < 0 || end - p < len[f]) r = len[f] < 0 ? Res::NotLog : Res::Error;
          field[f] = p;
          p += len[f];
        }
        if (r != Res::Ok) break;
        if (len[0] != 4 || len[1] != layout_.record_length) {
          r = Res::NotLog;
          break;
        }
        const int64_t id = static_cast<int32_t>(get_be(field[0], 4));
        row->record = field[1];
        next = std::max(next, id + 1);
        for (int k = 0; k < layout_.key_count && r == Res::Ok; ++k) {
          const int kf = 2 + 2 * k, sf = 3 + 2 * k;
          KeyValue& v = row->keys[k];
          v.kind = layout_.keys[k].kind;
          if (v.kind == KeyKind::Int) {
            if (len[kf] != 8) r = Res::NotLog;
            else v.i = static_cast<int64_t>(get_be(field[kf], 8));
          } else {
            v.len = layout_.keys[k].length;
            if (len[kf] != v.len) r = Res::NotLog;
            else std::memcpy(v.bytes, field[kf], v.len);
          }
          if (len[sf] != 8) r = Res::NotLog;
          row->seq[k] = static_cast<int64_t>(get_be(field[sf], 8));
          next = std::max(next, row->seq[k] + 1);
        }
        row->variable = field[fields - 1];
        row->variable_length = static_cast<size_t>(len[fields - 1]);
        if (r == Res::Ok) r = each(id, *row);
      }
      PQfreemem(buf);
      if (r != Res::Ok) {
        // The rest of the stream is of no use: the connection goes with it.
        pg::disconnect(s_);
        return r;
      }
    }
    pg::Result done(PQgetResult(s_.conn));
    if (done.status() != PGRES_COMMAND_OK || !ended) return fail(done ? error_of(done) : Res::NotStarted);
    while (PGresult* more = PQgetResult(s_.conn)) PQclear(more);
    if (!simple(s_, "COMMIT", &why)) return fail(why);
    *next_seq = next;
    return Res::Ok;
  }

  void rollback() override {
    pending_ = ParamSet();
    pending_rows_ = 0;
    if (in_flight_ && !pg::lost(s_)) pg::receive(s_);
    in_flight_ = false;
    deferred_ = false;
    if (tx_ == Tx::None) return;
    if (alive_in_transaction()) pg::exec_simple(s_, "rollback", "ROLLBACK");
    if (!pg::lost(s_))
      for (auto& [key, values] : taken_)
        give_back(key, *std::min_element(values.begin(), values.end()),
                  *std::max_element(values.begin(), values.end()));
    taken_.clear();
    freed_.clear();
    tx_ = Tx::None;
    lock_timeout_ms_ = -1;  // a set_config inside it was undone too
  }

 private:
  // Parameters with their storage: binary numbers and bytea, text, or NULL.
  struct ParamSet {
    std::deque<std::string> buf;  // stable storage: a deque never moves its elements
    std::vector<Param> params;
    void raw(const void* p, size_t n, int binary) {
      buf.emplace_back(static_cast<const char*>(p), n);
      params.push_back({buf.back().data(), static_cast<int>(n), binary});
    }
    void int4(int32_t v) { Int4 b(v); raw(b.bytes, 4, 1); }
    void int8(int64_t v) { Int8 b(v); raw(b.bytes, 8, 1); }
    void text(const std::string& t) { raw(t.data(), t.size(), 0); }
    void null() { params.push_back({nullptr, 0, 1}); }
    void key(const KeyColumn& col, const KeyValue& v) {
      if (col.kind == KeyKind::Int)
        int8(v.i);
      else
        raw(v.bytes, col.length, 1);
    }
  };

  // without: a key whose value the statement makes itself.
  void add_row(ParamSet& p, const Row& row, int without = -1) {
    p.raw(row.record, layout_.record_length, 1);
    for (int k = 0; k < layout_.key_count; ++k) {
      if (k != without) p.key(layout_.keys[k], row.keys[k]);
      if (row.seq[k] == kNewSequence)
        p.null();
      else
        p.int8(row.seq[k]);
    }
    // Last: the variable part, NULL on an update that keeps it.
    if (row.keep_variable)
      p.null();
    else
      p.raw(row.variable_length ? row.variable : reinterpret_cast<const uint8_t*>(""),
            row.variable_length, 1);
  }

  // A log of an earlier build has no column for the variable part: it is
  // added on open, in one statement (so one transaction); a second station
  // adding it at the same time waits for the table's lock and finds it there.
  Res variable_column() {
    std::vector<Param> p{{names_.table.data(), static_cast<int>(names_.table.size()), 0}};
    const char* has =
        "SELECT count(*)::int8 FROM pg_attribute WHERE attrelid = to_regclass($1) "
        "AND attname = 'var' AND NOT attisdropped";
    pg::Result r = pg::exec(s_, "hasvar", has, p);
    if (r.status() != PGRES_TUPLES_OK || PQntuples(r.get()) != 1) return error_of(r);
    if (pg::get_int8(r, 0, 0) == 1) return Res::Ok;
    Res why = Res::Error;
    if (!simple(s_, "ALTER TABLE " + names_.table +
                        " ADD COLUMN IF NOT EXISTS var bytea NOT NULL DEFAULT ''::bytea",
                &why))
      return why;
    return Res::Ok;
  }

  pg::Result run(const char* name, const std::string& sql, const ParamSet& p) {
    settle();  // the batch's own reads see its inserts
    // Inside a transaction a dropped connection must not be made again
    // (the rest of the batch would run outside it).
    if (tx_ != Tx::None && !alive_in_transaction()) {
      if (tx_ == Tx::Open) lose(Res::NotStarted);
      return pg::Result();
    }
    pg::Result r = pg::exec(s_, name, sql.c_str(), p.params);
    if (tx_ == Tx::Open && (!r || PQtransactionStatus(s_.conn) != PQTRANS_INTRANS))
      lose(r ? error_of(r) : Res::NotStarted);
    return r;
  }

  // Sends the inserts a deferred batch holds back as one statement, without
  // waiting: the server stores them while the caller brings the next ones.
  // The first one refused (a unique value taken: a row left out) or failed
  // loses the batch with its status, as soon as that is known.
  void send_pending() {
    await_sent();
    if (pending_rows_ == 0) return;
    ParamSet sent;
    std::swap(sent, pending_);
    const int rows = pending_rows_;
    pending_rows_ = 0;
    if (tx_ != Tx::Open) return;
    if (!alive_in_transaction()) {
      lose(Res::NotStarted);
      return;
    }
    std::string& sql = multi_insert_sql_[rows];
    if (sql.empty()) sql = multi_insert_sql(rows);
    std::string name = "insm" + std::to_string(rows);
    if (!pg::send(s_, name.c_str(), sql.c_str(), sent.params)) {
      lose(pg::lost(s_) ? Res::NotStarted : Res::Error);
      return;
    }
    in_flight_ = true;
    in_flight_rows_ = rows;
  }

  // The result of the inserts sent last.
  void await_sent() {
    if (!in_flight_) return;
    in_flight_ = false;
    pg::Result r = pg::receive(s_);
    if (!r || PQtransactionStatus(s_.conn) != PQTRANS_INTRANS) {
      lose(r ? error_of(r) : Res::NotStarted);
    } else if (r.status() != PGRES_COMMAND_OK) {
      tx_ = Tx::Lost;
      lost_ = error_of(r);
    } else if (std::strtol(PQcmdTuples(r.get()), nullptr, 10) != in_flight_rows_) {
      tx_ = Tx::Lost;  // a row left out: its unique value was taken
      lost_ = Res::Duplicate;
    }
  }

  // Everything held back sent and answered: before any other statement.
  void settle() {
    send_pending();
    await_sent();
  }

  // The key's counter, made under the catalog's lock (in a transaction of
  // its own, or in the batch under way) when it is not there yet.
  Res ensure_counter(int key) {
    if (counters_.count(key)) return Res::Ok;
    if (Res r = catalog_change(counter_ddl(names_, key)); r != Res::Ok) return r;
    counters_.insert(key);
    return Res::Ok;
  }

  // A table, index or counter of the log made under the catalog's lock: in
  // a transaction of its own, or in the one under way (which a failure
  // loses).
  Res catalog_change(const std::string& ddl) {
    Res why = Res::Error;
    bool ok;
    if (tx_ == Tx::None) {
      ok = begin_catalog(s_, &why) && simple(s_, ddl, &why) && simple(s_, "COMMIT", &why);
      if (!ok && !pg::lost(s_)) simple(s_, "ROLLBACK");
    } else {
      ok = tx_ == Tx::Open && alive_in_transaction() &&
           simple(s_, "SELECT pg_advisory_xact_lock(" + std::to_string(kCatalogLock) + ", 0)", &why) &&
           simple(s_, ddl, &why);
      if (!ok) lose(why);
    }
    return ok ? Res::Ok : pg::lost(s_) ? Res::NotStarted : why;
  }

  // Numbers a transaction or a deleted last contact leaves unused are given
  // back to the counter while it still stands at the last of them: a later
  // numbered insert gives them again, as the next after the highest.
  void give_back(int key, int64_t lowest, int64_t last) {
    ParamSet p;
    p.int8(lowest - 1);
    p.int8(last);
    std::string name = "nback" + std::to_string(key);
    std::string sql = "SELECT setval(" + names_.num_literal[static_cast<size_t>(key)] +
                      "::regclass, $1::bigint) FROM " + names_.num[static_cast<size_t>(key)] +
                      " WHERE is_called AND last_value = $2::bigint AND $1::bigint >= 0";
    pg::exec(s_, name.c_str(), sql.c_str(), p.params);
  }

  // The numbered insert: the parameters of insert without the number key's
  // value. One row back: the number taken, the highest in the log, and the
  // row's id and sequence numbers (NULL when it was not stored).
  std::string insert_next_sql(const NextNumber& how) const {
    std::string nextval = "nextval(" + names_.seq_literal + "::regclass)";
    std::string kn = "k" + std::to_string(how.key);
    const std::string max = std::to_string(how.max);
    // The record with the number written into it, little-endian.
    std::string rec = "$1::bytea";
    for (int i = 0; i < how.len; ++i)
      rec = "set_byte(" + rec + ", " + std::to_string(how.pos + i) + ", ((m.n >> " + std::to_string(8 * i) +
            ") & 255)::int)";
    std::string cols = "rec", vals = rec, ret = "id";
    int param = 2;
    for (int k = 0; k < layout_.key_count; ++k) {
      std::string ks = std::to_string(k);
      cols += ", k" + ks + ", s" + ks;
      vals += k == how.key ? ", m.n" : ", $" + std::to_string(param++);
      vals += ", COALESCE($" + std::to_string(param++) + "::bigint, " + nextval + ")";
      ret += ", s" + ks;
    }
    cols += ", var";  // the variable part, last as add_row puts it
    vals += ", $" + std::to_string(param++) + "::bytea";
    return "WITH m AS (SELECT nextval(" + names_.num_literal[static_cast<size_t>(how.key)] +
           "::regclass) AS n, (SELECT max(" + kn + ") FROM " + names_.table + ") AS hi), i AS (INSERT INTO " +
           names_.table + " (" + cols + ") SELECT " + vals + " FROM m WHERE m.n > COALESCE(m.hi, 0) AND m.n <= " +
           max + " ON CONFLICT DO NOTHING RETURNING " + ret + ") SELECT m.n, m.hi, i.* FROM m LEFT JOIN i ON true";
  }

  // The insert of that many rows, parameters row after row as for one.
  std::string multi_insert_sql(int rows) const {
    const int per_row = 2 + 2 * layout_.key_count;
    std::string nextval = "nextval(" + names_.seq_literal + "::regclass)";
    std::string cols = "rec";
    for (int k = 0; k < layout_.key_count; ++k)
      cols += ", k" + std::to_string(k) + ", s" + std::to_string(k);
    cols += ", var";
    std::string sql = "INSERT INTO " + names_.table + " (" + cols + ") VALUES ";
    for (int i = 0; i < rows; ++i) {
      int base = i * per_row;
      sql += i ? ", ($" : "($";
      sql += std::to_string(base + 1);
      for (int k = 0; k < layout_.key_count; ++k) {
        sql += ", $" + std::to_string(base + 2 + 2 * k) + ", COALESCE($" +
               std::to_string(base + 3 + 2 * k) + "::bigint, " + nextval + ")";
      }
      sql += ", $" + std::to_string(base + per_row) + "::bytea)";
    }
    return sql + " ON CONFLICT DO NOTHING";
  }

  bool alive_in_transaction() const { return !pg::lost(s_) && s_.generation == tx_generation_; }

  void lose(Res why) {
    tx_ = Tx::Lost;
    lost_ = why == Res::Ok || why == Res::Duplicate || why == Res::NotFound ? Res::Error : why;
  }

  // After insert or update: the returned sequence numbers go back into row.
  Res returned(const pg::Result& r, Row& row, int first_seq_col) {
    if (!r) return Res::NotStarted;
    if (r.status() != PGRES_TUPLES_OK) return error_of(r);
    if (PQntuples(r.get()) == 0) return Res::NotFound;
    for (int k = 0; k < layout_.key_count; ++k) row.seq[k] = pg::get_int8(r, 0, first_seq_col + k);
    return Res::Ok;
  }

  // The rows (id, sequence, record) of a result.
  // The rows (id, sequence, record, and the variable part when the query
  // selects it) of a result.
  Res take_rows(const pg::Result& r, Rows& out) {
    if (!r) return Res::NotStarted;
    if (r.status() != PGRES_TUPLES_OK) return error_of(r);
    const size_t len = layout_.record_length;
    const bool with_variable = PQnfields(r.get()) > 3;
    for (int i = 0; i < PQntuples(r.get()); ++i) {
      if (static_cast<size_t>(PQgetlength(r.get(), i, 2)) != len) return Res::NotLog;
      out.id.push_back(pg::get_int4(r, i, 0));
      out.seq.push_back(pg::get_int8(r, i, 1));
      const uint8_t* rec = reinterpret_cast<const uint8_t*>(PQgetvalue(r.get(), i, 2));
      out.records.insert(out.records.end(), rec, rec + len);
      if (with_variable) {
        const uint8_t* v = reinterpret_cast<const uint8_t*>(PQgetvalue(r.get(), i, 3));
        out.variables.insert(out.variables.end(), v, v + PQgetlength(r.get(), i, 3));
      }
      out.variable_end.push_back(out.variables.size());
    }
    return out.size() ? Res::Ok : Res::NotFound;
  }

  Res found(const pg::Result& r, Found& out) {
    if (!r) return Res::NotStarted;
    if (r.status() != PGRES_TUPLES_OK) return error_of(r);
    if (PQntuples(r.get()) == 0) return Res::NotFound;
    out.id = pg::get_int4(r, 0, 0);
    out.seq = pg::get_int8(r, 0, 1);
    out.record.assign(layout_.record_length, 0);
    int n = PQgetlength(r.get(), 0, 2);
    if (n != layout_.record_length) return Res::NotLog;
    std::memcpy(out.record.data(), PQgetvalue(r.get(), 0, 2), static_cast<size_t>(n));
    const uint8_t* v = reinterpret_cast<const uint8_t*>(PQgetvalue(r.get(), 0, 3));
    out.variable.assign(v, v + PQgetlength(r.get(), 0, 3));
    return Res::Ok;
  }

  // A new connection holds none of the old one's locks.
  void forget_dead_locks() {
    if (s_.generation != generation_) {
      held_.clear();
      generation_ = s_.generation;
    }
  }

  void build_sql() {
    const std::string& t = names_.table;
    std::string nextval = "nextval(" + names_.seq_literal + "::regclass)";
    int n = layout_.key_count;
    // insert: $1 record, then per key $(2+2k) value and $(3+2k) sequence.
    std::string cols = "rec", vals = "$1", ret = "id";
    for (int k = 0; k < n; ++k) {
      std::string ks = std::to_string(k);
      cols += ", k" + ks + ", s" + ks;
      vals += ", $" + std::to_string(2 + 2 * k) + ", COALESCE($" + std::to_string(3 + 2 * k) +
              "::bigint, " + nextval + ")";
      ret += ", s" + ks;
    }
    cols += ", var";
    vals += ", $" + std::to_string(2 + 2 * n) + "::bytea";
    insert_sql_ = "INSERT INTO " + t + " (" + cols + ") VALUES (" + vals +
                  ") ON CONFLICT DO NOTHING RETURNING " + ret;
    // update: $1 id, $2 record, per key $(3+2k) value, $(4+2k) sequence
    // (NULL for a new one, kKeepSequence for the stored one).
    std::string set = "rec = $2", uret;
    for (int k = 0; k < n; ++k) {
      std::string ks = std::to_string(k);
      std::string sp = "$" + std::to_string(4 + 2 * k) + "::bigint";
      set += ", k" + ks + " = $" + std::to_string(3 + 2 * k) + ", s" + ks + " = CASE WHEN " + sp +
             " IS NULL THEN " + nextval + " WHEN " + sp + " = " + std::to_string(kKeepSequence) +
             " THEN s" + ks + " ELSE " + sp + " END";
      uret += (k ? ", s" : "s") + ks;
    }
    set += ", var = COALESCE($" + std::to_string(3 + 2 * n) + "::bytea, var)";
    update_sql_ = "UPDATE " + t + " SET " + set + " WHERE id = $1 RETURNING " + uret;
    remove_sql_ = "DELETE FROM " + t + " WHERE id = $1";

    seek_sql_.assign(n, std::vector<std::string>(6));
    run_sql_.assign(n, std::vector<std::string>(kRunOps));
    lock_sql_.assign(n, std::vector<std::string>(6));
    read_sql_.assign(n, std::string());
    for (int k = 0; k < n; ++k) {
      std::string ks = std::to_string(k), kc = "k" + ks, sc = "s" + ks;
      std::string head = "SELECT id, " + sc + ", rec, var FROM " + t;
      std::string type = layout_.keys[k].kind == KeyKind::Int ? "::bigint" : "::bytea";
      std::string v = "$1" + type;
      read_sql_[k] = head + " WHERE id = $1";
      // A unique key's index holds the value alone, which orders its rows
      // the same as (value, sequence) does.
      bool uniq = layout_.keys[k].unique;
      std::string asc = uniq ? " ORDER BY " + kc + " LIMIT 1"
                             : " ORDER BY " + kc + ", " + sc + " LIMIT 1";
      std::string desc = uniq ? " ORDER BY " + kc + " DESC LIMIT 1"
                              : " ORDER BY " + kc + " DESC, " + sc + " DESC LIMIT 1";
      auto& q = seek_sql_[k];
      q[static_cast<int>(SeekOp::First)] = head + asc;
      q[static_cast<int>(SeekOp::Last)] = head + desc;
      if (uniq) {
        q[static_cast<int>(SeekOp::After)] = head + " WHERE " + kc + " >= " + v + " AND (" + kc +
                                             " > " + v + " OR " + sc + " > $2::bigint)" + asc;
        q[static_cast<int>(SeekOp::Before)] = head + " WHERE " + kc + " <= " + v + " AND (" + kc +
                                              " < " + v + " OR " + sc + " < $2::bigint)" + desc;
      } else {
        q[static_cast<int>(SeekOp::After)] =
            head + " WHERE (" + kc + ", " + sc + ") > (" + v + ", $2::bigint)" + asc;
        q[static_cast<int>(SeekOp::Before)] =
            head + " WHERE (" + kc + ", " + sc + ") < (" + v + ", $2::bigint)" + desc;
      }
      q[static_cast<int>(SeekOp::Equal)] = head + " WHERE " + kc + " = " + v + asc;
      q[static_cast<int>(SeekOp::AtLeast)] = head + " WHERE " + kc + " >= " + v + asc;
      for (int op = 0; op < 6; ++op) {
        int used = op < static_cast<int>(SeekOp::After) ? 0
                   : op < static_cast<int>(SeekOp::Equal) ? 2 : 1;
        std::string h = "$" + std::to_string(used + 1) + "::int4";
        std::string l = "$" + std::to_string(used + 2) + "::int4";
        lock_sql_[k][op] = "WITH f AS MATERIALIZED (SELECT id, " + sc + " FROM " + t +
                           q[op].substr(head.size()) + ") SELECT id, " + sc + ", CASE WHEN id = " +
                           h + " THEN true ELSE pg_try_advisory_lock(" + l + ", id) END FROM f";
      }
      // A run: the same seek with the row count as its last parameter.
      for (int op = 0; op < kRunOps; ++op) {
        const std::string& one = q[op];
        std::string limit = op < static_cast<int>(SeekOp::After) ? "$1::int8" : "$3::int8";
        run_sql_[k][op] = one.substr(0, one.size() - 1) + limit;
      }
    }
  }

  Session s_;
  std::string name_;
  int32_t lock_key_;
  std::vector<uint8_t> spec_;
  std::string stored_layout_;
  Layout layout_;
  Names names_;
  std::string insert_sql_, update_sql_, remove_sql_;
  std::vector<std::vector<std::string>> seek_sql_, run_sql_, lock_sql_;
  std::vector<std::string> read_sql_;
  std::set<int64_t> held_;
  unsigned generation_ = 0;
  long lock_timeout_ms_ = -1;
  unsigned generation_seen_ = 0;
  enum class Tx { None, Open, Lost };
  Tx tx_ = Tx::None;
  Res lost_ = Res::Error;  // why a lost transaction was lost
  bool deferred_ = false;  // this transaction's inserts are held back
  ParamSet pending_;       // their rows, one after another
  int pending_rows_ = 0;
  bool in_flight_ = false;  // sent, not yet answered
  int in_flight_rows_ = 0;
  std::map<int, std::string> multi_insert_sql_;  // by row count
  std::map<int, std::string> next_sql_;          // numbered inserts, by key
  std::set<int> counters_;                    // keys whose counter is known to be there
  bool counters_made_ = false;                // the named counters' table is known to be there
  std::set<std::string> equal_ready_;         // keys looked up together whose index is there
  // Numbers this transaction took and freed (deleted), by key.
  std::map<int, std::vector<int64_t>> taken_, freed_;
  unsigned tx_generation_ = 0;
};

const char* kCatalogDdl =
    "CREATE TABLE IF NOT EXISTS qlogfiles ("
    " id integer GENERATED ALWAYS AS IDENTITY PRIMARY KEY,"
    " name text NOT NULL UNIQUE,"
    " spec bytea NOT NULL,"
    " layout text NOT NULL,"
    " created timestamptz NOT NULL DEFAULT now())";

}  // namespace

static_assert(kMaxNameBytes == 50, "the refusal below names the limit");

const char* pg_name_refusal(const std::string& name) {
  if (name.empty()) return "it is empty";
  if (name.size() > kMaxNameBytes) return "it is longer than 50 bytes";
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7F) return "it holds a control character";
  for (unsigned char c : name)
    if (c > 0x7E) return "it holds a character outside printable ASCII";
  return nullptr;
}

Res open_pg_storage(const std::string& server, const std::string& path,
                    std::unique_ptr<Storage>& out) {
  if (!name_allowed(path)) return Res::BadName;
  Session s;
  s.conninfo = server;
  if (!pg::connect(s)) return Res::NotStarted;
  std::string table = pg::quote_ident(s, "qlog:" + path);
  std::vector<Param> p{{path.data(), static_cast<int>(path.size()), 0},
                       {table.data(), static_cast<int>(table.size()), 0}};
  // The table's oid keys the record locks: unique in the database, where
  // advisory locks live, even with logs of the same name in several schemas.
  pg::Result r = pg::exec(s, "cat",
                          "SELECT to_regclass($2)::oid::int8, spec, layout FROM qlogfiles "
                          "WHERE name = $1",
                          p);
  Res res = Res::Ok;
  if (!r) {
    res = Res::NotStarted;
  } else if (r.status() != PGRES_TUPLES_OK) {
    // No catalog yet: no log was ever made on this server.
    res = std::strcmp(pg::sqlstate(r), "42P01") == 0 ? Res::NoSuchFile : error_of(r);
  } else if (PQntuples(r.get()) == 0) {
    res = Res::NoSuchFile;
  } else if (PQgetisnull(r.get(), 0, 0)) {
    res = Res::NotLog;  // in the catalog, but its table is gone
  }
  if (res != Res::Ok) {
    pg::disconnect(s);
    return res;
  }
  auto id = static_cast<int32_t>(static_cast<uint32_t>(pg::get_int8(r, 0, 0)));
  const uint8_t* sp = reinterpret_cast<const uint8_t*>(PQgetvalue(r.get(), 0, 1));
  std::vector<uint8_t> spec(sp, sp + PQgetlength(r.get(), 0, 1));
  std::string layout(PQgetvalue(r.get(), 0, 2), static_cast<size_t>(PQgetlength(r.get(), 0, 2)));
  r = pg::Result();
  if (spec.size() != static_cast<size_t>(kSpecBytes)) {
    pg::disconnect(s);
    return Res::NotLog;
  }
  out = std::make_unique<PgStorage>(std::move(s), path, id, std::move(spec), std::move(layout));
  return Res::Ok;
}

Res create_pg_storage(const std::string& server, const std::string& path,
                      const std::vector<uint8_t>& spec, const Layout& layout) {
  if (!name_allowed(path)) return Res::BadName;
  if (layout.key_count < 1 || layout.key_count > kMaxKeys) return Res::Error;
  Session s;
  s.conninfo = server;
  if (!pg::connect(s)) return Res::NotStarted;
  Names names;
  if (!make_names(s, path, layout.key_count, names)) {
    pg::disconnect(s);
    return Res::Error;
  }
  Res why = Res::Error;
  auto fail = [&](Res r) {
    simple(s, "ROLLBACK");
    pg::disconnect(s);
    return r;
  };
  if (!begin_catalog(s, &why)) return fail(why);
  if (!simple(s, kCatalogDdl, &why)) return fail(why);

  bool taken;
  {
    pg::Result r = add_to_catalog(s, path, spec, marked_layout_text(layout));
    if (r.status() != PGRES_TUPLES_OK) {
      why = error_of(r);
      return fail(why == Res::Duplicate ? Res::Exists : why);
    }
    taken = PQntuples(r.get()) == 0;
  }
  if (taken) return fail(Res::Exists);

  if (!simple(s, table_ddl(names, layout), &why)) return fail(why);
  if (!simple(s, "CREATE SEQUENCE " + names.seq + " AS bigint", &why)) return fail(why);
  for (int k = 0; k < layout.key_count; ++k)
    if (!simple(s, index_ddl(names, layout, k), &why)) return fail(why);
  if (!simple(s, "COMMIT", &why)) return fail(why);
  pg::disconnect(s);
  return Res::Ok;
}

namespace {

// A new log on the server filled by a copy: created and filled in one
// transaction, so that a failure at any point, the server or its network
// going away included, leaves no trace of it. The rows go in by one binary
// COPY; the keys' indexes are built after it, a sort each.
class PgBuilder final : public LogBuilder {
 public:
  ~PgBuilder() override {
    if (s_.conn && !pg::lost(s_)) {
      if (copying_) {
        PQputCopyEnd(s_.conn, "the copy was abandoned");
        while (PGresult* r = PQgetResult(s_.conn)) PQclear(r);
      }
      if (PQtransactionStatus(s_.conn) != PQTRANS_IDLE) simple(s_, "ROLLBACK");
    }
    pg::disconnect(s_);
  }

  Res start(const std::string& server, const std::string& path, const std::vector<uint8_t>& spec,
            const Layout& layout) {
    layout_ = layout;
    s_.conninfo = server;
    if (!pg::connect(s_)) return Res::NotStarted;
    if (!make_names(s_, path, layout.key_count, names_)) return Res::Error;
    Res why = Res::Error;
    // The catalog, made under its lock as a create makes it. The log's row
    // in it then keeps a second maker of the name waiting until this one
    // ends, without holding every other station's creates up meanwhile.
    if (!begin_catalog(s_, &why) || !simple(s_, kCatalogDdl, &why) || !simple(s_, "COMMIT", &why)) return lost(why);
    if (!simple(s_, "BEGIN", &why)) return lost(why);
    {
      pg::Result r = add_to_catalog(s_, path, spec, marked_layout_text(layout));
      if (r.status() != PGRES_TUPLES_OK) return lost(error_of(r) == Res::Duplicate ? Res::Exists : error_of(r));
      if (PQntuples(r.get()) == 0) return Res::Exists;
    }
    if (!simple(s_, table_ddl(names_, layout), &why)) return lost(why);
    const std::string copy = "COPY " + names_.table + " (" + copy_columns(layout) + ") FROM STDIN (FORMAT binary)";
    pg::Result r(PQexec(s_.conn, copy.c_str()));
    if (r.status() != PGRES_COPY_IN) return lost(error_of(r));
    copying_ = true;
    buf_.assign(kCopySignature, sizeof kCopySignature);
    put_be(buf_, 0, 4);  // flags
    put_be(buf_, 0, 4);  // no header extension
    return Res::Ok;
  }

  Res add(int64_t id, const Row& row) override {
    // The server's ids are 32 bits wide.
    if (id < 1 || id > INT32_MAX) {
      why_ = "a row id does not fit the server's";
      return Res::Error;
    }
    put_be(buf_, static_cast<uint64_t>(3 + 2 * layout_.key_count), 2);
    put_be(buf_, 4, 4);
    put_be(buf_, static_cast<uint64_t>(id), 4);
    field(row.record, layout_.record_length);
    for (int k = 0; k < layout_.key_count; ++k) {
      const KeyValue& v = row.keys[k];
      if (v.kind == KeyKind::Int) {
        put_be(buf_, 8, 4);
        put_be(buf_, static_cast<uint64_t>(v.i), 8);
      } else {
        field(v.bytes, v.len);
      }
      put_be(buf_, 8, 4);
      put_be(buf_, static_cast<uint64_t>(row.seq[k]), 8);
    }
    field(row.variable, row.variable_length);
    return buf_.size() >= kSendBytes ? send() : Res::Ok;
  }

  Res finish(int64_t next_seq) override {
    put_be(buf_, 0xFFFF, 2);  // the trailer
    if (Res r = send(); r != Res::Ok) return r;
    copying_ = false;
    if (PQputCopyEnd(s_.conn, nullptr) != 1) return lost(Res::Error);
    pg::Result r(PQgetResult(s_.conn));
    if (r.status() != PGRES_COMMAND_OK) return lost(error_of(r));
    while (PGresult* more = PQgetResult(s_.conn)) PQclear(more);
    r = pg::Result();
    Res why = Res::Error;
    if (!simple(s_, "CREATE SEQUENCE " + names_.seq + " AS bigint", &why)) return lost(why);
    // New rows and sequence numbers go on from where the source's did.
    if (next_seq > 1) {
      std::string table_literal;
      if (!literal_of(s_, names_.table, table_literal)) return lost(Res::Error);
      const std::string last = std::to_string(next_seq - 1);
      if (!simple(s_, "SELECT setval(" + names_.seq_literal + "::regclass, " + last + "), setval(pg_get_serial_sequence(" +
                          table_literal + ", 'id'), " + last + ")",
                  &why))
        return lost(why);
    }
    for (int k = 0; k < layout_.key_count; ++k)
      if (!simple(s_, index_ddl(names_, layout_, k), &why)) return lost(why);
    if (!simple(s_, "COMMIT", &why)) return lost(why);
    return Res::Ok;
  }

  std::string cause() const override {
    if (!why_.empty()) return why_;
    if (!s_.conn) return {};
    std::string words = PQerrorMessage(s_.conn);
    size_t nl = words.find('\n');
    return nl == std::string::npos ? words : words.substr(0, nl);
  }

 private:
  static constexpr size_t kSendBytes = size_t(1) << 20;

  void field(const void* p, size_t n) {
    put_be(buf_, n, 4);
    buf_.append(static_cast<const char*>(p), n);
  }

  Res send() {
    if (buf_.empty()) return Res::Ok;
    if (PQputCopyData(s_.conn, buf_.data(), static_cast<int>(buf_.size())) != 1) return lost(Res::Error);
    buf_.clear();
    return Res::Ok;
  }

  // A failure: the server going away says so.
  Res lost(Res why) const { return pg::lost(s_) ? Res::NotStarted : why; }

  Session s_;
  Names names_;
  Layout layout_;
  std::string buf_;
  bool copying_ = false;
  std::string why_;
};

}  // namespace

Res build_pg_log(const std::string& server, const std::string& path, const std::vector<uint8_t>& spec,
                 const Layout& layout, std::unique_ptr<LogBuilder>& out) {
  if (!name_allowed(path)) return Res::BadName;
  if (layout.key_count < 1 || layout.key_count > kMaxKeys) return Res::Error;
  if (spec.size() != static_cast<size_t>(kSpecBytes)) return Res::Error;
  auto b = std::make_unique<PgBuilder>();
  Res r = b->start(server, path, spec, layout);
  if (r == Res::Ok) out = std::move(b);
  return r;
}

Res drop_pg_storage(const std::string& server, const std::string& path) {
  Session s;
  s.conninfo = server;
  if (!pg::connect(s)) return Res::NotStarted;
  Names names;
  if (!make_names(s, path, kMaxKeys, names)) {
    pg::disconnect(s);
    return Res::NoSuchFile;
  }
  Res why = Res::Error;
  auto done = [&](Res r) {
    if (r != Res::Ok) simple(s, "ROLLBACK");
    pg::disconnect(s);
    return r;
  };
  if (!begin_catalog(s, &why)) return done(why);
  std::vector<Param> p{{path.data(), static_cast<int>(path.size()), 0}};
  bool gone;
  {
    pg::Result r = pg::exec(s, "catdel", "DELETE FROM qlogfiles WHERE name = $1", p);
    bool deleted = r.status() == PGRES_COMMAND_OK;
    gone = deleted && std::strcmp(PQcmdTuples(r.get()), "1") == 0;
    why = deleted ? Res::NoSuchFile : error_of(r);
  }
  if (!gone) return done(why);
  // The indexes go with the table.
  if (!simple(s, "DROP TABLE IF EXISTS " + names.table + ", " + names.counters, &why)) return done(why);
  std::string seqs = names.seq;
  for (const std::string& n : names.num) seqs += ", " + n;
  if (!simple(s, "DROP SEQUENCE IF EXISTS " + seqs, &why)) return done(why);
  if (!simple(s, "COMMIT", &why)) return done(why);
  return done(Res::Ok);
}

int stop_pg_server(const std::string& server) { return pg::ping(server); }

}  // namespace recmgr
#endif
