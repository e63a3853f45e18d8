// Exact decimal expansion in a stack work area: repeated division by 10^9
// for wide integers, repeated multiplication by 10 for long fractions.

#include "olvt/strings/internal/str_format_decimal.h"

#include <cstring>

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace str_format_internal {
namespace {

// One base-10^9 chunk holds nine decimal digits.
constexpr uint32_t kTenToNinth = 1000000000;
constexpr int kChunkDigits = 9;

// Runs f on a zero-filled stack array of the work-area size for need words.
template <typename F>
void RunWithWorkArea(size_t need, F f) {
  switch (WorkAreaWords(need)) {
    case 0:
    case 128: {
      uint32_t area[128] = {};
      return f(area, size_t{128});
    }
    case 256: {
      uint32_t area[256] = {};
      return f(area, size_t{256});
    }
    case 384: {
      uint32_t area[384] = {};
      return f(area, size_t{384});
    }
    case 512: {
      uint32_t area[512] = {};
      return f(area, size_t{512});
    }
    default: {
      // Callers keep the need within the largest size (the widest long
      // double needs 566 words).
      uint32_t area[kWorkAreaMaxWords] = {};
      return f(area, kWorkAreaMaxWords);
    }
  }
}

// The 32-bit words of mantissa << shift (shift below 32), low word first.
void ShiftedWords(uint128 mantissa, int shift, uint32_t out[5]) {
  unsigned __int128 m = static_cast<unsigned __int128>(mantissa);
  uint32_t parts[4];
  for (int k = 0; k < 4; ++k) parts[k] = static_cast<uint32_t>(m >> (32 * k));
  for (int k = 0; k < 5; ++k) {
    const uint64_t cur = k < 4 ? parts[k] : 0;
    const uint64_t prev = k > 0 ? parts[k - 1] : 0;
    uint64_t word = cur << shift;
    if (shift != 0) word |= prev >> (32 - shift);
    out[k] = static_cast<uint32_t>(word);
  }
}

// Writes the digits of v without leading zeros (at least one digit); returns
// their count.
int PutChunk(uint32_t v, char* out) {
  char tmp[kChunkDigits];
  int n = 0;
  do {
    tmp[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  for (int i = 0; i < n; ++i) out[i] = tmp[n - 1 - i];
  return n;
}

void PutChunkPadded(uint32_t v, char* out) {
  for (int i = kChunkDigits - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
}

// Spaces, sign and zeros before the digits of a text of total bytes; returns
// the spaces still due after it.
size_t PutHead(const FormatState& state, uint64_t total) {
  const FormatConversionSpecImpl& conv = state.conv;
  uint64_t fill = 0;
  if (conv.width() >= 0 && static_cast<uint64_t>(conv.width()) > total) {
    fill = static_cast<uint64_t>(conv.width()) - total;
  }
  if (!conv.has_left_flag() && !conv.has_zero_flag()) {
    state.sink->Append(fill, ' ');
    fill = 0;
  }
  if (state.sign_char != 0) state.sink->Append(1, state.sign_char);
  if (!conv.has_left_flag() && conv.has_zero_flag()) {
    state.sink->Append(fill, '0');
    fill = 0;
  }
  return fill;
}

}  // namespace

void FormatHugeInteger(uint128 mantissa, int exp, const FormatState& state) {
  RunWithWorkArea(HugeNeedWords(exp), [&](uint32_t* words, size_t size) {
    uint32_t low[5];
    ShiftedWords(mantissa, exp % 32, low);
    const size_t base = static_cast<size_t>(exp / 32);
    std::memcpy(words + base, low, sizeof(low));
    size_t len = base + 5;
    while (len > 0 && words[len - 1] == 0) --len;

    // Chunks are produced least significant first and stored downward from
    // the top word of the area, so the most significant one ends lowest.
    // The binary number shrinks faster than the chunks grow, and the area
    // holds 1.1 times its words, so the two never meet.
    size_t chunk = size;
    while (len > 0) {
      uint64_t rem = 0;
      for (size_t i = len; i-- > 0;) {
        const uint64_t cur = (rem << 32) | words[i];
        words[i] = static_cast<uint32_t>(cur / kTenToNinth);
        rem = cur % kTenToNinth;
      }
      while (len > 0 && words[len - 1] == 0) --len;
      words[--chunk] = static_cast<uint32_t>(rem);
    }

    char first[kChunkDigits];
    const int first_digits = PutChunk(words[chunk], first);
    const uint64_t chunks_after = size - chunk - 1;
    uint64_t total = kChunkDigits * chunks_after + first_digits;
    if (state.sign_char != 0) ++total;
    if (state.ShouldPrintDot()) total += uint64_t{state.precision} + 1;

    const size_t tail = PutHead(state, total);
    state.sink->Append(std::string_view(first, first_digits));
    for (size_t i = chunk + 1; i < size; ++i) {
      char digits[kChunkDigits];
      PutChunkPadded(words[i], digits);
      state.sink->Append(std::string_view(digits, kChunkDigits));
    }
    if (state.ShouldPrintDot()) {
      state.sink->Append(1, '.');
      state.sink->Append(state.precision, '0');
    }
    state.sink->Append(tail, ' ');
  });
}

void FormatTinyFraction(uint128 mantissa, int n, const FormatState& state) {
  RunWithWorkArea(TinyNeedWords(n), [&](uint32_t* words, size_t) {
    // Big-endian: the binary point lies before word 0. The fraction's last
    // bit, at place n, ends up as the low bit of word (n + 31) / 32 - 1
    // after a shift by the unused bits of that word.
    const size_t count = static_cast<size_t>((n + 31) / 32);
    uint32_t low[5];
    ShiftedWords(mantissa, static_cast<int>(32 * count - n), low);
    for (size_t k = 0; k < 5 && k < count; ++k) words[count - 1 - k] = low[k];
    size_t len = count;
    while (len > 0 && words[len - 1] == 0) --len;

    // The next decimal digit, or -1 once the fraction is exhausted.
    auto next_digit = [&]() -> int {
      if (len == 0) return -1;
      uint64_t carry = 0;
      for (size_t i = len; i-- > 0;) {
        const uint64_t cur = uint64_t{words[i]} * 10 + carry;
        words[i] = static_cast<uint32_t>(cur);
        carry = cur >> 32;
      }
      while (len > 0 && words[len - 1] == 0) --len;
      return static_cast<int>(carry);
    };

    const bool dot = state.ShouldPrintDot();
    uint64_t total = 1 + (dot ? uint64_t{state.precision} + 1 : 0);
    if (state.sign_char != 0) ++total;
    const size_t tail = PutHead(state, total);

    // A digit is held back with the run of 9s after it until the digits
    // that follow say whether a carry reaches it. The first held digit is
    // the integer part, 0.
    bool integer_done = false;
    auto put = [&](int digit, char run_char, size_t run) {
      state.sink->Append(1, static_cast<char>('0' + digit));
      if (!integer_done) {
        integer_done = true;
        if (dot) state.sink->Append(1, '.');
      }
      state.sink->Append(run, run_char);
    };
    int held = 0;
    size_t nines = 0;
    size_t produced = 0;
    bool exhausted = false;
    while (produced < state.precision) {
      const int d = next_digit();
      if (d < 0) {
        exhausted = true;
        break;
      }
      ++produced;
      if (d == 9) {
        ++nines;
        continue;
      }
      put(held, '9', nines);
      held = d;
      nines = 0;
    }
    if (exhausted) {
      put(held, '9', nines);
      state.sink->Append(state.precision - produced, '0');
    } else {
      const int d = next_digit();
      const int last = nines > 0 ? 9 : held;
      const bool round_up = d > 5 || (d == 5 && (len > 0 || (last & 1) != 0));
      if (round_up) {
        put(held + 1, '0', nines);
      } else {
        put(held, '9', nines);
      }
    }
    state.sink->Append(tail, ' ');
  });
}

}  // namespace str_format_internal
OLVT_NAMESPACE_END
}  // namespace olvt
