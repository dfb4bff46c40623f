// SPDX-License-Identifier: MIT
#include "framework/report/output.h"

#include <cstdarg>
#include <cstring>
#include <string>

#include "framework/data/datafile.h"
#include "framework/field/check.h"
#include "framework/field/editor.h"
#include "framework/screen/menu.h"
#include "framework/screen/video.h"
#include "framework/screen/window.h"
#include "platform/files.h"
#include "platform/os.h"
#include "platform/state_reset.h"
#include "platform/visible.h"

namespace report {

namespace {

const screen::MenuItem kOutputMenu[] = {
    {4, 2, "Screen  "},
    {5, 2, "Printer "},
    {6, 2, "Disk    "},
    {3, 5, nullptr},
};

constexpr int kScreen = 0, kPrinter = 1;  // else a disk file
constexpr int kPagerEnter = 1, kPagerEsc = 3;
constexpr int kLinesPerScreen = 22;  // report lines a screen page shows
constexpr size_t kStreamBuffer = 1 << 16;

// The message line holds 64 cells; the print command gets what is left.
constexpr size_t kShownCommand = 19;
constexpr size_t kShownCommandName = 8;

bool stopped() { return output().pager_key == kPagerEsc; }

// A report to disk is written beside its file and takes its name when done:
// a symlink of that name is replaced, never written through.
platform::Replacement& report_file() {
  static platform::Replacement r;
  return r;
}

// Appends up to n plain characters (no line feed or form feed among them)
// that fit in the line without completing it; returns how many it took.
int append_plain(ReportOutput& o, const char* text, int n) {
  const int cap = o.destination == kScreen ? 80 : 256;
  const int room = cap - 1 - o.line_length;
  const int take = n < room ? n : room;
  if (take <= 0) return 0;
  std::memcpy(o.line + o.line_length, text, static_cast<size_t>(take));
  o.line_length += take;
  o.column += take;
  return take;
}

// Sends n characters: runs that only lengthen the line are copied into it
// at once, the rest goes through report_putc, which ends lines and pauses
// the screen.
void send_run(const char* text, int n) {
  auto& o = output();
  int i = 0;
  while (i < n && o.pager_key != kPagerEsc) {
    int plain = 0;
    while (i + plain < n && text[i + plain] != '\n' && text[i + plain] != '\f') ++plain;
    i += append_plain(o, text + i, plain);
    if (i < n) report_putc(static_cast<unsigned char>(text[i++]));
  }
}

// The printer is not ready when its command is not there: said by the
// command's name (its last part, cut to fit the message line).
void show_print_command_missing() {
  std::string cmd = platform::os().print_command();
  std::string word = cmd.substr(0, cmd.find_first_of(" \t"));
  if (size_t slash = word.rfind('/'); slash != std::string::npos && slash + 1 < word.size())
    word = word.substr(slash + 1);
  if (word.size() > kShownCommandName) word = word.substr(0, kShownCommandName - 3) + "...";
  data::show_message("Print command %s not found: install it or set QLOG_PRINTER", word.c_str());
}

// The Output menu. Returns false on Esc (destination back to the screen).
bool choose_destination() {
  auto& o = output();
  screen::open_window(8, 35, 7, 10);
  screen::frame_window(screen::windows().box_style, 5);
  screen::print_at(2, 2, 1, "%s", " Output ");
  screen::draw_divider(3, 1, 5, screen::window_width());
  int choice = screen::run_menu(kOutputMenu, o.destination, 4);
  screen::close_window();
  if (choice < 0) {
    o.destination = kScreen;
    return false;
  }
  o.destination = choice;
  if (o.destination == kPrinter && !platform::os().printer_ready()) {
    show_print_command_missing();
    if (!platform::os().printer_ready()) o.destination = kScreen;
  }
  return true;
}

// CON is the console's name; a report written over the log file would
// destroy every contact in it.
bool reserved_name(const char* name) {
  return std::strcmp(name, "CON") == 0 || std::strcmp(name, "QLOG.DAT") == 0;
}

void ask_file_name() {
  auto& o = output();
  screen::open_window(10, 7, 5, 66);
  screen::frame_window(screen::windows().box_style, 5);
  screen::print_at(3, 5, 1, "%s", "Output File Name (Defaults to OUT.TXT) :");
  for (;;) {
    field::edit_field(3, 48, 2, 8, 5, "0AN", o.name, {screen::key::Esc});
    field::upper_text(o.name);
    if (!reserved_name(o.name)) break;
    data::show_message("Reserved Word ... Please Re-enter");
  }
  screen::close_window();
  if (o.name[0] == '\0') {
    std::snprintf(o.name, sizeof o.name, "%s", "OUT.TXT");
  } else if (std::strchr(o.name, '.') == nullptr) {
    size_t len = std::strlen(o.name);
    std::snprintf(o.name + len, sizeof o.name - len, "%s", ".TXT");
  }
}

void get_output_name() {
  auto& o = output();
  switch (o.destination) {
    case kScreen:
      // The report window: screen output goes here until report_close.
      screen::open_window(1, 1, screen::kWindowLines, screen::kScreenColumns);
      screen::goto_cell(1, 1);
      screen::last_key() = 0;
      std::snprintf(o.name, sizeof o.name, "%s", "CON");
      break;
    case kPrinter:
      screen::last_key() = 0;
      std::snprintf(o.name, sizeof o.name, "%s", "PRN");
      break;
    default:
      ask_file_name();
      break;
  }
}

// A spooler that stops reading must cut the job short, not end the program.
// It has been started already, so it keeps the usual signals.
void ignore_broken_pipe() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &output().pipe_action);
}

// Screen output writes into the report window, so nothing is opened for it
// (a file named CON must never appear in the log folder).
bool open_stream() {
  auto& o = output();
  switch (o.destination) {
    case kScreen:
      o.stream = nullptr;
      return true;
    case kPrinter:
      o.stream = platform::os().open_printer();
      if (o.stream == nullptr) return false;
      ignore_broken_pipe();
      return true;
    default:
      o.stream = report_file().open(o.name);
      if (o.stream == nullptr) return false;
      // A report is megabytes: fewer, larger writes.
      std::setvbuf(o.stream, nullptr, _IOFBF, kStreamBuffer);
      return true;
  }
}

void close_printer_job() {
  auto& o = output();
  bool failed = std::fflush(o.stream) != 0 || std::ferror(o.stream) != 0;
  // A spooler that refused the job must not pass for a printed report.
  failed = platform::os().close_printer(o.stream) != 0 || failed;
  o.stream = nullptr;
  sigaction(SIGPIPE, &o.pipe_action, nullptr);
  if (failed) {
    // Named by its command, cut so that the end of the message stays.
    std::string cmd = platform::os().print_command();
    if (cmd.size() > kShownCommand) cmd = cmd.substr(0, kShownCommand - 3) + "...";
    data::show_message("Write Error on printer (%s) - Report Incomplete", cmd.c_str());
  }
}

void close_stream() {
  auto& o = output();
  if (o.stream == nullptr) return;
  if (o.destination == kPrinter) {
    close_printer_job();
    return;
  }
  // A full disk must not pass for a finished report.
  // Cut short, the file of that name stays as it was.
  bool failed = std::ferror(o.stream) != 0;
  if (failed) report_file().abandon();
  else failed = !report_file().commit();
  o.stream = nullptr;
  if (failed) data::show_message("Write Error on %s - Report Incomplete", o.name);
}

void screen_pause() {
  auto& o = output();
  screen::print_at(screen::kWindowLines, 60, 2, "%s", "CR More  Esc Exit");
  int k;
  do {
    k = screen::get_key();
  } while (k != screen::key::Enter && k != screen::key::Esc);
  o.pager_key = k;
  // The next page replaces this one in one refresh.
  if (k == screen::key::Enter) screen::snapshot_window();
  screen::fill_rect(1, 1, 1, screen::kWindowLines, screen::kScreenColumns);
  o.screen_line = 1;
}

void put_marker(const char* marker, int width) {
  int len = static_cast<int>(std::strlen(marker));
  int left = (width - len) / 2;
  for (int i = 0; i < left; ++i) report_putc('-');
  report_puts(marker);
  for (int i = left + len; i < width; ++i) report_putc('-');
}

}  // namespace

ReportOutput& output() {
  static ReportOutput o = (platform::hook_reset(reset_state), ReportOutput{});
  return o;
}

void reset_state() {
  auto& o = output();
  if (o.stream != nullptr) {
    if (o.destination == kPrinter) {
      platform::os().close_printer(o.stream);
      sigaction(SIGPIPE, &o.pipe_action, nullptr);
    } else {
      report_file().abandon();
    }
  }
  o = ReportOutput{};
}

int report_open() {
  auto& o = output();
  for (int attempts = 0;;) {
    if (!choose_destination()) return 0;
    get_output_name();
    if (open_stream()) return o.destination + 1;
    if (!field::ask_yes_no(7, "%s", "Printing Error ... Continue With Program ?")) return 0;
    if (++attempts >= 3) return 0;
  }
}

void report_putc(int c) {
  auto& o = output();
  if (stopped()) return;
  const bool to_screen = o.destination == kScreen;
  const int cap = to_screen ? screen::kScreenColumns : 256;
  const bool lf = c == '\n';
  const bool ff = c == '\f';
  if (!lf && o.line_length < cap && !(to_screen && ff)) {
    o.line[o.line_length++] = static_cast<char>(c);
    ++o.column;
  }
  bool complete = lf || o.line_length == cap || (to_screen && ff);
  if (!complete) return;

  o.line[o.line_length] = '\0';
  int shown = o.line_length;
  // A blank screen line, except at the top of a page and right after a line
  // that filled all the columns.
  if (shown == 0 && o.screen_line > 1 && o.column < screen::kScreenColumns) shown = 1;

  if (to_screen) {
    if (shown > 0) {
      screen::put_text(o.screen_line, 1, 1, screen::kScreenColumns, o.line);
      ++o.screen_line;
    }
    if (o.screen_line > kLinesPerScreen || (ff && o.screen_line > 1)) screen_pause();
  } else if (o.stream != nullptr) {
    // The line and its break in one write (the buffer has room for both).
    o.line[o.line_length] = '\n';
    std::fwrite(o.line, 1, static_cast<size_t>(o.line_length) + 1, o.stream);
  }
  if (lf) o.column = 1;
  o.line_length = 0;
  o.line[0] = '\0';
}

void report_printf(const char* fmt, ...) {
  if (stopped()) return;
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  report_puts(buf);
}

void report_field(const char* text, int n) {
  int len = n > 0 ? static_cast<int>(strnlen(text, static_cast<size_t>(n))) : 0;
  if (output().destination == kScreen) {
    // The screen shows the code page's glyphs for these bytes.
    send_run(text, len);
    return;
  }
  // A file or print job would carry a field's controls to whatever shows
  // it: each becomes one '?', so the columns stay.
  char shown[256];
  for (int at = 0; at < len && !stopped(); at += static_cast<int>(sizeof shown)) {
    int part = len - at < static_cast<int>(sizeof shown) ? len - at : static_cast<int>(sizeof shown);
    std::memcpy(shown, text + at, static_cast<size_t>(part));
    platform::visible_cp437(shown, static_cast<size_t>(part));
    send_run(shown, part);
  }
}

void report_tab(int column) {
  // The pager can stop output in the middle: then the counter stands still.
  auto& o = output();
  while (o.pager_key != kPagerEsc && o.column < column) {
    const int cap = o.destination == kScreen ? 80 : 256;
    int n = column - o.column, room = cap - 1 - o.line_length;
    if (n > room) n = room;
    if (n <= 0) {
      report_putc(' ');
      continue;
    }
    std::memset(o.line + o.line_length, ' ', static_cast<size_t>(n));
    o.line_length += n;
    o.column += n;
  }
}

void report_newlines(int n) {
  for (int i = 0; i < n && !stopped(); ++i) report_putc('\n');
}

void report_spaces(int n) {
  for (int i = 0; i < n && !stopped(); ++i) report_putc(' ');
}

void report_puts(const char* text) { send_run(text, static_cast<int>(std::strlen(text))); }

void report_formfeed() { report_putc('\f'); }

void report_close() {
  auto& o = output();
  report_putc('\n');
  close_stream();
  if (o.destination == kScreen) {
    if (o.pager_key != kPagerEsc) {
      screen::print_at(screen::kWindowLines, 55, 2, "%s", "End of Report - hit CR");
      while (screen::get_key() != screen::key::Enter) {
      }
    }
    screen::close_window();
    o.pager_key = kPagerEnter;
  }
  o.line_length = 0;
  o.line[0] = '\0';
  o.screen_line = 1;
  o.column = 1;
}

void report_test_run(int lines, int width) {
  for (;;) {
    if (!field::ask_yes_no(2, "Report Width is %d characters. Do you want a test run ? ", width))
      return;
    if (report_open() == 0) return;
    put_marker("  LINE 1 of REPORT  ", width);
    report_newlines(lines - 1);
    char marker[40];
    std::snprintf(marker, sizeof marker, "  LINE %d of REPORT  ", lines);
    put_marker(marker, width);
    report_close();
  }
}

}  // namespace report
