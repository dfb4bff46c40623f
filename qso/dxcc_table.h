// SPDX-License-Identifier: MIT
// The DXCC entities as ADIF numbers them (the DXCC_Entity_Code enumeration),
// and which of them each entity of the country file is. Both are fixed
// tables; docs/cty.md says where they come from.
#pragma once
#include <cstdint>
#include <span>
#include <string_view>

namespace dxcc {

struct AdifEntity {
  int16_t code;      // DXCC / ADIF entity number, 1..522
  const char* name;  // the enumeration's name, upper case
  bool deleted;      // no longer counts for DXCC
};

// Every entity of the enumeration, by code.
std::span<const AdifEntity> adif_entities();
// The entity of that code, nullptr for none (0 and unknown numbers).
const AdifEntity* adif_entity(int code);

// The ADIF code of a country-file entity, from its primary prefix as the
// file writes it ("K", "KH6", "3D2/c"; a leading '*' is ignored); 0 when the
// prefix is not one we know (an entity newer than this table).
int adif_code_of(std::string_view primary_prefix);

}  // namespace dxcc
