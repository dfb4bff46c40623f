// SPDX-License-Identifier: MIT
// ADIF 3.1 in its .adi form: the reader of records (adif_reader.h), the
// mapping between an ADIF record and the contact record (adif_mapping.h)
// and the writer (adif_writer.h). docs/adif.md says how each works.
#pragma once
#include "qso/adif_mapping.h"
#include "qso/adif_reader.h"
#include "qso/adif_writer.h"
