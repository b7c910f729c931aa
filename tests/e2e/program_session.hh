// What the runs of the program in a pseudo-terminal share: the prompt screen's and the editor's texts,
// a row's cells read back, the waits for the prompt and the editor, and the native program started in
// a directory of the test's with the archiver built beside it first on PATH.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/pty_session.hh"

namespace okq::e2e {

inline const std::u32string kPrompt = U"Path & Name of FILE to Modify [C:\\FILE\\FILENAME.ZIP]";
inline const std::u32string kCaption = U"   Enter Description to Add  [up to 8 lines] ";
inline const std::u32string kHelpText = U"PRESS F1 TO RE-DO A LINE    ***    PRESS <TAB> TO END AND SAVE ";

// The layouts' full block, and a glyph written `count` times.
inline const std::u32string kBlock = U"\u2588";
inline std::u32string repeated(const std::u32string& glyph, int count) {
  std::u32string text;
  for (int i = 0; i < count; ++i) text += glyph;
  return text;
}

// The glyphs of `count` cells of a row from `column` on, up to the terminal's last column; a cell that
// holds none (the right half of a wide glyph) shows as '?'.
inline std::u32string cells(const PtySession& s, int row, int column, int count) {
  std::u32string text;
  for (int c = column; c < column + count && c <= s.cols(); ++c) {
    const Cell cell = s.cell(row, c);
    text += cell.text.empty() ? U"?" : cell.text;
  }
  return text;
}

inline bool shows(const PtySession& s, int row, int column, std::u32string_view text) {
  return row <= s.rows() && cells(s, row, column, static_cast<int>(text.size())) == text;
}

inline bool promptShown(const PtySession& s) { return shows(s, 15, 14, kPrompt); }
// The field holds text and the cursor stands after it: curses places the cursor last, so the whole
// frame has arrived.
inline bool fieldReady(const PtySession& s, std::u32string_view text) {
  return promptShown(s) && shows(s, 16, 36, std::u32string(text) + U" ") && s.cursorVisible() &&
         s.cursor() == CursorPos{16, 36 + static_cast<int>(text.size())};
}
inline bool waitForField(PtySession& s, std::u32string_view text) {
  return s.waitFor([text](const PtySession& p) { return fieldReady(p, text); });
}
// The prompt with its empty field, at the start of a run.
inline bool waitForPrompt(PtySession& s) {
  return s.waitFor([](const PtySession& p) { return fieldReady(p, U""); }, 10s);
}
inline bool waitForEditor(PtySession& s) {
  return s.waitFor([](const PtySession& p) { return shows(p, 23, 15, kCaption); });
}

#if defined(OKQ_BINARY) && defined(OKQ_BUILD_DIR)
// The suites of the native program (built with OKQ_BINARY and OKQ_BUILD_DIR).

// PATH with the archiver built beside the program first.
inline std::string archiverPath() { return std::string(OKQ_BUILD_DIR) + ":/usr/bin:/bin"; }

// The program in `cwd` on an xterm of rows x cols, the archiver first on PATH; without COMSPEC it runs
// its commands through /bin/sh. `env` comes after these and so overrides them (PATH=... included).
inline PtyOptions programIn(const std::filesystem::path& cwd, std::vector<std::string> env = {}, int rows = 25,
                            int cols = 80) {
  std::vector<std::string> all = {"PATH=" + archiverPath(), "TERM=xterm-256color", "COMSPEC"};
  all.insert(all.end(), env.begin(), env.end());
  return {.argv = {OKQ_BINARY}, .env = all, .cwd = cwd.string(), .rows = rows, .cols = cols};
}
#endif

}  // namespace okq::e2e
