// SPDX-License-Identifier: MIT
#include "framework/data/datafile.h"
#include "framework/data/keysel.h"

namespace data {

// A failure already said in words needs no "I/O ERROR" after it.
static bool said_in_words() {
  bool w = datafiles().worded;
  datafiles().worded = false;
  return w;
}

int screen_status(int code) {
  switch (code) {
    case 0: return 0;
    case DF_SHOWN: return said_in_words() ? 1 : show_message("I/O ERROR");
    case DF_NO_FILE: return show_message("Can't Find File");
    case DF_OTHER_KEY: return show_message("Enter a Value of ESC to Exit");
    case DF_NOT_FOUND: return show_message("Record Does Not Exist");
    case DF_DUPLICATE: return show_message("Record Exists - Duplicate Key Value");
    case DF_BEGINNING: return show_message("Top of File");
    case DF_END: return show_message("End of File");
    case DF_IN_USE: return show_message("Record Locked by Another User");
    case DF_RUN_END: return show_message("No More Matching Records");
    case DF_DISK_FULL: return show_message("Disk Full - Record Not Written");
    case kStatusLogon: return show_message("Invalid Logon - Aborting");
    case kStatusNeedValue: return show_message("Enter a Value of ESC to Exit");
    default: return show_message("Screen Error %d", code);
  }
}

// Reports stop quietly at the end of the file or a missing start record.
int report_status(int code) {
  switch (code) {
    case 0: return 0;
    case DF_END:
    case DF_NOT_FOUND: return 1;
    case DF_SHOWN: return said_in_words() ? 1 : show_message("I/O ERROR");
    case DF_NO_FILE: return show_message("Can't Find File");
    case kStatusLogon: return show_message("Invalid Logon - Aborting");
    default: return show_message("Report Error %d", code);
  }
}

}  // namespace data
