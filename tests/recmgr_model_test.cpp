// SPDX-License-Identifier: MIT
// A long random run of inserts, gets, updates and deletes against the
// engine and a plain sorted model, every result compared.
#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <tuple>

#include "tests/recmgr_fixture.h"

namespace rmtest {
namespace {

// Record: 0-3 id (unique integer key 0), 4-5 text (key 1, few values),
// 6-13 double (key 2, few values with -0, +0 and NaN), 14-15 payload.
constexpr int kLen = 16;
constexpr int kKeys = 3;

struct Rec {
  int32_t id;
  char text[2];
  double d;
  uint16_t payload;
};

// Copied field by field because Rec has alignment padding: the double sits at offset 6 in the
// record, which no ordinary struct layout gives.
void pack(const Rec& r, uint8_t* b) {
  std::memcpy(b, &r.id, 4);
  std::memcpy(b + 4, r.text, 2);
  std::memcpy(b + 6, &r.d, 8);
  std::memcpy(b + 14, &r.payload, 2);
}

// A key value in the model's own terms: numbers by value (-0 = +0, NaN
// last), texts by bytes.
struct MKey {
  int nan = 0;
  double d = 0;
  std::string s;
  // Each key fills only some members and leaves the rest at their defaults, so those tie and one
  // comparison serves all three keys.
  bool operator<(const MKey& o) const { return std::tie(nan, d, s) < std::tie(o.nan, o.d, o.s); }
  bool operator==(const MKey& o) const { return nan == o.nan && d == o.d && s == o.s; }
};

MKey model_key(const Rec& r, int k) {
  MKey m;
  if (k == 0) m.d = r.id;
  if (k == 1) m.s.assign(r.text, 2);
  if (k == 2) {
    // d stays 0 for a NaN. A NaN inside d would break the strict ordering std::map needs, while
    // the flag makes all NaNs equal and puts them after infinity.
    if (std::isnan(r.d)) m.nan = 1;
    else m.d = r.d == 0 ? 0.0 : r.d;
  }
  return m;
}

struct Model {
  std::map<int64_t, Rec> rows;          // by row number
  std::map<std::pair<MKey, int64_t>, int64_t> order[kKeys];  // (value, seq) -> row
  // The seq a row now has under each key, needed to rebuild its exact entry in order when that
  // must be erased.
  std::map<int64_t, int64_t> row_seq[kKeys];
  // Feeds both row numbers and renewed seqs, so a fresh seq is higher than any in use and goes
  // last among its duplicates.
  int64_t counter = 0;
  // Position.
  bool positioned = false, current = false;
  int key = 0;
  // A copy of value and seq, not an iterator, so it still marks a place after its row is deleted.
  std::pair<MKey, int64_t> at;
  int64_t row = 0;

  bool taken(int32_t id, int64_t except) const {
    for (auto& [n, r] : rows)
      if (r.id == id && n != except) return true;
    return false;
  }
  void place(int k, int64_t n) {
    positioned = current = true;
    key = k;
    row = n;
    at = {model_key(rows[n], k), row_seq[k][n]};
  }
  int insert(const Rec& r, int k) {
    // Row numbers start at 1, so -1 exempts no row. A refused insert changes neither counter nor
    // position.
    if (taken(r.id, -1)) return 5;
    int64_t n = ++counter;
    rows[n] = r;
    for (int i = 0; i < kKeys; i++) {
      row_seq[i][n] = n;
      order[i][{model_key(r, i), n}] = n;
    }
    place(k, n);
    return 0;
  }
  int update(const Rec& r, int k) {
    if (!current) return 8;
    if (taken(r.id, row)) return 5;
    const Rec old = rows[row];
    bool renew = false;
    for (int i = 0; i < kKeys; i++) renew |= !(model_key(old, i) == model_key(r, i));
    // One new seq is shared by every key whose value changed. With counter at 3, changing only the
    // text of row 1 gives it seq 4 under key 1, behind equal texts, while keys 0 and 2 keep seq 1.
    int64_t fresh = renew ? ++counter : 0;
    for (int i = 0; i < kKeys; i++) {
      // Going from -0 to +0 counts as unchanged, so the row keeps its place although its stored
      // bytes differ.
      if (model_key(old, i) == model_key(r, i)) continue;
      order[i].erase({model_key(old, i), row_seq[i][row]});
      row_seq[i][row] = fresh;
      order[i][{model_key(r, i), fresh}] = row;
    }
    rows[row] = r;
    // Must follow the store, since place() derives the position from the row's new values and
    // seqs.
    place(k, row);
    return 0;
  }
  int remove() {
    if (!current) return 8;
    for (int i = 0; i < kKeys; i++) order[i].erase({model_key(rows[row], i), row_seq[i][row]});
    rows.erase(row);
    // Only current is cleared: a later update or remove gives 8, but next and previous still go on
    // from the old place.
    current = false;
    return 0;
  }
  // Returns the status; on 0, out is the record found.
  int get(int op, int k, const MKey* v, Rec& out) {
    auto& o = order[k];
    std::map<std::pair<MKey, int64_t>, int64_t>::iterator it;
    switch (op) {
      case data::B_GET_FIRST: it = o.begin(); break;
      case data::B_GET_LAST: it = o.empty() ? o.end() : std::prev(o.end()); break;
      case data::B_GET_EQUAL:
        // INT64_MIN sorts below every seq, so this lands on the first of several duplicates.
        it = o.lower_bound({*v, INT64_MIN});
        if (it == o.end() || !(it->first.first == *v)) return 4;
        break;
      case data::B_GET_GE: it = o.lower_bound({*v, INT64_MIN}); break;
      case data::B_GET_NEXT:
        if (!positioned || key != k) return 7;
        it = o.upper_bound(at);
        break;
      default:
        if (!positioned || key != k) return 7;
        // Finds the positioned entry, or its successor if it was deleted; one step back is the
        // previous record in both cases.
        it = o.lower_bound(at);
        it = it == o.begin() ? o.end() : std::prev(it);
        break;
    }
    // Returning before place() keeps the old position when a get runs off either end.
    if (it == o.end()) return 9;
    place(k, it->second);
    out = rows[it->second];
    return 0;
  }
};

using RecmgrRandomRun = EngineTest;

TEST_P(RecmgrRandomRun, MatchesTheModel) {
  // Segment positions count from 1, so 1, 5 and 7 are the byte offsets 0, 4 and 6 used below.
  const std::vector<std::vector<Seg>> keys = {
      {{1, 4, EXT | MOD, INT}}, {{5, 2, EXT | MOD | DUP, STR}}, {{7, 8, EXT | MOD | DUP, FLT}}};
  ASSERT_EQ(create(path, make_spec(kLen, 512, keys)), 0);
  File f;
  f.reclen = kLen;
  ASSERT_EQ(f.open(path), 0);
  Model m;

  unsigned seed = 20261220;
  if (const char* s = std::getenv("RECMGR_SEED")) seed = unsigned(std::strtoul(s, nullptr, 10));
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  auto pick = [&](int n) { return int(rng() % unsigned(n)); };
  const double doubles[] = {-1.5, -0.0, 0.0, 2.25, std::numeric_limits<double>::infinity(),
                            std::numeric_limits<double>::quiet_NaN(), 1e-310};
  const char texts[][3] = {"AA", "AB", "B ", {'B', 0, 0}, "ZZ"};
  auto random_rec = [&] {
    Rec r{};
    // Ids run from -20 to 99, few enough that duplicates are refused often, with negatives to test
    // signed order.
    r.id = int32_t(pick(120)) - 20;
    std::memcpy(r.text, texts[pick(5)], 2);
    r.d = doubles[pick(7)];
    r.payload = uint16_t(rng());
    return r;
  };
  // Compares bytes, so the sign of a zero must survive even though the keys treat both zeros as
  // equal.
  auto same = [](const Rec& a, const uint8_t* b) {
    uint8_t pa[kLen];
    pack(a, pa);
    return std::memcmp(pa, b, kLen) == 0;
  };

  const int steps = 6000;
  for (int step = 0; step < steps; step++) {
    SCOPED_TRACE("step " + std::to_string(step));
    int k = pick(kKeys);
    int what = pick(20);
    uint8_t buf[kLen];
    if (what < 5) {
      Rec r = random_rec();
      pack(r, buf);
      ASSERT_EQ(f.insert(buf, k), m.insert(r, k));
    } else if (what < 8) {
      // Update the current record: often keeping some key values.
      Rec r = m.current ? m.rows[m.row] : random_rec();
      Rec n = random_rec();
      if (pick(2)) r.id = n.id;
      if (pick(2)) std::memcpy(r.text, n.text, 2);
      if (pick(2)) r.d = n.d;
      r.payload = n.payload;
      pack(r, buf);
      ASSERT_EQ(f.update(buf, k), m.update(r, k));
    } else if (what < 10) {
      ASSERT_EQ(f.remove(k), m.remove());
    } else {
      static const int ops[] = {data::B_GET_NEXT, data::B_GET_NEXT, data::B_GET_PREV, data::B_GET_PREV,
                                data::B_GET_FIRST, data::B_GET_LAST, data::B_GET_EQUAL, data::B_GET_GE};
      int op = ops[pick(8)];
      // Three times in four the position's own key is used; otherwise most of these gets would
      // just return 7. It must precede the probe, which depends on k.
      if (op == data::B_GET_NEXT || op == data::B_GET_PREV) k = pick(4) ? m.key : k;
      Rec probe = random_rec();
      MKey v = model_key(probe, k);
      uint8_t pb[kLen];
      pack(probe, pb);
      const int at[] = {0, 4, 6}, len[] = {4, 2, 8};
      f.set_key(pb + at[k], size_t(len[k]));
      Rec want{};
      int ws = m.get(op, k, &v, want);
      int lock = pick(2) ? data::B_WAIT : 0;
      ASSERT_EQ(f.get(op + lock, buf, k), ws) << "op " << op << " key " << k;
      if (ws == 0) {
        ASSERT_TRUE(same(want, buf)) << "op " << op << " key " << k << " id " << want.id;
        // The key buffer must hold the found record's bytes, not the probe's: a search for -0 may
        // find +0.
        ASSERT_EQ(std::memcmp(f.key, buf + at[k], size_t(len[k])), 0);
      }
    }
  }
  // The file holds exactly the model's rows, in each key's order.
  for (int k = 0; k < kKeys; k++) {
    auto it = m.order[k].begin();
    uint8_t buf[kLen];
    int s = f.get(data::B_GET_FIRST, buf, k);
    for (; s == 0; s = f.get(data::B_GET_NEXT, buf, k), ++it) {
      // Checked before it is dereferenced, in case the engine returns more rows than the model
      // has.
      ASSERT_NE(it, m.order[k].end());
      ASSERT_TRUE(same(m.rows[it->second], buf));
    }
    EXPECT_EQ(s, 9);
    EXPECT_EQ(it, m.order[k].end());
  }
  // Guards against a run that passes while holding hardly any records.
  EXPECT_GT(m.rows.size(), 20u);
}

INSTANTIATE_TEST_SUITE_P(Backends, RecmgrRandomRun, ::testing::ValuesIn(qlogtest::backends()), backend_name);

}  // namespace
}  // namespace rmtest
