/*
 * Computes a 128-bit hash from multiply, rotate and shift-xor steps. CityHash128 takes a seed from
 * the first bytes. Inputs under 128 bytes are then mixed 16 bytes at a time in CityMurmur. Longer
 * inputs go through 128-byte rounds and then 32-byte windows counted back from the end.
 */
#include "clickhouse-client/compress/city_hash.hpp"

#include <cstring>
#include <utility>

namespace clickhouse_client::compress {
namespace {

using u64 = std::uint64_t;
using u32 = std::uint32_t;
using Pair = std::pair<u64, u64>;

constexpr u64 k0 = 0xc3a5c85c97cb3127ULL;
constexpr u64 k1 = 0xb492b66fbe98f273ULL;
constexpr u64 k2 = 0x9ae16a3b2f90404fULL;
constexpr u64 k3 = 0xc949d7c7509e6557ULL;

// memcpy reads from any alignment of p.
u64 Fetch64(const unsigned char* p) {
  u64 v;
  std::memcpy(&v, p, sizeof v);
  return v;  // little-endian hosts only, as the rest of the wire code
}
u32 Fetch32(const unsigned char* p) {
  u32 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The zero case avoids a shift by 64, which is undefined; RotateByAtLeast1 drops that check, so
// its callers pass 1 to 63.
u64 Rotate(u64 v, int shift) { return shift == 0 ? v : ((v >> shift) | (v << (64 - shift))); }
u64 RotateByAtLeast1(u64 v, int shift) { return (v >> shift) | (v << (64 - shift)); }
u64 ShiftMix(u64 v) { return v ^ (v >> 47); }

u64 Hash128to64(u64 low, u64 high) {
  constexpr u64 kMul = 0x9ddfea08eb382d69ULL;
  u64 a = (low ^ high) * kMul;
  a ^= (a >> 47);
  u64 b = (high ^ a) * kMul;
  b ^= (b >> 47);
  return b * kMul;
}
u64 HashLen16(u64 u, u64 v) { return Hash128to64(u, v); }

u64 HashLen0to16(const unsigned char* s, std::size_t len) {
  // From 9 to 16 bytes, the first and last 8 bytes overlap, so every byte is read. From 4 to 8,
  // 4-byte reads do the same. From 1 to 3, the first, middle and last bytes are sampled. Empty
  // input reads nothing.
  if (len > 8) {
    const u64 a = Fetch64(s);
    const u64 b = Fetch64(s + len - 8);
    return HashLen16(a, RotateByAtLeast1(b + len, static_cast<int>(len))) ^ b;
  }
  if (len >= 4) {
    const u64 a = Fetch32(s);
    return HashLen16(len + (a << 3), Fetch32(s + len - 4));
  }
  if (len > 0) {
    const std::uint8_t a = s[0];
    const std::uint8_t b = s[len >> 1];
    const std::uint8_t c = s[len - 1];
    const u32 y = static_cast<u32>(a) + (static_cast<u32>(b) << 8);
    const u32 z = static_cast<u32>(len) + (static_cast<u32>(c) << 2);
    return ShiftMix(y * k2 ^ z * k3) * k2;
  }
  return k2;
}

Pair WeakHashLen32WithSeeds(u64 w, u64 x, u64 y, u64 z, u64 a, u64 b) {
  a += w;
  b = Rotate(b + a + z, 21);
  const u64 c = a;
  a += x;
  a += y;
  b += Rotate(a, 44);
  return {a + z, b + c};
}
Pair WeakHashLen32WithSeeds(const unsigned char* s, u64 a, u64 b) {
  return WeakHashLen32WithSeeds(Fetch64(s), Fetch64(s + 8), Fetch64(s + 16), Fetch64(s + 24), a, b);
}

Hash128 CityMurmur(const unsigned char* s, std::size_t len, Hash128 seed) {
  u64 a = seed.low;
  u64 b = seed.high;
  u64 c = 0;
  u64 d = 0;
  // Up to 16 bytes are hashed whole; with len 0 nothing is read, since Fetch64 is called only when
  // len is at least 8.
  if (len <= 16) {
    a = ShiftMix(a * k1) * k1;
    c = b * k1 + HashLen0to16(s, len);
    d = ShiftMix(a + (len >= 8 ? Fetch64(s) : c));
  } else {
    // The last 16 bytes go into c and d first, and the loop then takes 16-byte steps from the
    // start: len 40 runs twice over bytes 0 to 31, so every byte is covered.
    c = HashLen16(Fetch64(s + len - 8) + k1, a);
    d = HashLen16(b + len, c + Fetch64(s + len - 16));
    a += d;
    std::size_t left = len - 16;
    do {
      a ^= ShiftMix(Fetch64(s) * k1) * k1;
      a *= k1;
      b ^= a;
      c ^= ShiftMix(Fetch64(s + 8) * k1) * k1;
      c *= k1;
      d ^= c;
      s += 16;
      left = left > 16 ? left - 16 : 0;
    } while (left > 0);
  }
  a = HashLen16(a, c);
  b = HashLen16(d, b);
  return {a ^ b, HashLen16(b, a)};
}

Hash128 CityHash128WithSeed(const unsigned char* s, std::size_t len, Hash128 seed) {
  if (len < 128) return CityMurmur(s, len, seed);

  Pair v, w;
  u64 x = seed.low;
  u64 y = seed.high;
  u64 z = len * k1;
  v.first = Rotate(y ^ k1, 49) * k1 + Fetch64(s);
  v.second = Rotate(v.first, 42) * k1 + Fetch64(s + 8);
  w.first = Rotate(y + z, 35) * k1 + x;
  w.second = Rotate(x + Fetch64(s + 88), 53) * k1;

  // Each pass consumes 128 bytes as two 64-byte halves; 255 bytes (a 271-byte input less its
  // 16-byte seed) run one pass and leave 127.
  do {
    for (int round = 0; round < 2; ++round) {
      x = Rotate(x + y + v.first + Fetch64(s + 16), 37) * k1;
      y = Rotate(y + v.second + Fetch64(s + 48), 42) * k1;
      x ^= w.second;
      y ^= v.first;
      z = Rotate(z ^ w.first, 33);
      v = WeakHashLen32WithSeeds(s, v.second * k1, x + w.first);
      w = WeakHashLen32WithSeeds(s + 32, z + w.second, y);
      std::swap(z, x);
      s += 64;
    }
    len -= 128;
  } while (len >= 128);
  y += Rotate(w.first, 37) * k0 + z;
  x += Rotate(v.first + z, 49) * k0;
  // Up to four 32-byte chunks from the end of the input.
  for (std::size_t tail_done = 0; tail_done < len;) {
    tail_done += 32;
    y = Rotate(y - x, 42) * k0 + v.second;
    // Windows are counted back from the end, so the last one may reach into bytes already hashed:
    // 127 left bytes give four windows covering the final 128 bytes.
    w.first += Fetch64(s + len - tail_done + 16);
    x = Rotate(x, 49) * k0 + w.first;
    w.first += v.first;
    v = WeakHashLen32WithSeeds(s + len - tail_done, v.first, v.second);
  }
  x = HashLen16(x, v.first);
  y = HashLen16(y, w.first);
  return {HashLen16(x + v.second, w.second) + y, HashLen16(x + w.second, y + v.second)};
}

}  // namespace

Hash128 CityHash128(const void* data, std::size_t len) {
  const auto* s = static_cast<const unsigned char*>(data);
  // With 16 bytes or more, the first 16 become the seed and only the rest is hashed.
  if (len >= 16) return CityHash128WithSeed(s + 16, len - 16, {Fetch64(s) ^ k3, Fetch64(s + 8)});
  if (len >= 8) {
    // From 8 to 15 bytes, the input goes wholly into the seed through its first and last 8 bytes,
    // and an empty input is hashed. Shorter inputs are hashed with fixed seeds.
    return CityHash128WithSeed(nullptr, 0, {Fetch64(s) ^ (len * k0), Fetch64(s + len - 8) ^ k1});
  }
  return CityHash128WithSeed(s, len, {k0, k1});
}

}  // namespace clickhouse_client::compress
