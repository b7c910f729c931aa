// The key decoder fed what terminals really send: the byte sequences of
// xterm, VT220, rxvt/urxvt and the Linux console, Alt as an ESC prefix, UTF-8
// and plain control bytes, each expected as its code from the PC key table.
// Every row is decoded in one push and again one byte per push.
#include "devices/terminal_input/key_decoder.hh"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace okq {

// Found by GoogleTest through the argument's namespace; static so that no
// other test file's printer can clash with it.
[[maybe_unused]] static void PrintTo(const Key& key, std::ostream* os) {
  // The int{} conversions print numbers, so Up reads "NUL 72"; a byte-wide field streamed directly
  // would come out as a raw character.
  if (key.isExtended()) {
    *os << "NUL " << int{key.scan};
  } else {
    *os << "char " << int{key.code};
  }
}

namespace {

using namespace std::string_literals;

// Times are in microseconds. Taking the value from the decoder lets most expectations follow a
// changed timeout, but PushesAtTimes also holds fixed gaps of 40'000, which must stay below it.
constexpr int64_t kTimeout = KeyDecoder::kEscapeTimeoutMicros;
// Starting away from zero means that a deadline counted from zero, not from the time of the push,
// would fail the comparisons.
constexpr int64_t kStart = 1'000'000;

// ch is a key delivered as a character code, ext one delivered as a NUL plus a scan code. The same
// number means different keys in each: ch(16) is Ctrl+P, ext(16) is Alt+Q.
Key ch(uint8_t code) { return Key::character(code); }
Key ext(uint8_t scan) { return Key::extended(scan); }

// One row of a table, filled in member order. A row that stops after keys therefore also claims
// that nothing is left waiting and that the timeout delivers nothing.
struct Case {
  const char* name;
  // A literal that holds a NUL needs the s suffix, as in "\0x"s; without it the string would end
  // at the NUL and the row would feed no bytes at all.
  std::string bytes;
  std::vector<Key> keys;            // delivered as soon as the bytes are in
  std::vector<Key> atTimeout = {};  // delivered by flush once the timeout has passed
  // Kept apart from atTimeout because a wait may end in no key: "\x1b[1;5" pends, then vanishes at
  // the timeout.
  bool pends = false;               // something waits for more input or the timeout
};

// What one run really gave, in the same three parts as a Case expects.
struct Decoded {
  std::vector<Key> keys;
  std::vector<Key> atTimeout;
  bool pends = false;
};

// One push, or one byte per push 10 ms apart: silence, not the age of a
// sequence, is what the timeout measures.
Decoded decode(const std::string& bytes, bool byteByByte) {
  KeyDecoder decoder;
  Decoded result;
  int64_t now = kStart;
  if (byteByByte) {
    for (size_t i = 0; i < bytes.size(); ++i) {
      // A fifth of the timeout per gap keeps each silence short while long rows outlast the
      // timeout as a whole: the Overlong row has 44 bytes, so its 43 gaps add up to more than
      // eight timeouts and must still decode as one sequence.
      if (i > 0) now += kTimeout / 5;
      decoder.push(std::string_view(bytes).substr(i, 1), now, result.keys);
    }
  } else {
    decoder.push(bytes, now, result.keys);
  }
  // Read before the flush below, which clears what is pending and the deadline with it.
  result.pends = decoder.deadline().has_value();
  if (result.pends) {
    // now is the time of the last push here. Fed byte by byte, "\x1b[1;5" ends four gaps after
    // kStart, so its deadline is kStart plus nine fifths of the timeout.
    EXPECT_EQ(*decoder.deadline(), now + kTimeout);
  }
  // Flushed even when nothing pends, so that a row without a wait also proves that the timeout
  // adds no stray key.
  decoder.flush(now + kTimeout, result.atTimeout);
  EXPECT_FALSE(decoder.deadline().has_value()) << "still pending after the timeout";
  return result;
}

// Holds no state of its own; it only ties the row type to the test body, which all the tables
// below share.
class KeyDecoderTable : public testing::TestWithParam<Case> {};

TEST_P(KeyDecoderTable, DecodesInOnePushAndByteByByte) {
  const Case& c = GetParam();
  // Both ways must give the same keys, so the decoder has to carry its state across a split at any
  // byte, inside an escape sequence as well as inside a UTF-8 character.
  for (bool byteByByte : {false, true}) {
    SCOPED_TRACE(byteByByte ? "one byte per push" : "one push");
    Decoded got = decode(c.bytes, byteByByte);
    EXPECT_EQ(got.keys, c.keys);
    EXPECT_EQ(got.atTimeout, c.atTimeout);
    EXPECT_EQ(got.pends, c.pends);
  }
}

// The name becomes part of the test's name, so GoogleTest needs it to be unique within its table
// and free of spaces and punctuation. Different tables may reuse one, as they do with Home and F1.
std::string caseName(const testing::TestParamInfo<Case>& info) { return info.param.name; }

// The prefix must differ for each table, since it is what tells apart the instantiations of the
// one shared test.
#define OKQ_KEY_TABLE(prefix, cases) \
  INSTANTIATE_TEST_SUITE_P(prefix, KeyDecoderTable, testing::ValuesIn(cases), caseName)

// Control bytes arrive as their own codes, so Enter (13) and line feed (10) stay distinct. The
// exceptions are DEL, which becomes 8, and NUL, which becomes an extended key.
const std::vector<Case> kPlainBytes = {
    {"Printable", " ~aZ09", {ch(' '), ch('~'), ch('a'), ch('Z'), ch('0'), ch('9')}},
    {"CtrlA", "\x01", {ch(1)}},
    {"CtrlCIsACharacter", "\x03", {ch(3)}},
    {"CtrlHBackspace", "\x08", {ch(8)}},
    {"Tab", "\t", {ch(9)}},
    {"LineFeedStays", "\n", {ch(10)}},
    {"Enter", "\r", {ch(13)}},
    {"CtrlZ", "\x1a", {ch(26)}},
    {"CtrlBackslash", "\x1c", {ch(28)}},
    {"CtrlUnderscore", "\x1f", {ch(31)}},
    {"DelIsBackspace", "\x7f", {ch(8)}},
    {"NulIsCtrl2", "\0"s, {ext(3)}},
    {"CtrlSpaceThenText", "\0x"s, {ext(3), ch('x')}},
};
OKQ_KEY_TABLE(KeyDecoderPlain, kPlainBytes);

// The modifier parameter is 1 plus a bit sum: Shift 1, Alt 2, Ctrl 4, Meta 8. So 5 is Ctrl, 6 is
// Ctrl+Shift and 7 is Ctrl+Alt. With several held, Alt (or Meta) wins over Ctrl, and Ctrl over
// Shift. In "\x1b[21;5~", 21 is F10 and 5 is Ctrl; the Ctrl row starts at 94 for F1, which gives
// 103. F11 and F12 lie outside those runs of ten.
const std::vector<Case> kXterm = {
    {"F1", "\x1bOP", {ext(59)}},
    {"F4", "\x1bOS", {ext(62)}},
    {"F5", "\x1b[15~", {ext(63)}},
    {"F6", "\x1b[17~", {ext(64)}},
    {"F10", "\x1b[21~", {ext(68)}},
    {"F11", "\x1b[23~", {ext(133)}},
    {"F12", "\x1b[24~", {ext(134)}},
    {"ShiftF1", "\x1b[1;2P", {ext(84)}},
    {"ShiftF5", "\x1b[15;2~", {ext(88)}},
    {"ShiftF10", "\x1b[21;2~", {ext(93)}},
    {"ShiftF12", "\x1b[24;2~", {ext(136)}},
    {"CtrlF1", "\x1b[1;5P", {ext(94)}},
    {"CtrlF10", "\x1b[21;5~", {ext(103)}},
    {"CtrlF11", "\x1b[23;5~", {ext(137)}},
    {"AltF4", "\x1b[1;3S", {ext(107)}},
    {"AltF10", "\x1b[21;3~", {ext(113)}},
    {"AltF12", "\x1b[24;3~", {ext(140)}},
    {"CtrlShiftF2IsCtrl", "\x1b[1;6Q", {ext(95)}},
    {"CtrlAltF1IsAlt", "\x1b[1;7P", {ext(104)}},
    {"MetaF1IsAlt", "\x1b[1;9P", {ext(104)}},
    {"Up", "\x1b[A", {ext(72)}},
    {"Down", "\x1b[B", {ext(80)}},
    {"Right", "\x1b[C", {ext(77)}},
    {"Left", "\x1b[D", {ext(75)}},
    {"Home", "\x1b[H", {ext(71)}},
    {"End", "\x1b[F", {ext(79)}},
    {"UpApplicationMode", "\x1bOA", {ext(72)}},
    {"HomeApplicationMode", "\x1bOH", {ext(71)}},
    {"EndApplicationMode", "\x1bOF", {ext(79)}},
    {"Ins", "\x1b[2~", {ext(82)}},
    {"Del", "\x1b[3~", {ext(83)}},
    {"PgUp", "\x1b[5~", {ext(73)}},
    {"PgDn", "\x1b[6~", {ext(81)}},
    {"ShiftUpAsUp", "\x1b[1;2A", {ext(72)}},
    {"ShiftDelAsDel", "\x1b[3;2~", {ext(83)}},
    {"CtrlLeft", "\x1b[1;5D", {ext(115)}},
    {"CtrlRight", "\x1b[1;5C", {ext(116)}},
    {"CtrlEnd", "\x1b[1;5F", {ext(117)}},
    {"CtrlPgDn", "\x1b[6;5~", {ext(118)}},
    {"CtrlHome", "\x1b[1;5H", {ext(119)}},
    {"CtrlPgUp", "\x1b[5;5~", {ext(132)}},
    {"CtrlUp", "\x1b[1;5A", {ext(141)}},
    {"CtrlDown", "\x1b[1;5B", {ext(145)}},
    {"CtrlIns", "\x1b[2;5~", {ext(146)}},
    {"CtrlDel", "\x1b[3;5~", {ext(147)}},
    {"AltHome", "\x1b[1;3H", {ext(151)}},
    {"AltUp", "\x1b[1;3A", {ext(152)}},
    {"AltPgUp", "\x1b[5;3~", {ext(153)}},
    {"AltLeft", "\x1b[1;3D", {ext(155)}},
    {"AltRight", "\x1b[1;3C", {ext(157)}},
    {"AltEnd", "\x1b[1;3F", {ext(159)}},
    {"AltDown", "\x1b[1;3B", {ext(160)}},
    {"AltPgDn", "\x1b[6;3~", {ext(161)}},
    {"AltIns", "\x1b[2;3~", {ext(162)}},
    {"AltDel", "\x1b[3;3~", {ext(163)}},
    {"CtrlAltDelIsAlt", "\x1b[3;7~", {ext(163)}},
    {"ShiftTab", "\x1b[Z", {ext(15)}},
    {"CtrlTabModifyOtherKeys", "\x1b[27;5;9~", {ext(148)}},
    {"CtrlTabCsiU", "\x1b[9;5u", {ext(148)}},
    {"KeypadEnter", "\x1bOM", {ch(13)}},
    {"KeypadPlus", "\x1bOk", {ch('+')}},
    {"KeypadZero", "\x1bOp", {ch('0')}},
    {"KeypadNine", "\x1bOy", {ch('9')}},
    // Older konsole and gnome-terminal put the modifier into SS3.
    {"Ss3ShiftF1", "\x1bO2P", {ext(84)}},
    {"Ss3CtrlF1", "\x1bO1;5P", {ext(94)}},
};
OKQ_KEY_TABLE(KeyDecoderXterm, kXterm);

// The Linux console's second '[' would normally be a final byte, yet here one more letter must be
// read, or the A of "\x1b[[A" would be typed. "\x1b[G" is complete as it stands, so the x after it
// survives.
const std::vector<Case> kVt220AndLinux = {
    {"Home", "\x1b[1~", {ext(71)}},
    {"End", "\x1b[4~", {ext(79)}},
    {"F1", "\x1b[11~", {ext(59)}},
    {"F4", "\x1b[14~", {ext(62)}},
    {"LinuxF1", "\x1b[[A", {ext(59)}},
    {"LinuxF5", "\x1b[[E", {ext(63)}},
    {"LinuxKeypadFiveDropped", "\x1b[Gx", {ch('x')}},
};
OKQ_KEY_TABLE(KeyDecoderVt220, kVt220AndLinux);

// rxvt puts the modifier into the last byte: '$' is Shift, '^' is Ctrl, '@' is both, and an extra
// ESC in front is Alt. For arrows, lower case means Shift after CSI but Ctrl after SS3. '$' ends
// "\x1b[7$" here, but in the mode report of kDropped it is an intermediate byte with the real
// final after it, so the decoder cannot treat it one way in both.
const std::vector<Case> kRxvt = {
    {"Home", "\x1b[7~", {ext(71)}},
    {"End", "\x1b[8~", {ext(79)}},
    {"ShiftUp", "\x1b[a", {ext(72)}},
    {"ShiftLeft", "\x1b[d", {ext(75)}},
    {"CtrlUp", "\x1bOa", {ext(141)}},
    {"CtrlDown", "\x1bOb", {ext(145)}},
    {"CtrlRight", "\x1bOc", {ext(116)}},
    {"CtrlLeft", "\x1bOd", {ext(115)}},
    {"ShiftHome", "\x1b[7$", {ext(71)}},
    {"CtrlHome", "\x1b[7^", {ext(119)}},
    {"CtrlEnd", "\x1b[8^", {ext(117)}},
    {"CtrlPgUp", "\x1b[5^", {ext(132)}},
    {"CtrlShiftDelIsCtrl", "\x1b[3@", {ext(147)}},
    {"CtrlF1", "\x1b[11^", {ext(94)}},
    {"CtrlF12", "\x1b[24^", {ext(138)}},
    {"ShiftF3", "\x1b[25~", {ext(86)}},
    {"ShiftF5", "\x1b[28~", {ext(88)}},
    {"ShiftF7", "\x1b[31~", {ext(90)}},
    {"ShiftF10", "\x1b[34~", {ext(93)}},
    {"ShiftF11", "\x1b[23$", {ext(135)}},
    {"ShiftF12", "\x1b[24$", {ext(136)}},
    {"CtrlShiftF3IsCtrl", "\x1b[25^", {ext(96)}},
    {"CtrlShiftF11IsCtrl", "\x1b[23@", {ext(137)}},
    {"AltUp", "\x1b\x1b[A", {ext(152)}},
    {"AltF1", "\x1b\x1b[11~", {ext(104)}},
    {"AltCtrlUpIsAlt", "\x1b\x1bOa", {ext(152)}},
    {"AltShiftHome", "\x1b\x1b[7$", {ext(151)}},
    {"AltKeypadEnter", "\x1b\x1bOM", {ext(28)}},
};
OKQ_KEY_TABLE(KeyDecoderRxvt, kRxvt);

// terminology before 1.0: F1-F4 with a modifier as CSI O m P..S, whose O is
// a final byte by ECMA-48 but not by terminology's grammar.
const std::vector<Case> kTerminology = {
    {"AltF1", "\x1b[O3P", {ext(104)}},
    {"ShiftF2", "\x1b[O2Q", {ext(85)}},
    {"CtrlF4", "\x1b[O5S", {ext(97)}},
    {"CtrlShiftF1IsCtrl", "\x1b[O6P", {ext(94)}},
    {"AltF1ThenText", "ab\x1b[O3Pcd", {ch('a'), ch('b'), ext(104), ch('c'), ch('d')}},
    {"UnknownFinalDroppedWhole", "\x1b[O3Tx", {ch('x')}},
    {"LongModifierDroppedWhole", "\x1b[O1;3Px", {ch('x')}},
    {"CutOffAtTimeout", "\x1b[O3", {}, {}, true},
};
// FocusOut in kDropped starts with the same "\x1b[O", but there the O ends the sequence and the x
// is typed. Only the digit after the O marks the form in this table.
OKQ_KEY_TABLE(KeyDecoderTerminology, kTerminology);

// Most letters resolve at once, but P, X and O after ESC may also open a longer sequence, so they
// wait. A control byte right after them settles it: "\x1bP\r" is Alt+P, then Enter. Two ESCs wait
// as well, because rxvt's Alt sequences begin that way; a third ESC releases Alt+Esc and starts a
// wait of its own.
const std::vector<Case> kAltPrefix = {
    {"AltQ", "\x1bq", {ext(16)}},
    {"AltUpperPAtTimeout", "\x1bP", {}, {ext(25)}, true},
    {"AltUpperPThenEnter", "\x1bP\r", {ext(25), ch(13)}},
    {"AltUpperXAtTimeout", "\x1bX", {}, {ext(45)}, true},
    {"AltBackspaceDel", "\x1b\x7f", {ext(14)}},
    {"AltBackspaceCtrlH", "\x1b\x08", {ext(14)}},
    {"AltEnter", "\x1b\r", {ext(28)}},
    {"AltTab", "\x1b\t", {ext(165)}},
    {"AltEscAtTimeout", "\x1b\x1b", {}, {ext(1)}, true},
    {"AltEscThenText", "\x1b\x1bx", {ext(1), ch('x')}},
    {"AltEscThenEscape", "\x1b\x1b\x1b", {ext(1)}, {ch(27)}, true},
    {"AltShiftOAtTimeout", "\x1bO", {}, {ext(24)}, true},
    {"AltShiftOThenEnter", "\x1bO\r", {ext(24), ch(13)}},
    {"AltPunctuationDropped", "\x1b!x", {ch('x')}},
    {"AltNonAsciiDropped", "\x1b\xc3\xa9x", {ch('x')}},
    {"AltCtrlADropped", "\x1b\x01x", {ch('x')}},
    {"LoneEscape", "\x1b", {}, {ch(27)}, true},
};
OKQ_KEY_TABLE(KeyDecoderAlt, kAltPrefix);

// Whole sequences the table lacks vanish; the keys around them stay.
const std::vector<Case> kDropped = {
    {"UnknownTilde", "a\x1b[99~b", {ch('a'), ch('b')}},
    {"UnknownSs3", "\x1bOZx", {ch('x')}},
    {"DeviceAttributesReply", "\x1b[?1;2cx", {ch('x')}},
    {"ModeReportDollarIntermediate", "\x1b[?1;2$yx", {ch('x')}},
    {"FocusIn", "\x1b[Ix", {ch('x')}},
    {"FocusOut", "\x1b[Ox", {ch('x')}},
    {"BracketedPaste", "\x1b[200~hi\r\x1b[201~", {ch('h'), ch('i'), ch(13)}},
    {"SgrMouse", "\x1b[<0;12;5Mq", {ch('q')}},
    {"X10MouseRawBytes", "\x1b[M \xff\x1bz", {ch('z')}},
    {"Overlong", "\x1b[" + std::string(40, '1') + "~k", {ch('k')}},
    {"Utf8InsideCsiEndsIt", "\x1b[1\xc3\xa9", {ch(130)}},
    {"CutOffByNewSequence", "\x1b[1;\x1b[A", {ext(72)}},
    {"CutOffByControl", "\x1b[1;5\rx", {ch(13), ch('x')}},
    {"CutOffAtTimeout", "\x1b[1;5", {}, {}, true},
    {"BareCsiAtTimeout", "\x1b[", {}, {}, true},
    {"CapabilityAnswer", "\x1bP1+r636f6c6f7273=323536\x1b\\x", {ch('x')}},
    {"CapabilityRefused", "\x1bP0+r636f6c6f7273\x1b\\x", {ch('x')}},
    {"PaletteAnswerEndedByBel", "\x1b]4;1;rgb:cdcd/0000/0000\ax", {ch('x')}},
    {"PaletteAnswerEndedBySt", "\x1b]4;1;rgb:cdcd/0000/0000\x1b\\x", {ch('x')}},
    {"TitleAnswerInUtf8", "\x1b]l\xc3\xa9t\xc3\xa9\x1b\\x", {ch('x')}},
    {"ApplicationProgramCommand", "\x1b_Gi=1;OK\x1b\\x", {ch('x')}},
    {"OverlongString", "\x1bP" + std::string(600, 'a') + "\x1b\\x", {ch('x')}},
    {"StringCutOffByControl", "\x1bPab\rx", {ch(13), ch('x')}},
    {"StringCutOffByNewSequence", "\x1bPab\x1b[A", {ext(72)}},
    {"StringCutOffAtTimeout", "\x1bPab", {}, {}, true},
    {"StringsTerminatorAtTimeout", "\x1bPab\x1b", {}, {}, true},
    {"Mixed", "a\x1b[Ab\x1bOPc\x1b[1;5Dd", {ch('a'), ext(72), ch('b'), ext(59), ch('c'), ext(115), ch('d')}},
};
// An X10 mouse report has three raw bytes after the M, so the ESC among them must not turn the z
// into Alt+Z. The bytes of é end a CSI sequence and are typed as 130, but inside a string such as
// the title answer they are swallowed with the rest.
OKQ_KEY_TABLE(KeyDecoderDropped, kDropped);

// A broken character costs only its own bytes: in "\xe2\xc3\xa9" the C3 cannot continue the E2, so
// it starts afresh and yields 130. The trailing text is x because a hex escape takes in every hex
// digit after it; an 'a' there would become part of the escape.
const std::vector<Case> kUtf8 = {
    {"EAcute", "\xc3\xa9", {ch(130)}},
    {"Pound", "\xc2\xa3", {ch(156)}},
    {"UUmlaut", "\xc3\xbc", {ch(129)}},
    {"LightShade", "\xe2\x96\x91", {ch(176)}},
    {"NoBreakSpace", "\xc2\xa0", {ch(255)}},
    {"EuroNotInCp437", "\xe2\x82\xacx", {ch('x')}},
    {"EmojiNotInCp437", "\xf0\x9f\x98\x80x", {ch('x')}},
    {"StrayContinuation", "\x80x", {ch('x')}},
    {"BadLeadFF", "\xffx", {ch('x')}},
    {"OverlongTwoByte", "\xc0\xafx", {ch('x')}},
    {"OverlongThreeByte", "\xe0\x80\xafx", {ch('x')}},
    {"OverlongFourByte", "\xf0\x82\x82\xacx", {ch('x')}},
    {"Surrogate", "\xed\xa0\x80x", {ch('x')}},
    {"AboveMaximum", "\xf4\x90\x80\x80x", {ch('x')}},
    {"LeadF5", "\xf5\x80\x80\x80x", {ch('x')}},
    {"BadContinuationKeepsAscii", "\xc3(", {ch('(')}},
    {"TruncatedKeepsAscii", "\xe2\x82x", {ch('x')}},
    {"TruncatedKeepsNextCharacter", "\xe2\xc3\xa9", {ch(130)}},
    {"TruncatedKeepsEscape", "\xc3\x1b[A", {ext(72)}},
    {"TruncatedAtTimeout", "\xe2\x82", {}, {}, true},
};
OKQ_KEY_TABLE(KeyDecoderUtf8, kUtf8);

// The PC's Alt codes follow the keyboard's rows, either case of the letter.
// (ESC O, Alt+Shift+O, is also how SS3 starts, so it is told apart only by
// the timeout; hence the keys are counted with what the timeout delivers.)
TEST(KeyDecoderAltRows, EveryLetterAndDigit) {
  // Each row's scan codes run on from its first: 'e' is third in its row, so 16 + 2 = 18, and '='
  // is 120 + 11 = 131.
  const std::pair<std::string, uint8_t> rows[] = {
      {"qwertyuiop", 16}, {"asdfghjkl", 30}, {"zxcvbnm", 44}, {"1234567890-=", 120}};
  for (const auto& [keys, first] : rows) {
    for (size_t i = 0; i < keys.size(); ++i) {
      // toupper leaves digits and punctuation alone, so those are simply tried twice.
      for (char typed : {keys[i], static_cast<char>(std::toupper(keys[i]))}) {
        SCOPED_TRACE(std::string("Alt+") + typed);
        Decoded got = decode("\x1b"s + typed, false);
        // P and X open control strings, so their keys also come only from the timeout.
        got.keys.insert(got.keys.end(), got.atTimeout.begin(), got.atTimeout.end());
        EXPECT_EQ(got.keys, std::vector<Key>{ext(first + i)});
      }
    }
  }
}

// The terminal's answers to a query come among the keys: kept aside whole
// while asked for, and never typed.
TEST(KeyDecoderReports, AnswersAreKeptWholeWhileAskedForAndNeverKeys) {
  // One answer of each shape: a string ended by ESC and a backslash, a string ended by BEL, and a
  // plain CSI sequence.
  const std::string capability = "\x1bP1+r636f6c6f7273=323536\x1b\\";
  const std::string palette = "\x1b]4;1;rgb:cdcd/0000/0000\a";
  const std::string attributes = "\x1b[?1;2c";
  // Letters between the answers show that typing goes on around them. The string of 600 zeros is
  // too long to keep and must vanish entirely, neither reported nor typed.
  const std::string bytes = "a" + capability + "b" + palette + attributes + "\x1bP" + std::string(600, '0') +
                            "\x1b\\" + "\x1b[<0;1;1M" + "c";
  for (bool byteByByte : {false, true}) {
    SCOPED_TRACE(byteByByte ? "one byte per push" : "one push");
    KeyDecoder decoder;
    decoder.keepReports(true);
    std::vector<Key> keys;
    // The step is either one byte or the whole text, so the second form runs the loop once. Every
    // push carries the same time, so no timeout can interfere.
    for (size_t at = 0; at < bytes.size(); at += byteByByte ? 1 : bytes.size()) {
      decoder.push(std::string_view(bytes).substr(at, byteByByte ? 1 : bytes.size()), kStart, keys);
    }
    EXPECT_EQ(keys, (std::vector<Key>{ch('a'), ch('b'), ch('c')}));
    // Reports come in order of arrival with their introducers and terminators intact. The mouse
    // report is kept too, although it answers no query.
    EXPECT_EQ(decoder.takeReports(),
              (std::vector<std::string>{capability, palette, attributes, "\x1b[<0;1;1M"}));
    // Taking the reports empties the store, so a second call must not return them again.
    EXPECT_TRUE(decoder.takeReports().empty());
  }
  // Without keepReports the same answers are dropped, not stored for later, and still type
  // nothing.
  KeyDecoder notAsked;
  std::vector<Key> keys;
  notAsked.push(capability + attributes + "x", kStart, keys);
  EXPECT_EQ(keys, std::vector<Key>{ch('x')});
  EXPECT_TRUE(notAsked.takeReports().empty());
}

TEST(KeyDecoderTimeout, LoneEscapeResolvesExactlyAtTheTimeout) {
  KeyDecoder decoder;
  std::vector<Key> out;
  EXPECT_FALSE(decoder.deadline().has_value());
  decoder.push("\x1b", kStart, out);
  EXPECT_TRUE(out.empty());
  // Comparing the optional itself is sound even when it is empty: that counts as unequal and fails
  // the test without a dereference.
  ASSERT_EQ(decoder.deadline(), kStart + kTimeout);
  // One microsecond early, a flush must neither deliver the key nor move the deadline.
  decoder.flush(kStart + kTimeout - 1, out);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(decoder.deadline(), kStart + kTimeout);
  decoder.flush(kStart + kTimeout, out);
  EXPECT_EQ(out, std::vector<Key>{ch(27)});
  EXPECT_FALSE(decoder.deadline().has_value());
}

// Pushes at given times with no flush between them: a push itself resolves
// what timed out before its bytes.
struct TimedCase {
  // Shown only in the failure trace, so unlike Case's name it may hold spaces and punctuation.
  const char* name;
  // Times are offsets from kStart in microseconds, in the order they are pushed.
  std::vector<std::pair<int64_t, std::string>> pushes;
  std::vector<Key> keys;
};

TEST(KeyDecoderTimeout, PushesAtTimes) {
  // A push exactly at the timeout already counts as late. In the silence case each gap is 40'000
  // while the whole takes 120'000, so measuring from the first byte would break up Ctrl+Up. After
  // a cut-off, the remaining bytes stand alone: "5A" is typed as text, while a lone A9 is a stray
  // continuation byte and is dropped.
  const TimedCase cases[] = {
      {"letter just inside the timeout is Alt", {{0, "\x1b"}, {kTimeout - 1, "a"}}, {ext(30)}},
      {"letter at the timeout follows Escape", {{0, "\x1b"}, {kTimeout, "a"}}, {ch(27), ch('a')}},
      {"Escape at the timeout, then a sequence", {{0, "\x1b"}, {kTimeout, "\x1b[A"}}, {ch(27), ext(72)}},
      {"Alt+Esc at the timeout", {{0, "\x1b\x1b"}, {kTimeout, "x"}}, {ext(1), ch('x')}},
      {"silence counts from the last byte",
       {{0, "\x1b"}, {40'000, "["}, {80'000, "1"}, {120'000, ";5A"}},
       {ext(141)}},
      {"cut-off sequence dropped, later bytes typed", {{0, "\x1b[1;"}, {kTimeout, "5A"}}, {ch('5'), ch('A')}},
      {"UTF-8 completed inside the timeout", {{0, "\xc3"}, {kTimeout - 1, "\xa9"}}, {ch(130)}},
      {"UTF-8 cut off by the timeout", {{0, "\xc3"}, {kTimeout, "\xa9x"}}, {ch('x')}},
  };
  for (const TimedCase& c : cases) {
    SCOPED_TRACE(c.name);
    KeyDecoder decoder;
    std::vector<Key> out;
    for (const auto& [at, bytes] : c.pushes) decoder.push(bytes, kStart + at, out);
    EXPECT_EQ(out, c.keys);
    // The last push of each case completes its input, so a deadline still set here would mean that
    // old state was left behind.
    EXPECT_FALSE(decoder.deadline().has_value());
  }
}

}  // namespace
}  // namespace okq
