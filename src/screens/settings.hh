// The maker's texts that the screens show: the notice line of the banner and
// the bulletin-board number, which the banner shows in one form and the
// closing screen types in another. They are kept together here so that the
// two forms of the number cannot drift apart; the checks below hold them to
// the lengths and forms the screens are laid out for.
#pragma once

#include <cstddef>
#include <string_view>

namespace okq {

inline constexpr std::string_view noticeLine = " (C) Copyright 1995-1996 ZEPHYRA. All Rights Reserved.";
inline constexpr std::string_view bannerPhoneNumber = " [555] 555-0142";
inline constexpr std::string_view closingPhoneNumber = "555-555-0142";

namespace settings_check {

constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Every character of text matches its place in form: '9' stands for a digit,
// anything else for itself.
constexpr bool hasForm(std::string_view text, std::string_view form) {
  if (text.size() != form.size()) return false;
  for (size_t i = 0; i < form.size(); ++i) {
    if (form[i] == '9' ? !isDigit(text[i]) : text[i] != form[i]) return false;
  }
  return true;
}

constexpr bool sameDigits(std::string_view a, std::string_view b) {
  size_t i = 0;
  size_t j = 0;
  for (;;) {
    while (i < a.size() && !isDigit(a[i])) ++i;
    while (j < b.size() && !isDigit(b[j])) ++j;
    if (i == a.size() || j == b.size()) return i == a.size() && j == b.size();
    if (a[i++] != b[j++]) return false;
  }
}

}  // namespace settings_check

static_assert(noticeLine.size() == 54 && noticeLine.front() == ' ',
              "the banner's notice line is laid out for 54 characters, the first a blank");
static_assert(settings_check::hasForm(bannerPhoneNumber, " [999] 999-9999"),
              "the banner shows the number as \" [NNN] NNN-NNNN\"");
static_assert(settings_check::hasForm(closingPhoneNumber, "999-999-9999"),
              "the closing screen types the number as \"NNN-NNN-NNNN\"");
static_assert(settings_check::sameDigits(bannerPhoneNumber, closingPhoneNumber),
              "the banner and the closing screen show the same number");

}  // namespace okq
