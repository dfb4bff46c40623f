// SPDX-License-Identifier: MIT
// The country file (cty.dat): which DXCC entity, zones and continent a call
// sign belongs to. The format, the look-up rules and where the file is found
// are written down in docs/cty.md.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace cty {

struct Entity {
  std::string name;    // as the file writes it ("United States of America")
  std::string prefix;  // primary prefix without the '*' ("K", "3D2/c")
  int cq = 0, itu = 0;
  char cont[3] = {};           // AF AN AS EU NA OC SA
  double lat = 0, lon = 0;     // degrees, + north and + west as in the file
  double utc = 0;              // hours to add to local time for UTC, as written
  bool wae_only = false;       // '*': on the WAE list only, not a DXCC entity
  int adif = 0;                // ADIF entity code, 0 when the table does not know it
  int dxcc = 0;                // index of the entity it counts as for DXCC
};

// Where a call sign is. Without an entity (maritime or aeronautical mobile,
// no prefix known) why says which.
struct Location {
  const Entity* entity = nullptr;  // the DXCC entity
  const Entity* wae = nullptr;     // the WAE-only entity it lies in, if any
  int cq = 0, itu = 0;
  char cont[3] = {};
  double lat = 0, lon = 0, utc = 0;
  const char* why = "";
  int adif() const { return entity ? entity->adif : 0; }
};

class CountryFile {
 public:
  // Reads a file; on a damaged one false, with "NAME:LINE: reason" in error,
  // and the object is left empty.
  bool load(const std::string& path, std::string& error);
  bool parse(std::string_view text, const std::string& name, std::string& error);

  // The entity, zones and continent of a call sign as an operator would give
  // them: exact calls first, then portable forms (VE3/W1AW is Canada,
  // W1AW/KH6 Hawaii, W1AW/P and W1AW/QRP the call itself, W1AW/4 the call
  // area), then the longest prefix. False when there is none.
  bool locate(std::string_view call, Location& out) const;

  bool empty() const { return entities_.empty(); }
  size_t entity_count() const { return entities_.size(); }
  const Entity& entity(size_t i) const { return entities_[i]; }
  size_t prefix_count() const { return prefixes_.size(); }
  size_t call_count() const { return calls_.size(); }

 private:
  struct Match {
    int32_t entity;
    int16_t cq, itu;
    char cont[3];
    float lat, lon, utc;
  };
  bool resolve(const std::string& text, bool exact_only, Location& out) const;
  // The overrides of a prefix of owner's list, t[i] on; false with why.
  static bool read_overrides(std::string_view t, size_t i, const std::string& owner, Match& m, std::string& why);
  void count_wae_as_dxcc();
  bool longest(std::string_view text, const Match*& m) const;
  void fill(const Match& m, Location& out) const;

  std::vector<Entity> entities_;
  std::unordered_map<std::string, Match> prefixes_, calls_;
  size_t longest_ = 0;
};

// What a contact keeps of its place, as the ADIF fields DXCC, CQZ, ITUZ,
// CONT and COUNTRY hold it (COUNTRY: the entity's ADIF name when the entity
// has a code, else the country file's).
struct ContactPlace {
  int dxcc = 0, cqz = 0, ituz = 0;
  char cont[3] = {};
  std::string country;
};
// Fills place for a call; false (place left empty) when it has no entity.
bool place_of(const CountryFile& file, std::string_view call, ContactPlace& place);

// The files tried, in order: the setting QLOG_CTY, cty.dat in the log
// folder (the current folder), the copies Debian's tlf and xlog packages
// install, the copy shipped with the logbook (share/qlog/cty.dat beside the
// programs' bin folder).
std::vector<std::string> search_path();

// Loads the first file of search_path() that exists. A named file that is
// damaged stops the search: the operator is told rather than silently given
// an older list. used is the file read; error says why there is none.
bool load_default(CountryFile& file, std::string& used, std::string& error);

// The file `logadif cty` installs: cty.dat in the log folder.
constexpr const char* kLogFolderFile = "cty.dat";

}  // namespace cty
