// SPDX-License-Identifier: MIT
// What the awards count: their bands, the mode groups, which confirmations
// each accepts, and the slot a DXCC entity is counted under. Fixed tables,
// written down in docs/awards.md.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "qso/contact.h"
#include "qso/cty.h"

namespace awards {

// The bands standings are given for, 160 m to 6 m, in this order.
constexpr const char* kBands[] = {"160m", "80m", "60m", "40m", "30m", "20m",
                                  "17m",  "15m", "12m", "10m", "6m"};
constexpr int kBandCount = sizeof kBands / sizeof kBands[0];
// The award band of a frequency in MHz, -1 outside them.
int band_index(double mhz);

// Mode groups as the awards endorse them.
enum ModeGroup : int { kCw, kPhone, kData, kModeGroups };
constexpr const char* kModeGroupNames[kModeGroups] = {"CW", "Phone", "Data"};
// The group of a stored emission (up to 4 characters), -1 for none known.
int mode_group(const char* emission, size_t size);

// Kinds of confirmation, as bits.
enum Confirmation : unsigned { kCard = 1, kLotw = 2, kEqsl = 4 };

// The fields that hold a kind of confirmation received and its date:
// LOTW_QSL_RCVD and LOTW_QSLRDATE, EQSL_QSL_RCVD and EQSL_QSLRDATE (kept
// fields); a card's flag is the record's QSL received, its date QSLRDATE.
struct ConfirmationFields {
  Confirmation kind;
  const char* received;  // nullptr: the record's gotqsl
  const char* date;
};
constexpr ConfirmationFields kConfirmationFields[] = {
    {kCard, nullptr, "QSLRDATE"},
    {kLotw, "LOTW_QSL_RCVD", "LOTW_QSLRDATE"},
    {kEqsl, "EQSL_QSL_RCVD", "EQSL_QSLRDATE"},
};

enum Award : int { kDxcc, kWaz, kWas, kVucc, kAwardCount };
struct AwardRule {
  const char* name;
  unsigned accepts;  // the Confirmation bits the award counts
};
constexpr AwardRule kAwardRules[kAwardCount] = {
    {"DXCC", kCard | kLotw},
    {"WAZ", kCard | kLotw},
    {"WAS", kCard | kLotw},
    {"VUCC", kCard | kLotw},
};

// The confirmations a stored contact has: "QSL received" of the record (Y,
// as import reads ADIF's Y and V) is a card; the kept services' flags
// LOTW_QSL_RCVD and EQSL_QSL_RCVD, Y or V, are LoTW and eQSL.
unsigned confirmations(const qso::ContactRecord& rec, std::string_view kept = {});
// The one kept field's part of that: its Confirmation bit, 0 for none.
unsigned confirmation_of(std::string_view name, std::string_view value);
inline bool confirmed_for(Award a, unsigned got) { return (kAwardRules[a].accepts & got) != 0; }

// The slot a DXCC entity is counted under: its ADIF code (1-522), or, for
// an entity of a newer country file without one, 600 + its index in the
// file. 0 for no entity.
constexpr int kEntitySlots = 1600;
int entity_slot(const cty::Location& at);

// The entities whose contacts count for WAS, by ADIF code: the United
// States, Alaska and Hawaii.
constexpr int kWasEntities[] = {291, 6, 110};
// The state a contact with that entity counts for on WAS, as its two
// letters ("MA"), from a kept STATE in any case; DC counts as Maryland.
// Empty when it counts for none (no US state, another entity).
std::string was_state(std::string_view state, int adif_entity);
// The VUCC grid field of a kept GRIDSQUARE: its first four characters
// ("FN31"), letters upper-cased; empty when they are no grid locator's.
std::string vucc_field(std::string_view grid);
// VUCC counts contacts from 6 m up.
constexpr double kVuccLowestMhz = 50.0;

}  // namespace awards
