// SPDX-License-Identifier: MIT
// Award standings gathered from the log one contact at a time: what is kept
// grows with entities, zones and years, never with the number of contacts.
#pragma once
#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "qso/awards.h"
#include "qso/contact.h"
#include "qso/cty.h"

namespace logstat {

// What is worked and what confirmed of one thing (an entity, a zone, a
// state, a grid field), overall, by award band and by mode group.
struct Mark {
  bool worked = false, confirmed = false;
  uint16_t bands_worked = 0, bands_confirmed = 0;
  uint8_t modes_worked = 0, modes_confirmed = 0;
  void add(int band, int group, bool conf);
};

// One contact as the standings need it, from its record and kept fields.
struct Contact {
  std::string call;
  int year = 0;  // 0: no date
  double mhz = 0;
  int band = -1;   // award band, -1 outside them
  int group = -1;  // mode group, -1 unknown
  unsigned confirmations = 0;
  std::string state, grid;  // kept STATE and GRIDSQUARE as they are
  // A DXCC code and CQ zone the file or the operator gave (not those we
  // filled from the country file): -1 and 0 for none.
  int dxcc = -1;
  int cqz = 0;
};
Contact from_record(const qso::ContactRecord& rec, std::string_view kept = {});

struct Standings {
  explicit Standings(const cty::CountryFile& file);
  // The look-up gives the entity and zone, unless the contact was given
  // them: a given entity code beats the look-up (0: none), a deleted entity
  // counts for none, and a given CQ zone beats the look-up's.
  void add(const Contact& c);

  // Counts of marks worked and confirmed: overall, by band, by mode group.
  struct Count {
    int worked = 0, confirmed = 0;
  };
  static Count total(const std::vector<Mark>& marks);
  static Count on_band(const std::vector<Mark>& marks, int band);
  static Count in_group(const std::vector<Mark>& marks, int group);

  const cty::CountryFile& cty;
  long contacts = 0, no_entity = 0, no_band = 0;
  std::vector<Mark> entities;                    // by entity slot
  std::vector<const cty::Entity*> entity_of = std::vector<const cty::Entity*>(awards::kEntitySlots);
  std::vector<Mark> zones = std::vector<Mark>(41);  // CQ zones 1-40
  std::map<std::string, Mark> states, fields;       // WAS; VUCC grid fields (4 characters)
  // Contacts by year: one count per award band, then other bands, then all.
  std::map<int, std::array<long, awards::kBandCount + 2>> years;

 private:
  // The country file's entity of each ADIF code, and the entities made from
  // the ADIF table for codes the file lacks (given ones).
  std::vector<const cty::Entity*> by_code_ = std::vector<const cty::Entity*>(awards::kEntitySlots);
  std::deque<cty::Entity> from_table_;
  const cty::Entity* entity_of_code(int code);
};

}  // namespace logstat
