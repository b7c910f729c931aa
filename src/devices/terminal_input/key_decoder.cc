// Terminal input bytes to PC keys. The decoder holds at most one unfinished
// item in pending_: an ESC sequence, a control string, or a UTF-8 character
// being assembled. Every other byte becomes a key (or nothing) the moment it
// arrives.
//
// A complete ESC sequence is looked up in one table of sequences, built from
// each dialect's forms times xterm's modifier parameter. A row names a key and
// its modifiers; the PC keyboard's table (console/pc_keyboard) gives the code
// for each key in each shift state. pendingSince_ holds when the last pending byte came, so the
// timeout measures silence, not the age of the sequence.
#include "devices/terminal_input/key_decoder.hh"

#include <algorithm>
#include <cassert>
#include <utility>

#include "console/cp437.hh"
#include "console/pc_keyboard.hh"
#include "plain_text/utf8.hh"

namespace okq {
namespace {

constexpr char kEsc = '\x1b';

// Far longer than any key a terminal sends. A longer sequence is still
// consumed to its final byte (so its tail is not typed), but no longer stored.
constexpr size_t kMaxSequence = 32;
// The same for a control string, which a terminal's answer can fill with a
// name or a colour: one that grows past this is consumed but not reported.
constexpr size_t kMaxString = 256;
// Reports kept for the caller at most, until it takes them.
constexpr size_t kMaxReports = 16;

// Where decoded input goes: keys, and the terminal's reports while they are
// kept (reports is null otherwise).
struct Output {
  std::vector<Key>& keys;
  std::vector<std::string>* reports;

  void key(std::optional<Key> key) {
    if (key) keys.push_back(*key);
  }
  void report(std::string_view sequence) {
    if (reports != nullptr && reports->size() < kMaxReports) reports->emplace_back(sequence);
  }
};

// Modifier bits as xterm encodes them in its parameter m (m - 1).
constexpr uint8_t kShift = 1;
constexpr uint8_t kAlt = 2;
constexpr uint8_t kCtrl = 4;
constexpr uint8_t kMeta = 8;

PcKey fKey(int index) { return functionKey(index + 1); }

// A row of the table: a key and the modifiers the sequence carries, or a
// character (a keypad key in application mode that stands for one).
struct Action {
  std::optional<PcKey> key;  // none for a character
  uint8_t mods;
  char ch = 0;
};

// xterm's Meta bit counts as Alt.
ShiftState shiftState(uint8_t mods) {
  return strongestShift((mods & kShift) != 0, (mods & kCtrl) != 0, (mods & (kAlt | kMeta)) != 0);
}

std::optional<Key> pcKey(const Action& action) {
  const ShiftState state = shiftState(action.mods);
  if (action.key) return pcKeyCode(*action.key, state);
  // Only Alt reaches a keypad character (as an ESC prefix); xterm sends
  // Shift and Ctrl on the keypad as the plain key.
  if (state == ShiftState::kAlt) return altWithCharacter(static_cast<uint8_t>(action.ch));
  return Key::character(static_cast<uint8_t>(action.ch));
}

using Row = std::pair<std::string, Action>;

std::vector<Row> buildTable() {
  std::vector<Row> rows;
  auto add = [&rows](std::string seq, PcKey key, uint8_t mods) {
    rows.push_back({std::move(seq), Action{key, mods}});
  };
  auto addCharacter = [&rows](std::string seq, char ch) {
    rows.push_back({std::move(seq), Action{std::nullopt, 0, ch}});
  };
  const std::string csi = "\x1b[";
  const std::string ss3 = "\x1bO";
  constexpr int kMaxModifierParam = 16;  // 1 + Shift + Alt + Ctrl + Meta

  // Keys named by a final letter. Plain: CSI for the cursor keys, SS3 for
  // them in application mode and for F1-F4 (xterm, VT100). Modified: xterm's
  // CSI 1;m X; older konsole and gnome-terminal send SS3 m X or SS3 1;m X.
  struct Letter {
    char final;
    PcKey base;
    bool plainCsi;
  };
  constexpr Letter kLetters[] = {
      {'A', PcKey::kUp, true},    {'B', PcKey::kDown, true}, {'C', PcKey::kRight, true},
      {'D', PcKey::kLeft, true},  {'H', PcKey::kHome, true}, {'F', PcKey::kEnd, true},
      {'P', PcKey::kF1, false},   {'Q', PcKey::kF2, false},  {'R', PcKey::kF3, false},
      {'S', PcKey::kF4, false},
  };
  for (const Letter& letter : kLetters) {
    if (letter.plainCsi) add(csi + letter.final, letter.base, 0);
    add(ss3 + letter.final, letter.base, 0);
    for (int m = 1; m <= kMaxModifierParam; ++m) {
      auto mods = static_cast<uint8_t>(m - 1);
      std::string param = std::to_string(m);
      add(csi + "1;" + param + letter.final, letter.base, mods);
      if (m > 1) {
        add(ss3 + param + letter.final, letter.base, mods);
        add(ss3 + "1;" + param + letter.final, letter.base, mods);
      }
    }
  }

  // terminology before 1.0 sends F1-F4 with a modifier as CSI O m P..S.
  for (const Letter& letter : kLetters) {
    if (letter.plainCsi) continue;
    for (int m = 2; m <= kMaxModifierParam; ++m) {
      add(csi + "O" + std::to_string(m) + letter.final, letter.base, static_cast<uint8_t>(m - 1));
    }
  }

  // Shift+Tab is CSI Z everywhere; a modified Tab otherwise only comes as
  // xterm's modifyOtherKeys form or the CSI u form.
  add(csi + "Z", PcKey::kTab, kShift);
  for (int m = 1; m <= kMaxModifierParam; ++m) {
    auto mods = static_cast<uint8_t>(m - 1);
    std::string param = std::to_string(m);
    add(csi + "1;" + param + "Z", PcKey::kTab, mods | kShift);
    add(csi + "27;" + param + ";9~", PcKey::kTab, mods);
    add(csi + "9;" + param + "u", PcKey::kTab, mods);
  }

  // Numbered keys, CSI n ~ (VT220, the Linux console, rxvt, xterm), with
  // xterm's ;m and rxvt's endings: $ Shift, ^ Ctrl, @ Ctrl+Shift.
  // rxvt sends Shift+F1..F10 as the codes of F11..F20 (23 24 25 26 28 29
  // 31-34), and so does the Linux console. 23 and 24 must stay F11 and F12, as
  // on every other terminal, so there Shift+F1 and Shift+F2 arrive as F11 and
  // F12; 25 and up (F13-F20, keys no PC has) are taken as Shift+F3..F10.
  struct Numbered {
    int n;
    PcKey base;
    uint8_t mods;
  };
  std::vector<Numbered> numbered = {
      {1, PcKey::kHome, 0}, {2, PcKey::kIns, 0},  {3, PcKey::kDel, 0},  {4, PcKey::kEnd, 0},
      {5, PcKey::kPgUp, 0}, {6, PcKey::kPgDn, 0}, {7, PcKey::kHome, 0}, {8, PcKey::kEnd, 0},
  };
  constexpr int kFunctionCodes[] = {11, 12, 13, 14, 15, 17, 18, 19, 20, 21, 23, 24};
  for (int i = 0; i < 12; ++i) numbered.push_back({kFunctionCodes[i], fKey(i), 0});
  constexpr int kShiftedFunctionCodes[] = {25, 26, 28, 29, 31, 32, 33, 34};
  for (int i = 0; i < 8; ++i) numbered.push_back({kShiftedFunctionCodes[i], fKey(i + 2), kShift});
  for (const Numbered& key : numbered) {
    std::string prefix = csi + std::to_string(key.n);
    add(prefix + "~", key.base, key.mods);
    add(prefix + "$", key.base, key.mods | kShift);
    add(prefix + "^", key.base, key.mods | kCtrl);
    add(prefix + "@", key.base, key.mods | kCtrl | kShift);
    for (int m = 1; m <= kMaxModifierParam; ++m) {
      add(prefix + ";" + std::to_string(m) + "~", key.base, key.mods | static_cast<uint8_t>(m - 1));
    }
  }

  // rxvt: Shift+arrows as CSI a..d, Ctrl+arrows as SS3 a..d.
  constexpr PcKey kArrows[] = {PcKey::kUp, PcKey::kDown, PcKey::kRight, PcKey::kLeft};
  for (int i = 0; i < 4; ++i) {
    add(csi + static_cast<char>('a' + i), kArrows[i], kShift);
    add(ss3 + static_cast<char>('a' + i), kArrows[i], kCtrl);
  }

  // The Linux console: F1-F5 as CSI [ A..E.
  for (int i = 0; i < 5; ++i) add(csi + '[' + static_cast<char>('A' + i), fKey(i), 0);

  // The keypad in application mode (DECKPAM, which many terminals' smkx turns
  // on): SS3 and a letter for a character key.
  constexpr std::pair<char, char> kKeypad[] = {
      {'M', '\r'}, {'X', '='}, {'j', '*'}, {'k', '+'}, {'l', ','},
      {'m', '-'},  {'n', '.'}, {'o', '/'},
  };
  for (auto [final, ch] : kKeypad) addCharacter(ss3 + final, ch);
  for (int digit = 0; digit < 10; ++digit) {
    addCharacter(ss3 + static_cast<char>('p' + digit), static_cast<char>('0' + digit));
  }

  std::sort(rows.begin(), rows.end(),
            [](const Row& a, const Row& b) { return a.first < b.first; });
  assert(std::adjacent_find(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
           return a.first == b.first;
         }) == rows.end());
  return rows;
}

const Action* findSequence(std::string_view seq) {
  static const std::vector<Row> table = buildTable();
  auto it = std::lower_bound(table.begin(), table.end(), seq,
                             [](const Row& row, std::string_view s) { return row.first < s; });
  return it != table.end() && it->first == seq ? &it->second : nullptr;
}

// Whether a byte above 127 starts a UTF-8 character; one that starts none
// is dropped.
bool startsUtf8(uint8_t b) {
  const auto byte = static_cast<char>(b);
  return readUtf8(std::string_view(&byte, 1)).kind == Utf8Item::Kind::kCut;
}

// The bytes after ESC that open a control string: DCS, OSC, APC, PM, SOS.
// They are also Alt with those keys, told apart by what follows in time.
bool opensString(uint8_t b) { return b == 'P' || b == ']' || b == '_' || b == '^' || b == 'X'; }

// What pending holds. start is where the item proper begins: after the extra
// ESC of an Alt prefix, which sets alt.
struct Shape {
  enum Kind { kGround, kUtf8, kEscape, kEscapeEscape, kCsi, kSs3, kString } kind;
  size_t start = 0;
  bool alt = false;
};

Shape shapeOf(const std::string& pending) {
  if (pending.empty()) return {Shape::kGround};
  if (pending[0] != kEsc) return {Shape::kUtf8};
  if (pending.size() == 1) return {Shape::kEscape};
  if (static_cast<uint8_t>(pending[1]) >= 0x80) return {Shape::kUtf8, 1, true};
  if (opensString(static_cast<uint8_t>(pending[1]))) return {Shape::kString};
  size_t start = 0;
  if (pending[1] == kEsc) {
    if (pending.size() == 2) return {Shape::kEscapeEscape};
    start = 1;
  }
  return {pending[start + 1] == '[' ? Shape::kCsi : Shape::kSs3, start, start == 1};
}

void groundByte(std::string& pending, uint8_t b, Output& out) {
  if (b == 0x1B) {
    pending.assign(1, kEsc);
  } else if (b < 0x80) {
    out.key(asciiKey(b));
  } else if (startsUtf8(b)) {
    pending.assign(1, static_cast<char>(b));
  }
  // A stray continuation byte or an impossible lead byte: dropped.
}

// ESC and one more byte. ESC [ and ESC O open a sequence, and so does a
// second ESC: rxvt sends Alt with a function or cursor key as ESC and the
// key's own sequence, so ESC ESC [ A is Alt+Up and must not become Alt+Esc
// and a typed "[A". ESC ESC is therefore Alt+Esc only once something else
// follows or the timeout passes. ESC P and the other openers of a control
// string wait in the same way.
void escapeByte(std::string& pending, uint8_t b, Output& out) {
  if (b == 0x1B || b == '[' || b == 'O' || opensString(b)) {
    pending += static_cast<char>(b);
    return;
  }
  if (b >= 0x80) {
    // Alt with a non-ASCII character, which has no PC code: the character is
    // assembled only so that none of its bytes is left over.
    if (startsUtf8(b)) {
      pending += static_cast<char>(b);
    } else {
      pending.clear();
    }
    return;
  }
  pending.clear();
  out.key(altWithCharacter(b));
}

// A private marker (< = > ?) opens the parameters of a terminal's report;
// no key is sent that way.
bool isReport(std::string_view sequence) {
  return sequence.size() > 2 && sequence[2] >= '<' && sequence[2] <= '?';
}

void finishSequence(std::string& pending, const Shape& shape, uint8_t final, Output& out) {
  if (pending.size() < kMaxSequence) {
    pending += static_cast<char>(final);
    const std::string_view sequence = std::string_view(pending).substr(shape.start);
    if (const Action* found = findSequence(sequence)) {
      Action action = *found;
      if (shape.alt) action.mods |= kAlt;
      out.key(pcKey(action));
    } else if (!shape.alt && isReport(sequence)) {
      out.report(sequence);
    }
  }
  pending.clear();
}

void extendSequence(std::string& pending, uint8_t b) {
  if (pending.size() < kMaxSequence) pending += static_cast<char>(b);
}

bool isFinal(uint8_t b) { return b >= 0x40 && b <= 0x7E; }
bool isParameter(uint8_t b) { return b >= 0x30 && b <= 0x3F; }

// A byte that cannot belong to a sequence (a control, ESC, DEL, a byte above
// 127) ends it unfinished: the sequence is dropped and the byte is read anew,
// so a cut-off sequence never swallows the key that follows it.
//
// Two dialects go on past a byte that ends a CSI sequence by ECMA-48, and
// the rest of theirs is dropped with it, not typed: the Linux console's
// CSI [ and one more final byte (F1-F5), and terminology's CSI O with a
// modifier and a final byte (F1-F4 with Shift, Ctrl or Alt).
bool csiByte(std::string& pending, const Shape& shape, uint8_t b, Output& out) {
  std::string_view body = std::string_view(pending).substr(shape.start + 2);
  if (!body.empty() && body[0] == 'M') {
    // An X10 mouse report: CSI M and three raw bytes of any value.
    pending += static_cast<char>(b);
    if (body.size() == 3) pending.clear();
    return true;
  }
  if (body.empty() && (b == 'M' || b == '[' || b == 'O')) {
    pending += static_cast<char>(b);
    return true;
  }
  if (body == "[") {
    if (!isFinal(b)) {
      pending.clear();
      return false;
    }
    finishSequence(pending, shape, b, out);
    return true;
  }
  if (!body.empty() && body[0] == 'O') {
    if (isParameter(b)) {
      extendSequence(pending, b);
      return true;
    }
    if (body.size() > 1 && isFinal(b)) {
      finishSequence(pending, shape, b, out);
      return true;
    }
    // CSI O alone (xterm's focus-out report) ended before this byte.
    pending.clear();
    return false;
  }
  // '$' is an intermediate byte in ECMA-48, but rxvt ends CSI n with it.
  bool rxvtNumber = !body.empty() && std::all_of(body.begin(), body.end(), [](char c) {
    return c >= '0' && c <= '9';
  });
  if (isFinal(b) || (b == '$' && rxvtNumber)) {
    finishSequence(pending, shape, b, out);
    return true;
  }
  if (b >= 0x20 && b <= 0x3F) {
    extendSequence(pending, b);
    return true;
  }
  pending.clear();
  return false;
}

bool ss3Byte(std::string& pending, const Shape& shape, uint8_t b, Output& out) {
  if (isFinal(b)) {
    finishSequence(pending, shape, b, out);
    return true;
  }
  if (isParameter(b)) {
    extendSequence(pending, b);
    return true;
  }
  // ESC O and nothing of a sequence after it was Alt+Shift+O.
  if (pending.size() == shape.start + 2) out.key(altWithCharacter('O'));
  pending.clear();
  return false;
}

// A control string runs to its terminator, ST (ESC \), or BEL for an OSC as
// xterm answers; its text may hold any byte but a control. A control other
// than those ends it unfinished, dropped, and the control is read anew, and
// so does an ESC that does not start ST. ESC and the opener with nothing
// after them were Alt with that key.
bool stringByte(std::string& pending, uint8_t b, Output& out) {
  const bool overlong = pending.size() >= kMaxString;
  if (pending.back() == kEsc) {
    if (b == '\\') {
      pending += '\\';
      if (!overlong) out.report(pending);
      pending.clear();
      return true;
    }
    pending.assign(1, kEsc);  // the ESC starts whatever comes next
    return false;
  }
  if (b == 0x1B) {
    pending += kEsc;
    return true;
  }
  if (b == 0x07 && pending[1] == ']') {
    pending += '\a';
    if (!overlong) out.report(pending);
    pending.clear();
    return true;
  }
  if (b < 0x20 || b == 0x7F) {
    if (pending.size() == 2) out.key(altWithCharacter(static_cast<uint8_t>(pending[1])));
    pending.clear();
    return false;
  }
  if (!overlong) pending += static_cast<char>(b);
  return true;
}

// The character pending, read again with the byte by the UTF-8 reader. A
// byte that does not continue it (an overlong form, a surrogate and a code
// past U+10FFFF show at their second byte) leaves what was pending not UTF-8:
// dropped, as a character that CP437 lacks is, and the byte is read afresh.
bool utf8Byte(std::string& pending, const Shape& shape, uint8_t b, Output& out) {
  pending += static_cast<char>(b);
  const Utf8Item item = readUtf8(std::string_view(pending).substr(shape.start));
  if (item.kind == Utf8Item::Kind::kCut) return true;
  pending.clear();
  if (item.kind == Utf8Item::Kind::kNotUtf8) return false;
  if (!shape.alt) {
    if (auto code = unicodeToCp437(item.character)) out.key(Key::character(*code));
  }
  return true;
}

// Feeds one byte. Returns false when the byte ended what was pending without
// belonging to it; pending is then resolved and empty (or a lone ESC), and
// the byte must be fed again.
bool consume(std::string& pending, uint8_t b, Output& out) {
  Shape shape = shapeOf(pending);
  switch (shape.kind) {
    case Shape::kGround:
      groundByte(pending, b, out);
      return true;
    case Shape::kEscape:
      escapeByte(pending, b, out);
      return true;
    case Shape::kEscapeEscape:
      if (b == '[' || b == 'O') {
        pending += static_cast<char>(b);
        return true;
      }
      out.key(altWithCharacter(27));
      pending.clear();
      return false;
    case Shape::kCsi: return csiByte(pending, shape, b, out);
    case Shape::kSs3: return ss3Byte(pending, shape, b, out);
    case Shape::kString: return stringByte(pending, b, out);
    case Shape::kUtf8: return utf8Byte(pending, shape, b, out);
  }
  return true;
}

// What is pending when the timeout passes: ESC alone is Escape; ESC ESC is
// Alt+Esc; ESC O is Alt+Shift+O, and ESC P, ESC X Alt with them. Anything
// else is cut off and dropped.
void resolveAtTimeout(std::string& pending, Output& out) {
  if (pending == "\x1b") {
    out.key(Key::character(27));
  } else if (pending == "\x1b\x1b") {
    out.key(altWithCharacter(27));
  } else if (pending == "\x1bO" || pending == "\x1b\x1bO") {
    out.key(altWithCharacter('O'));
  } else if (pending.size() == 2 && shapeOf(pending).kind == Shape::kString) {
    out.key(altWithCharacter(static_cast<uint8_t>(pending[1])));
  }
  pending.clear();
}

}  // namespace

void KeyDecoder::push(std::string_view bytes, int64_t nowMicros, std::vector<Key>& keys) {
  flush(nowMicros, keys);
  Output out{keys, keepReports_ ? &reports_ : nullptr};
  for (char c : bytes) {
    auto b = static_cast<uint8_t>(c);
    if (pending_.empty() && b >= 0x20 && b < 0x7F) {
      keys.push_back(Key::character(b));
      continue;
    }
    while (!consume(pending_, b, out)) {
    }
  }
  if (!bytes.empty() && !pending_.empty()) pendingSince_ = nowMicros;
}

void KeyDecoder::flush(int64_t nowMicros, std::vector<Key>& keys) {
  if (!pending_.empty() && nowMicros - pendingSince_ >= kEscapeTimeoutMicros) {
    Output out{keys, keepReports_ ? &reports_ : nullptr};
    resolveAtTimeout(pending_, out);
  }
}

std::optional<int64_t> KeyDecoder::deadline() const {
  if (pending_.empty()) return std::nullopt;
  return pendingSince_ + kEscapeTimeoutMicros;
}

void KeyDecoder::keepReports(bool keep) {
  keepReports_ = keep;
  if (!keep) reports_.clear();
}

std::vector<std::string> KeyDecoder::takeReports() { return std::exchange(reports_, {}); }

}  // namespace okq
