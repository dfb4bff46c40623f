// SPDX-License-Identifier: MIT
// Edit pictures for numbers ("zz,zzz,zz9") and number <-> text for fields.
// Each formatter returns a buffer of its own, overwritten by its next call.
#pragma once
#include <cstdint>

namespace field {

const char* format_long(int32_t value, const char* picture);
const char* format_long_floating(int32_t value, const char* picture);
const char* format_short(int16_t value, const char* picture);
const char* format_double(double value, const char* picture);

void double_to_text(char* text, double value, int len);
void long_to_text(char* text, int32_t value, int len);
void short_to_text(char* text, int16_t value, int len);

// Ordinary decimal conversion of an accepted field text.
double text_to_double(const char* text);
int32_t text_to_long(const char* text);

}  // namespace field
