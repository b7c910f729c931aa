// The banner is drawn in a fixed order of prints, each a console call with
// its own position and colour; the frame's sides go down column by column.
// The animation is paced by the tone channel: each tone waits for the one
// before it to end, so the letters come about one clock tick apart.
#include "screens/title/title_banner.hh"

#include <array>
#include <string>
#include <string_view>

#include "console/ops.hh"
#include "screens/centring.hh"
#include "screens/settings.hh"

namespace okq {
namespace {

constexpr char kFullBlock = '\xDB';
constexpr char kTopLeft = '\xDA';
constexpr char kTopRight = '\xBF';
constexpr char kBottomLeft = '\xC0';
constexpr char kBottomRight = '\xD9';
constexpr char kHorizontal = '\xC4';
constexpr char kVertical = '\xB3';

// The fourth item is empty: it prints nothing but still has its tone and pause.
constexpr std::array<std::string_view, 9> kTitleLetters = {"O", "-", "K", "", "Q", "U", "I", "L", "L"};

std::string_view glyph(const char& code) { return std::string_view(&code, 1); }

void blockAt(int row, int column) {
  locate(row, column);
  printText(glyph(kFullBlock), kLineEnd);
}

void fullBar(int row) {
  locate(row, 1);
  printText(std::string(80, kFullBlock), kLineEnd);
}

void sides(int column, int firstRow, int lastRow) {
  for (int row = firstRow; row <= lastRow; ++row) blockAt(row, column);
}

void printAt(int row, int column, std::string_view text) {
  locate(row, column);
  printText(text, kLineEnd);
}

// A pause of a fixed count with nothing else to do; the count is volatile so
// that the compiler keeps every step of it.
void countedPause() {
  volatile int count = 1;
  while (count <= 500) count = count + 1;
}

void letterStep(std::string_view item) {
  printText(item, kNoLineEnd);
  playTone(37, 1);
  countedPause();
}

void drawFrameAndTexts() {
  setTextWindow(1, 12);
  setColor(1, 11);
  fullBar(1);
  sides(1, 2, 7);
  sides(2, 2, 7);
  sides(79, 2, 7);
  sides(80, 2, 7);
  sides(2, 8, 11);
  sides(79, 8, 11);
  sides(1, 8, 11);
  sides(80, 8, 11);

  locate(3, 7);
  setColor(15, kKeep);
  printText("ZEPHYRA SOFTWARE'S ", kNoLineEnd);
  setColor(5, kKeep);
  printText("* OKQUILL 2.0 * ", kNoLineEnd);
  setColor(15, kKeep);
  printText("FILE_ID.DIZ DESCRIPTION CREATOR", kLineEnd);

  locate(10, 12);
  setColor(8, kKeep);
  printText(noticeLine, kLineEnd);

  locate(4, 12);
  setColor(1, kKeep);
  printText("The ZEPHYRA PROJECT...the Next GeneratioN", kNoLineEnd);
  setColor(14, kKeep);
  printText(bannerPhoneNumber, kLineEnd);

  setColor(1, 11);
  fullBar(11);
  fullBar(1);

  constexpr std::string_view heading = "ZEPHYRA SOFTWARE";
  locate(1, centredColumn(static_cast<int64_t>(heading.size())));
  setColor(30, 1);
  printText(heading, kLineEnd);
}

// The box's light comes from the top right: the top edge, the right side and
// the right corners are white, the rest dark grey.
void drawBox() {
  setColor(8, 7);
  printAt(6, 33, " ");
  printAt(6, 34, glyph(kTopLeft));

  locate(6, 35);
  setColor(15, kKeep);
  for (int i = 0; i < 11; ++i) printText(glyph(kHorizontal), kNoLineEnd);
  printText(glyph(kTopRight), kLineEnd);

  printAt(6, 47, " ");
  printAt(7, 33, " ");

  locate(7, 34);
  setColor(8, 7);
  printText(glyph(kVertical), kLineEnd);

  printAt(7, 47, " ");
  printAt(8, 33, " ");

  locate(8, 34);
  printText(glyph(kBottomLeft), kNoLineEnd);
  for (int i = 0; i < 11; ++i) printText(glyph(kHorizontal), kNoLineEnd);
  setColor(15, kKeep);
  printText(glyph(kBottomRight), kLineEnd);

  locate(7, 35);
  printText(std::string(11, ' '), kNoLineEnd);
  printText(glyph(kVertical), kLineEnd);

  printAt(8, 47, " ");
}

void spellOutName() {
  locate(7, 36);
  setColor(1, kKeep);
  for (size_t i = 0; i < 3; ++i) letterStep(kTitleLetters[i]);
  locate(7, 40);
  for (size_t i = 3; i < kTitleLetters.size(); ++i) letterStep(kTitleLetters[i]);
}

}  // namespace

void showTitleBanner() {
  drawFrameAndTexts();
  drawBox();
  spellOutName();
}

}  // namespace okq
