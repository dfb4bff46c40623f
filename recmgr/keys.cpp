// SPDX-License-Identifier: MIT
#include "recmgr/keys.h"

#include <cmath>
#include <cstring>

#include "recmgr/recmgr.h"

namespace recmgr {
namespace {

// Turns file definition bytes into a FileDef, and record bytes into key values whose plain
// comparison gives the key order. The segments and keys that parse_spec fills in drive the rest:
// copy_key gathers a key's raw bytes and encode_key converts them, to one integer for a lone
// numeric segment and to a byte string otherwise. The two upgrade functions patch a copy of a
// stored definition and accept it only if parse_spec does.
uint16_t word(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

int64_t load_int(const uint8_t* p, int len) {
  uint64_t u = 0;
  for (int i = len - 1; i >= 0; i--) u = (u << 8) | p[i];
  int shift = 64 - 8 * len;  // sign-extend from the key's own length
  // The two bytes FE FF give u = 0xFFFE; shifting up by 48 and back down gives -2. Eight bytes
  // need no shift.
  return shift ? int64_t(u << shift) >> shift : int64_t(u);
}

double load_float(const uint8_t* p, int len) {
  if (len == 4) {
    float f;
    std::memcpy(&f, p, 4);
    return f;
  }
  double d;
  std::memcpy(&d, p, 8);
  return d;
}

// Bits of positive floats already order as integers, but negative ones run backwards, so their
// lower 31 bits are flipped: -1.0 (BF800000) becomes C07FFFFF, above -2.0, which becomes BFFFFFFF.
int32_t ordered_float(float f) {
  uint32_t bits;
  if (std::isnan(f)) {
    // One fixed pattern makes all NaNs equal as keys and puts them above +infinity.
    bits = 0x7FC00000u;
  } else {
    if (f == 0) f = 0;  // -0 sorts as +0
    std::memcpy(&bits, &f, 4);
  }
  int32_t i = int32_t(bits);
  return i < 0 ? i ^ 0x7FFFFFFF : i;
}

// Big-endian with the sign bit flipped: byte order equals numeric order.
void put_ordered(uint8_t* out, uint64_t v, int len) {
  // In two bytes, -1 becomes 7F FF, 0 becomes 80 00 and 1 becomes 80 01.
  v ^= uint64_t(1) << (8 * len - 1);
  for (int i = len - 1; i >= 0; i--) {
    out[i] = uint8_t(v);
    v >>= 8;
  }
}

bool valid_length(uint8_t type, int len) {
  switch (type) {
    case KT_STRING: return len >= 1 && len <= kMaxKeyBytes;
    case KT_INTEGER: return len == 1 || len == 2 || len == 4 || len == 8;
    case KT_FLOAT: return len == 4 || len == 8;
    case KT_DATE: return len == kDateBytes;
  }
  return false;
}

// Dates grow from six bytes to eight here, so raw and encoded lengths of a key can differ.
int encoded_length(uint8_t type, int len) { return type == KT_DATE ? kDateKeyBytes : len; }

bool digit(uint8_t c) { return c >= '0' && c <= '9'; }

// The century before the stored bytes, so that 2000 sorts after 1999. Only
// a two-digit year below 70 is 20xx; anything else (an empty date, stray
// bytes) keeps the 19 and its own byte order, so the form stays one-to-one.
void put_date(uint8_t* out, const uint8_t* raw) {
  bool next = digit(raw[0]) && digit(raw[1]) && (raw[0] - '0') * 10 + (raw[1] - '0') < 70;
  out[0] = next ? '2' : '1';
  out[1] = next ? '0' : '9';
  std::memcpy(out + 2, raw, kDateBytes);
}

}  // namespace

// Same method as ordered_float in 64 bits: negative values get their lower 63 bits flipped so that
// larger magnitudes sort lower.
int64_t ordered_double(double d) {
  uint64_t bits;
  if (std::isnan(d)) {
    bits = 0x7FF8000000000000ull;  // above +inf
  } else {
    if (d == 0) d = 0;
    std::memcpy(&bits, &d, 8);
  }
  int64_t i = int64_t(bits);
  return i < 0 ? i ^ INT64_MAX : i;
}

// Resets out first and may leave it partly filled on an error, so it is usable only after status
// 0.
int parse_spec(const uint8_t* spec, int spec_len, FileDef& out) {
  out = FileDef{};
  // A 16-byte header comes first, then one 16-byte block per segment.
  if (spec_len < 16) return S_SHORT_BUFFER;
  int reclen = word(spec);
  int page = word(spec + 2);
  int nkeys = word(spec + 4);
  if (reclen < 1 || reclen > kMaxRecordLength) return S_BAD_RECORD_LENGTH;
  if (page < 512 || page > 4096 || page % 512) return S_BAD_PAGE_SIZE;
  if (nkeys < 1 || nkeys > kMaxKeys) return S_BAD_KEY_COUNT;
  out.layout.record_length = uint16_t(reclen);
  out.layout.key_count = nkeys;
  out.page_size = uint16_t(page);
  int seg = 0;
  for (int k = 0; k < nkeys; k++) {
    KeyDef& key = out.keys[k];
    key.first_segment = seg;
    // seg runs on across the keys: KF_CONTINUED gives the next block to the same key, and kMaxKeys
    // limits the segments of all keys together.
    for (bool more = true; more; seg++) {
      if (seg >= kMaxKeys) return S_BAD_KEY_COUNT;
      if (spec_len < 16 + 16 * (seg + 1)) return S_SHORT_BUFFER;
      const uint8_t* s = spec + 16 + 16 * seg;
      int pos = word(s), len = word(s + 2), flags = word(s + 4);
      // Without KF_EXTENDED the type byte is ignored and the segment is a string.
      uint8_t type = (flags & KF_EXTENDED) ? s[10] : uint8_t(KT_STRING);
      if (!valid_length(type, len)) return S_BAD_KEY_LENGTH;
      // Positions count from 1: position 5 with length 4 needs a record of at least 8 bytes.
      if (pos < 1 || pos + len - 1 > reclen) return S_BAD_KEY_POSITION;
      // The first segment's flags decide for the whole key.
      if (key.segment_count == 0) {
        key.duplicates = flags & KF_DUPLICATES;
        key.modifiable = flags & KF_MODIFIABLE;
      }
      out.segments[seg] = Segment{uint16_t(pos - 1), uint16_t(len), type};
      key.segment_count++;
      int encoded = encoded_length(type, len);
      // The limit is checked on the ordered form, where a date counts as eight bytes.
      if (key.encoded + encoded > kMaxKeyBytes) return S_BAD_KEY_LENGTH;
      key.length = uint16_t(key.length + len);
      key.encoded = uint16_t(key.encoded + encoded);
      more = flags & KF_CONTINUED;
    }
    const Segment& first = out.segments[key.first_segment];
    // A lone number is kept as one 64-bit integer; in a key of several segments it must be bytes
    // to compare in sequence with its neighbours.
    bool as_int = key.segment_count == 1 && (first.type == KT_INTEGER || first.type == KT_FLOAT);
    out.layout.keys[k] = KeyColumn{as_int ? KeyKind::Int : KeyKind::Blob,
                                   as_int ? uint16_t(8) : key.encoded, !key.duplicates};
  }
  out.segment_count = seg;
  return 0;
}

// raw must have room for KeyDef::length bytes; segments are packed without gaps.
void copy_key(const FileDef& def, int key, const uint8_t* record, uint8_t* raw) {
  const KeyDef& k = def.keys[key];
  for (int i = 0; i < k.segment_count; i++) {
    const Segment& s = def.segments[k.first_segment + i];
    std::memcpy(raw, record + s.offset, s.length);
    raw += s.length;
  }
}

// raw is laid out as copy_key leaves it, so segments are found by adding up lengths, not by record
// offsets.
void encode_key(const FileDef& def, int key, const uint8_t* raw, KeyValue& out) {
  const KeyDef& k = def.keys[key];
  const Segment& first = def.segments[k.first_segment];
  if (def.layout.keys[key].kind == KeyKind::Int) {
    out.kind = KeyKind::Int;
    out.len = 0;
    out.i = first.type == KT_INTEGER ? load_int(raw, first.length)
                                     : ordered_double(load_float(raw, first.length));
    return;
  }
  out.kind = KeyKind::Blob;
  out.len = k.encoded;
  out.i = 0;
  uint8_t* o = out.bytes;
  for (int i = 0; i < k.segment_count; i++) {
    const Segment& s = def.segments[k.first_segment + i];
    switch (s.type) {
      case KT_STRING: std::memcpy(o, raw, s.length); break;
      case KT_INTEGER: put_ordered(o, uint64_t(load_int(raw, s.length)), s.length); break;
      case KT_FLOAT:
        // Going through double and back loses nothing, since every float value is exactly a
        // double.
        if (s.length == 4) put_ordered(o, uint32_t(ordered_float(load_float(raw, 4))), 4);
        else put_ordered(o, uint64_t(ordered_double(load_float(raw, 8))), 8);
        break;
      case KT_DATE: put_date(o, raw); break;
    }
    raw += s.length;
    o += encoded_length(s.type, s.length);
  }
}

bool date_upgrade(const std::vector<uint8_t>& stored, const FileDef& stored_def, const uint8_t* wanted,
                  int wanted_len, std::vector<uint8_t>& new_spec, std::vector<int>& keys) {
  keys.clear();
  FileDef want;
  if (!wanted || parse_spec(wanted, wanted_len, want) != 0) return false;
  if (want.layout.key_count != stored_def.layout.key_count) return false;
  new_spec = stored;
  for (int k = 0; k < stored_def.layout.key_count; k++) {
    const KeyDef& a = stored_def.keys[k];
    const KeyDef& b = want.keys[k];
    // A key with a different number of segments is passed over; the other keys can still be
    // upgraded.
    if (a.segment_count != b.segment_count) continue;
    bool changed = false, same = true;
    for (int i = 0; i < a.segment_count && same; i++) {
      const Segment& sa = stored_def.segments[a.first_segment + i];
      const Segment& sb = want.segments[b.first_segment + i];
      same = sa.offset == sb.offset && sa.length == sb.length;
      if (same && sa.type == KT_STRING && sb.type == KT_DATE) {
        uint8_t* s = new_spec.data() + 16 + 16 * (a.first_segment + i);
        // The flag has to be set too, or parse_spec would not look at the type byte.
        uint16_t flags = uint16_t(word(s + 4) | KF_EXTENDED);
        s[4] = uint8_t(flags);
        s[5] = uint8_t(flags >> 8);
        s[10] = KT_DATE;
        changed = true;
      }
    }
    if (same && changed) keys.push_back(k);
  }
  if (keys.empty()) return false;
  // Every other segment of a changed key keeps its bytes, so all must parse.
  FileDef check;
  if (parse_spec(new_spec.data(), int(new_spec.size()), check) == 0) return true;
  keys.clear();
  return false;
}

// how is filled only on success; new_spec may already be partly patched when the result is false.
bool widen_upgrade(const std::vector<uint8_t>& stored, const FileDef& stored_def, const uint8_t* wanted,
                   int wanted_len, std::vector<uint8_t>& new_spec, std::vector<int>& keys, Widening& how) {
  keys.clear();
  how = Widening{};
  Widening found;
  auto none = [&] {
    keys.clear();
    return false;
  };
  FileDef want;
  if (!wanted || parse_spec(wanted, wanted_len, want) != 0) return false;
  const int by = want.layout.record_length - stored_def.layout.record_length;
  if (by <= 0 || want.layout.key_count != stored_def.layout.key_count ||
      want.segment_count != stored_def.segment_count)
    return false;
  // Where the new bytes go: the end of the first segment that grows.
  int at = -1;
  for (int i = 0; i < stored_def.segment_count && at < 0; i++) {
    const Segment& a = stored_def.segments[i];
    const Segment& b = want.segments[i];
    // A segment at offset 10 that grows from 6 to 10 bytes gives at = 16 and by = 4.
    if (b.offset == a.offset && b.length == a.length + by) at = a.offset + a.length;
  }
  if (at < 0) return false;
  new_spec = stored;
  new_spec[0] = uint8_t(want.layout.record_length);
  new_spec[1] = uint8_t(want.layout.record_length >> 8);
  for (int k = 0; k < stored_def.layout.key_count; k++) {
    const KeyDef& ka = stored_def.keys[k];
    if (ka.segment_count != want.keys[k].segment_count) return none();
    bool grows = false;
    int encoded = 0, grown_at = 0;  // where the bytes go in the key's value
    for (int i = ka.first_segment; i < ka.first_segment + ka.segment_count; i++) {
      const Segment& a = stored_def.segments[i];
      const Segment& b = want.segments[i];
      Segment moved = a;
      encoded += encoded_length(a.type, a.length);
      if (a.offset >= at) {
        // Segments at or behind the insertion point move: with at = 16 and by = 4, offset 20
        // becomes 24.
        moved.offset = uint16_t(a.offset + by);
      } else if (a.offset + a.length == at && a.type == KT_STRING) {
        // Only strings can take the new bytes, the other types having fixed lengths.
        moved.length = uint16_t(a.length + by);
        if (grows) return none();  // twice in one key
        grows = true;
        // encoded already includes this segment, so this is its old end within the key value:
        // after a date, a 6-byte string ends at 14.
        grown_at = encoded;
      } else if (a.offset + a.length > at) {
        return none();  // the new bytes would fall inside this segment
      }
      // The stored segment, once moved or grown, must lie exactly where wanted has it.
      if (moved.offset != b.offset || moved.length != b.length) return none();
      uint8_t* s = new_spec.data() + 16 + 16 * i;
      s[0] = uint8_t(moved.offset + 1);
      s[1] = uint8_t((moved.offset + 1) >> 8);
      s[2] = uint8_t(moved.length);
      s[3] = uint8_t(moved.length >> 8);
    }
    if (grows) {
      keys.push_back(k);
      found.grown.push_back({k, grown_at});
    }
  }
  FileDef check;
  if (keys.empty() || parse_spec(new_spec.data(), int(new_spec.size()), check) != 0) return none();
  found.at = at;
  found.by = by;
  how = found;
  return true;
}

// Both keys must be of the same kind, as only a's is looked at. When one byte string begins the
// other, the shorter sorts first.
int compare_keys(const KeyValue& a, const KeyValue& b) {
  if (a.kind == KeyKind::Int) return a.i < b.i ? -1 : a.i > b.i;
  int n = a.len < b.len ? a.len : b.len;
  int c = std::memcmp(a.bytes, b.bytes, n);
  if (c) return c < 0 ? -1 : 1;
  return a.len < b.len ? -1 : a.len > b.len;
}

}  // namespace recmgr

namespace recmgr {

// Writes the low how.len bytes, lowest first, as load_int reads them: 300 in four bytes is 2C 01
// 00 00. The key gets n itself, so n must fit that length for the two to agree.
void place_number(const NextNumber& how, int64_t n, uint8_t* record, KeyValue& key) {
  uint64_t u = static_cast<uint64_t>(n);
  for (int i = 0; i < how.len; ++i, u >>= 8) record[how.pos + i] = static_cast<uint8_t>(u & 0xFF);
  key.kind = KeyKind::Int;
  key.i = n;
}

}  // namespace recmgr
