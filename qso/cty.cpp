// SPDX-License-Identifier: MIT
#include "qso/cty.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/settings.h"
#include "qso/dxcc_table.h"

namespace cty {

namespace {

// Reads a country file into memory and finds the entity, zones and position for a call sign.
// parse() turns each entity line and its prefix list into one Entity and many Match records, kept
// in two maps: prefixes_ for prefixes and calls_ for whole calls. locate() cleans and splits a
// call, then tries the maps from the most specific reading to the least, and fill() copies the
// chosen Match into a Location. A file must be loaded before locate() can succeed. load_default()
// picks the file to load from search_path().
constexpr size_t kMaxFile = 32u << 20;  // the largest lists are under 1 MB
// Limit on the prefix or call alone; the raw token with its overrides may be longer, up to the
// check in parse().
constexpr size_t kMaxToken = 64;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

// Accepts digits only, so a sign is refused, and at most three of them, so v cannot overflow. out
// is written only on success.
bool to_int(std::string_view s, int lo, int hi, int& out) {
  s = trim(s);
  if (s.empty() || s.size() > 3) return false;
  int v = 0;
  for (char c : s) {
    if (!is_digit(c)) return false;
    v = v * 10 + (c - '0');
  }
  if (v < lo || v > hi) return false;
  out = v;
  return true;
}

bool to_real(std::string_view s, double lo, double hi, double& out) {
  s = trim(s);
  if (s.empty() || s.size() > 16) return false;
  char buf[24];
  // strtod needs a terminated string and a string_view need not have one, hence the copy. The
  // 16-character limit above keeps it within buf.
  std::snprintf(buf, sizeof buf, "%.*s", static_cast<int>(s.size()), s.data());
  char* end = nullptr;
  errno = 0;
  double v = std::strtod(buf, &end);
  // The range test is written as a negation so that NaN, for which both comparisons are false, is
  // refused too. The end test refuses trailing text such as 12.5x.
  if (errno != 0 || end != buf + s.size() || !(v >= lo && v <= hi)) return false;
  out = v;
  return true;
}

bool is_continent(std::string_view s) {
  static constexpr const char* kContinents[] = {"AF", "AN", "AS", "EU", "NA", "OC", "SA"};
  for (const char* c : kContinents)
    if (s == c) return true;
  return false;
}

// Characters of a prefix or call as the file writes them.
bool is_call_char(char c) {
  return is_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '/';
}

// Suffixes that say how or where a station operates, not which country: the
// call is the one before them.
bool is_modifier(std::string_view s) {
  static constexpr const char* kModifiers[] = {"P", "M", "QRP", "QRPP", "A", "B", "J", "LH", "LGT",
                                               "R", "YL", "JOTA", "SOTA", "POTA", "IOTA", "AG",
                                               "AE", "KT", "N", "T", "X", "E"};
  for (const char* m : kModifiers)
    if (s == m) return true;
  // Words without a digit longer than any prefix (/PORTABLE, /QRPP, /RIG2 aside).
  bool digit = false;
  for (char c : s) digit = digit || is_digit(c);
  // PORTABLE has eight letters and no digit, so it is dropped; DL is short and RIG2 has a digit,
  // so both are kept as possible prefixes.
  return !digit && s.size() > 3;
}

}  // namespace

// The old tables are emptied before the file is opened, so after any failure the object holds no
// entities and locate() finds nothing.
bool CountryFile::load(const std::string& path, std::string& error) {
  entities_.clear();
  prefixes_.clear();
  calls_.clear();
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  std::string text;
  char buf[65536];
  size_t n;
  bool too_big = false;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
    if (text.size() + n > kMaxFile) {
      too_big = true;
      break;
    }
    text.append(buf, n);
  }
  // fread returns 0 both at the end of the file and on a read error; only ferror tells them apart,
  // and it must be asked before fclose.
  bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) {
    error = path + ": cannot be read";
    return false;
  }
  if (too_big) {
    error = path + ": larger than any country file (over 32 MB)";
    return false;
  }
  return parse(text, path, error);
}

// An entity line, "Name: CQ: ITU: continent: latitude: longitude: UTC
// offset: prefix:"; false with why.
bool read_entity_line(std::string_view line, Entity& e, std::string& why) {
  auto failed = [](std::string& w, const std::string& text) {
    w = text;
    return false;
  };
  std::string_view f[9];
  size_t n = 0, start = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] != ':') continue;
    // Each field ends with its own colon, so a good line has exactly eight, and only blanks may
    // follow the last.
    if (n == 8) return failed(why, "more than eight fields on an entity line");
    f[n++] = line.substr(start, i - start);
    start = i + 1;
  }
  if (n != 8 || !trim(line.substr(start)).empty())
    return failed(why, "not an entity line (name: CQ zone: ITU zone: continent: latitude: "
                         "longitude: UTC offset: prefix:)");
  e.name = std::string(trim(f[0]));
  std::string_view cont = trim(f[3]), prefix = trim(f[7]);
  if (e.name.empty()) return failed(why, "an entity without a name");
  if (!to_int(f[1], 1, 40, e.cq)) return failed(why, "CQ zone is not a number from 1 to 40");
  if (!to_int(f[2], 1, 90, e.itu)) return failed(why, "ITU zone is not a number from 1 to 90");
  if (!is_continent(cont)) return failed(why, "continent is not one of AF AN AS EU NA OC SA");
  if (!to_real(f[4], -90, 90, e.lat)) return failed(why, "latitude is not a number of degrees");
  if (!to_real(f[5], -180, 180, e.lon)) return failed(why, "longitude is not a number of degrees");
  if (!to_real(f[6], -15, 15, e.utc)) return failed(why, "UTC offset is not a number of hours");
  // A leading * marks an entity that only the WAE list counts. It is stripped here so that the
  // ADIF code is looked up by the bare prefix.
  if (!prefix.empty() && prefix[0] == '*') {
    e.wae_only = true;
    prefix.remove_prefix(1);
  }
  if (prefix.empty() || prefix.size() > 10) return failed(why, "no primary prefix");
  for (char c : prefix)
    if (!is_call_char(c)) return failed(why, "the primary prefix has a character no prefix has");
  // is_continent() has already proved that cont is exactly two letters.
  std::memcpy(e.cont, cont.data(), 2);
  e.prefix = std::string(prefix);
  return true;
}

// Applies the overrides that follow a prefix, starting at t[i], to m, which already holds the
// entity's own values. They may come in any order and number; the last of a kind wins. For K(4)[8]
// the loop runs twice, setting zone 4 and then zone 8. m may be half changed on failure, so the
// caller must drop it.
bool CountryFile::read_overrides(std::string_view t, size_t i, const std::string& owner, Match& m,
                                 std::string& why) {
  auto failed = [&why](const std::string& text) {
    why = text;
    return false;
  };
  while (i < t.size()) {
    char open = t[i];
    // A character that opens no override gives 0, which also catches stray text after the prefix.
    // The tilde closes itself.
    char close = open == '(' ? ')' : open == '[' ? ']' : open == '<' ? '>' : open == '{' ? '}' : open == '~' ? '~' : 0;
    if (!close) return failed("'" + std::string(t) + "' in the list of " + owner + " is not a prefix");
    size_t stop = t.find(close, i + 1);
    if (stop == std::string_view::npos)
      return failed("'" + std::string(t) + "': an override is not closed");
    std::string_view v = t.substr(i + 1, stop - i - 1);
    int z = 0;
    double a = 0, b = 0;
    bool ok = true;
    if (open == '(') {
      ok = to_int(v, 1, 40, z);
      m.cq = static_cast<int16_t>(z);
    } else if (open == '[') {
      ok = to_int(v, 1, 90, z);
      m.itu = static_cast<int16_t>(z);
    } else if (open == '{') {
      ok = is_continent(v);
      if (ok) m.cont[0] = v[0], m.cont[1] = v[1];
    } else if (open == '~') {
      ok = to_real(v, -15, 15, a);
      m.utc = static_cast<float>(a);
    } else {
      size_t slash = v.find('/');
      ok = slash != std::string_view::npos && to_real(v.substr(0, slash), -90, 90, a) &&
           to_real(v.substr(slash + 1), -180, 180, b);
      m.lat = static_cast<float>(a);
      m.lon = static_cast<float>(b);
    }
    if (!ok) return failed("'" + std::string(t) + "': the override is not valid");
    i = stop + 1;
  }
  return true;
}

// Works line by line in two states: outside a list it expects an entity line, inside one it
// collects prefixes until the ';'. One bad line refuses the whole file.
bool CountryFile::parse(std::string_view text, const std::string& name, std::string& error) {
  entities_.clear();
  prefixes_.clear();
  calls_.clear();
  longest_ = 0;
  long line_no = 0;
  auto fail = [&](long line, const std::string& why) {
    char head[32];
    std::snprintf(head, sizeof head, ":%ld: ", line);
    error = name + head + why;
    // Emptying the tables keeps a partly read file from being used for lookups.
    entities_.clear();
    prefixes_.clear();
    calls_.clear();
    return false;
  };

  bool in_list = false;  // between an entity line and the ';' of its prefixes
  long list_line = 0;
  std::string token;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    ++line_no;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // The cast to unsigned lets bytes from 0x80 up through, so accented names pass. A zero byte is
    // refused, which the C string calls further on rely on.
    for (char c : line)
      if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f)
        return fail(line_no, "a control character; this is not a country file");

    if (!in_list) {
      if (trim(line).empty()) continue;
      Entity e;
      std::string why;
      if (!read_entity_line(line, e, why)) return fail(line_no, why);
      e.adif = dxcc::adif_code_of(e.prefix);
      // The index this entity is about to get: until count_wae_as_dxcc() runs, each one counts as
      // itself.
      e.dxcc = static_cast<int>(entities_.size());
      entities_.push_back(std::move(e));
      in_list = true;
      list_line = line_no;
      token.clear();
      continue;
    }

    // The prefixes: comma-separated, over as many lines as needed, ended by ';'.
    const Entity& e = entities_.back();
    // Stores the finished token. A blank one is skipped, so a comma at the end of a line or just
    // before the ';' does no harm.
    auto add = [&](long at) -> bool {
      std::string_view t = trim(token);
      if (t.empty()) return true;
      bool exact = t[0] == '=';
      if (exact) t.remove_prefix(1);
      size_t i = 0;
      std::string key;
      while (i < t.size() && is_call_char(t[i])) key += upper(t[i++]);
      if (key.empty()) return fail(at, "an empty prefix in the list of " + e.name);
      // Starts from the entity's values, so a prefix without overrides takes them unchanged.
      Match m{static_cast<int32_t>(entities_.size() - 1), static_cast<int16_t>(e.cq),
              static_cast<int16_t>(e.itu), {e.cont[0], e.cont[1], 0}, static_cast<float>(e.lat),
              static_cast<float>(e.lon), static_cast<float>(e.utc)};
      std::string why;
      if (!read_overrides(t, i, e.name, m, why)) return fail(at, why);
      if (key.size() > kMaxToken) return fail(at, "a prefix longer than any call");
      auto& map = exact ? calls_ : prefixes_;
      // longest() begins its search at this length; a stored prefix longer than longest_ would
      // never be found.
      if (!exact && key.size() > longest_) longest_ = key.size();
      map.emplace(std::move(key), m);  // the first of a repeated prefix stands
      token.clear();
      return true;
    };
    // A colon has no place in a prefix list, so it shows that the next entity began before this
    // list was closed.
    if (line.find(':') != std::string_view::npos)
      return fail(line_no, "the prefix list of " + e.name + " (line " + std::to_string(list_line) +
                               ") is not ended by ';'");
    for (size_t i = 0; i < line.size(); ++i) {
      char c = line[i];
      if (c != ',' && c != ';') {
        // Checked as the token grows, so text without commas is stopped early.
        if (token.size() > 256) return fail(line_no, "a prefix longer than any call");
        token += c;
        continue;
      }
      if (!add(line_no)) return false;
      if (c == ';') {
        in_list = false;
        if (!trim(line.substr(i + 1)).empty())
          return fail(line_no, "text after the ';' that ends the list of " + e.name);
        break;
      }
    }
    // A line may end without its comma; the next one goes on with the list.
    if (in_list && !add(line_no)) return false;
  }
  if (in_list)
    return fail(line_no, "the file ends inside the prefix list of " + entities_.back().name +
                             " (line " + std::to_string(list_line) + "): it is cut short");
  if (entities_.empty()) return fail(line_no, "no entities: this is not a country file");

  count_wae_as_dxcc();
  return true;
}

void CountryFile::count_wae_as_dxcc() {
  // A WAE-only entity counts for DXCC as the entity of the same ADIF code.
  for (Entity& e : entities_) {
    // Without an ADIF code there is nothing to match on. Such an entity, or one with no partner,
    // goes on counting as itself.
    if (!e.wae_only || e.adif == 0) continue;
    for (size_t i = 0; i < entities_.size(); ++i)
      if (!entities_[i].wae_only && entities_[i].adif == e.adif) {
        e.dxcc = static_cast<int>(i);
        break;
      }
  }
}

// Zones, continent and position come from the match, not the entity, so overrides hold. The entity
// pointers lead into entities_, so out must not be used after the file is loaded again or
// destroyed.
void CountryFile::fill(const Match& m, Location& out) const {
  const Entity& e = entities_[m.entity];
  out.entity = &entities_[e.dxcc];
  out.wae = e.wae_only ? &e : nullptr;
  out.cq = m.cq;
  out.itu = m.itu;
  std::memcpy(out.cont, m.cont, 3);
  out.lat = m.lat;
  out.lon = m.lon;
  out.utc = m.utc;
  out.why = "";
}

bool CountryFile::longest(std::string_view text, const Match*& m) const {
  std::string key;
  // Longest first, so the most specific prefix wins: with K and KH6 both listed, KH6XX stops at
  // KH6 and never reaches K.
  for (size_t len = std::min(text.size(), longest_); len > 0; --len) {
    key.assign(text.data(), len);
    auto it = prefixes_.find(key);
    if (it != prefixes_.end()) {
      m = &it->second;
      return true;
    }
  }
  return false;
}

bool CountryFile::resolve(const std::string& text, bool exact_only, Location& out) const {
  auto it = calls_.find(text);
  if (it != calls_.end()) {
    fill(it->second, out);
    return true;
  }
  // exact_only lets locate() try a listed whole call before it weighs suffixes, without falling
  // back to a prefix.
  if (exact_only) return false;
  const Match* m = nullptr;
  if (!longest(text, m)) return false;
  // KG4 with a two-letter suffix is Guantanamo Bay; other KG4 calls are
  // issued in the United States.
  const Entity& e = entities_[m->entity];
  // KG4AA has five characters and keeps its match. KG4ABC has six and is looked up as KABC, then
  // as K; if neither is listed, the KG4 match stands.
  if (e.prefix == "KG4" && text.size() != 5 && text.rfind("KG4", 0) == 0 &&
      text.find('/') == std::string::npos) {
    const Match* us = nullptr;
    if (longest("K" + text.substr(3), us) || longest("K", us)) m = us;
  }
  fill(*m, out);
  return true;
}

// Returns false with a reason in out.why when no entity can be given.
bool CountryFile::locate(std::string_view call, Location& out) const {
  out = Location{};
  out.why = "no prefix known";
  std::string c;
  for (char ch : trim(call)) {
    if (!is_call_char(ch)) {
      out.why = "not a call sign";
      return false;
    }
    c += upper(ch);
  }
  if (c.empty() || entities_.empty()) return false;
  // The file may list a call together with its suffix, so the whole text is tried before it is
  // split at the slashes.
  if (resolve(c, true, out)) return true;

  std::vector<std::string> parts;
  for (size_t start = 0; start <= c.size();) {
    size_t slash = c.find('/', start);
    if (slash == std::string::npos) slash = c.size();
    if (slash > start) parts.push_back(c.substr(start, slash - start));
    start = slash + 1;
  }
  if (parts.empty()) return false;
  char area = 0;
  // The first part is kept unseen, so MM in front of a slash is still a prefix; only after one
  // does it mean maritime mobile.
  std::vector<std::string> kept{parts[0]};
  for (size_t i = 1; i < parts.size(); ++i) {
    const std::string& p = parts[i];
    if (p == "MM" || p == "AM") {
      out.why = p == "MM" ? "maritime mobile: no entity" : "aeronautical mobile: no entity";
      return false;
    }
    if (p.size() == 1 && is_digit(p[0])) {
      area = p[0];
    } else if (!is_modifier(p)) {
      kept.push_back(p);
    }
  }
  std::string base = kept[0];
  if (kept.size() >= 2) {
    // The shorter part is where the station is (VE3/W1AW, W1AW/KH6).
    size_t where = 0;
    // The strict comparison lets the earlier part win a tie. For W1AW/KH6 the lengths are 4 and 3,
    // so KH6 is chosen.
    for (size_t i = 1; i < kept.size(); ++i)
      if (kept[i].size() < kept[where].size()) where = i;
    const Match* m = nullptr;
    if (longest(kept[where], m)) {
      fill(*m, out);
      return true;
    }
    // The short part matched no prefix, so the lookup goes on with another part as the call.
    base = kept[where == 0 ? 1 : 0];
  }
  // A listed whole call goes before the call area, so its own entry holds even with a digit
  // suffix.
  if (resolve(base, true, out)) return true;
  if (area) {
    // W1AW/4: the call area changes, as the prefix with that digit says.
    size_t d = 1;
    while (d < base.size() && !is_digit(base[d])) ++d;
    // The search for the digit starts at 1 because a prefix may itself begin with one: 4X1AB/2
    // becomes 4X2, and W1AW/4 becomes W4. A base without such a digit skips this step.
    if (d < base.size()) {
      std::string moved = base.substr(0, d) + area;
      const Match* m = nullptr;
      if (longest(moved, m)) {
        fill(*m, out);
        return true;
      }
    }
  }
  return resolve(base, false, out);
}

// place is cleared first, so on failure it holds no values from an earlier call.
bool place_of(const CountryFile& file, std::string_view call, ContactPlace& place) {
  place = ContactPlace{};
  Location at;
  if (!file.locate(call, at)) return false;
  place.dxcc = at.adif();
  place.cqz = at.cq;
  place.ituz = at.itu;
  std::memcpy(place.cont, at.cont, sizeof place.cont);
  const dxcc::AdifEntity* a = dxcc::adif_entity(place.dxcc);
  // The ADIF table's name is preferred; the country file's own name serves when the code is not in
  // that table.
  place.country = a ? a->name : at.entity->name;
  return true;
}

namespace {

// The setting naming the country file; empty is unset.
const char* cty_setting() {
  const char* s = platform::setting("QLOG_CTY");
  return s && *s ? s : nullptr;
}

// share/qlog/cty.dat of the tree the program runs from: beside bin/ for
// the commands, two up for the programs in lib/qsolog.
std::string shipped_copy() {
  char exe[4096];
  // readlink adds no terminator, so one byte is held back for the zero written below.
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return {};
  exe[n] = 0;
  std::string dir(exe);
  size_t slash = dir.rfind('/');
  if (slash == std::string::npos) return {};
  dir.resize(slash);
  const std::string lib = "/lib/qsolog";
  // /usr/lib/qsolog gives /usr/share/qlog/cty.dat, while /usr/bin gives
  // /usr/bin/../share/qlog/cty.dat.
  if (dir.size() >= lib.size() && dir.compare(dir.size() - lib.size(), lib.size(), lib) == 0)
    return dir.substr(0, dir.size() - lib.size()) + "/share/qlog/cty.dat";
  return dir + "/../share/qlog/cty.dat";
}

}  // namespace

// The order is the precedence: the setting first, the shipped copy last. load_default() relies on
// the setting being the first entry.
std::vector<std::string> search_path() {
  std::vector<std::string> paths;
  if (const char* s = cty_setting()) paths.emplace_back(s);
  paths.emplace_back(kLogFolderFile);
  paths.emplace_back("/usr/share/tlf/cty.dat");
  paths.emplace_back("/usr/share/xlog/dxcc/cty.dat");
  std::string shipped = shipped_copy();
  if (!shipped.empty()) paths.push_back(shipped);
  return paths;
}

bool load_default(CountryFile& file, std::string& used, std::string& error) {
  bool named = cty_setting() != nullptr;
  for (const std::string& p : search_path()) {
    struct stat st;
    if (stat(p.c_str(), &st) != 0) {
      // A file named by the setting must exist; falling through to another would hide a mistyped
      // path.
      if (named) {
        error = "QLOG_CTY names " + p + ", which is not there";
        return false;
      }
      continue;
    }
    named = false;
    // The first file that exists decides. If it cannot be read or parsed, its error is returned
    // and no later path is tried.
    if (!file.load(p, error)) return false;
    used = p;
    return true;
  }
  error = "no country file (cty.dat) found; see logadif cty";
  return false;
}

}  // namespace cty
