// Text of quenlor-batch, shared by the worker and its tests.
#ifndef QUENLOR_BATCH_TEXT_H
#define QUENLOR_BATCH_TEXT_H

#include <string>
#include <vector>

namespace qb {

// The manifest's escaping: backslash, TAB, LF and CR written \\ \t \n \r,
// every other byte as it is; unesc_field undoes it.
std::string esc_field(const std::string& s);
std::string unesc_field(const std::string& s);

// s fit for a terminal line, by the one rule of every tool (docs/ERRORS.md,
// "Names on a terminal"): a backslash, TAB, LF and CR as \\ \t \n \r;
// other control characters (C0, DEL, C1) and bytes that are no part of a
// valid UTF-8 character as \ooo, byte by byte; characters that show as
// nothing or as a space, or reorder the line (U+202E, U+200B ...), as
// \uXXXX; every other character as it is.
std::string shown(const std::string& s);

// A CSV field, quoted when it holds , " CR or LF (" doubled); a name
// beginning with = + - @ TAB or CR gets a ' before it first, so that no
// spreadsheet takes it for a formula.
std::string csv_field(std::string f, bool name);

// The text after the last sep (all of s when there is none); *head, when
// given, gets the text before it ("" when there is none).
std::string split_tail(const std::string& s, char sep, std::string* head);

// s cut at every sep: n separators give n + 1 parts.
std::vector<std::string> split(const std::string& s, char sep);

// A 64-bit FNV-1a hash of s as 16 hexadecimal digits: the check of a line
// of the books, the name of a build of the worker.
std::string hash_text(const std::string& s);

}  // namespace qb

#endif
