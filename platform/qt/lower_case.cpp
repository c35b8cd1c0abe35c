#include "platform/qt/lower_case.h"

#include <QString>

namespace lumora::platform::qt {
namespace {

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Length of the well-formed UTF-8 sequence at text[i] (no overlong forms, no
// surrogates, nothing above U+10FFFF), or 0 when there is none.
size_t SequenceLength(std::string_view text, size_t i) {
  const auto at = [&](size_t k) { return static_cast<unsigned char>(text[i + k]); };
  const size_t left = text.size() - i;
  const unsigned char lead = at(0);
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return left >= 2 && IsContinuation(at(1)) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    if (left < 3 || !IsContinuation(at(1)) || !IsContinuation(at(2))) return 0;
    if (lead == 0xE0 && at(1) < 0xA0) return 0;   // overlong
    if (lead == 0xED && at(1) >= 0xA0) return 0;  // surrogate
    return 3;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    if (left < 4 || !IsContinuation(at(1)) || !IsContinuation(at(2)) || !IsContinuation(at(3))) {
      return 0;
    }
    if (lead == 0xF0 && at(1) < 0x90) return 0;   // overlong
    if (lead == 0xF4 && at(1) >= 0x90) return 0;  // above U+10FFFF
    return 4;
  }
  return 0;
}

void AppendAsciiLower(std::string& out, std::string_view run) {
  for (const char c : run) out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c);
}

void AppendLower(std::string& out, std::string_view run, bool ascii) {
  if (ascii) {
    AppendAsciiLower(out, run);
    return;
  }
  const QByteArray lower =
      QString::fromUtf8(run.data(), static_cast<qsizetype>(run.size())).toLower().toUtf8();
  out.append(lower.constData(), static_cast<size_t>(lower.size()));
}

}  // namespace

std::string LowerCase(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) ++i;
  if (i == text.size()) {
    AppendAsciiLower(out, text);
    return out;
  }
  AppendAsciiLower(out, text.substr(0, i));
  // Valid runs go through Unicode case mapping as a whole; an invalid byte is
  // copied as it is and ends the run.
  size_t runStart = i;
  bool runAscii = true;
  while (i < text.size()) {
    const size_t length = SequenceLength(text, i);
    if (length == 0) {
      AppendLower(out, text.substr(runStart, i - runStart), runAscii);
      out.push_back(text[i]);
      ++i;
      runStart = i;
      runAscii = true;
      continue;
    }
    runAscii = runAscii && length == 1;
    i += length;
  }
  AppendLower(out, text.substr(runStart), runAscii);
  return out;
}

}  // namespace lumora::platform::qt
