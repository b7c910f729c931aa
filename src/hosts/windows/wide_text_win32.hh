// Text handed to Win32 calls: the program's host encoding is UTF-8 (as on
// Linux), Windows takes UTF-16.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace okq {

// What is not UTF-8, read strictly (plain_text/utf8.hh), becomes U+FFFD,
// which no file name or command line accepts.
std::wstring widen(const std::string& utf8);

// Writes text to a standard handle: on a console as UTF-16 (WriteConsoleW),
// which shows every character whatever the console's code page; to a file or
// pipe as the bytes it is.
void writeText(HANDLE handle, std::string_view bytes);

// A child's output as it comes, in pieces that may cut a character in two,
// for a console. UTF-8 is read as UTF-8 (PKZIP.exe writes names so); a piece
// that is not all UTF-8 in the console's output code page, as cmd.exe writes
// its messages.
class ConsoleText {
 public:
  // The UTF-16 of the bytes; those of a UTF-8 character cut at the end are
  // kept for the next piece.
  std::wstring decode(std::string_view bytes);

 private:
  std::string pending_;
};

}  // namespace okq
