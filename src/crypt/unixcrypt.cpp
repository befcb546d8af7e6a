#include "crypt/unixcrypt.h"

#include <array>
#include <bit>
#include <cstdint>
#include <stdexcept>
#include <utility>

namespace orv {

namespace {

// DES tables, bit positions counted from 1 at the most significant end.
constexpr std::uint8_t kPC1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
                                   10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
                                   63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
                                   14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};

constexpr std::uint8_t kPC2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
                                   26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
                                   51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};

constexpr std::uint8_t kRotacoes[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

constexpr std::uint8_t kP[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                                 2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};

// Inverse of the initial permutation. The initial one is never needed: the block starts at
// zero and, between the 25 encryptions, IP undoes the previous FP.
constexpr std::uint8_t kFP[64] = {40, 8, 48, 16, 56, 24, 64, 32, 39, 7, 47, 15, 55, 23, 63, 31,
                                  38, 6, 46, 14, 54, 22, 62, 30, 37, 5, 45, 13, 53, 21, 61, 29,
                                  36, 4, 44, 12, 52, 20, 60, 28, 35, 3, 43, 11, 51, 19, 59, 27,
                                  34, 2, 42, 10, 50, 18, 58, 26, 33, 1, 41, 9,  49, 17, 57, 25};

constexpr std::uint8_t kS[8][64] = {
    {14, 4,  13, 1, 2,  15, 11, 8, 3, 10, 6, 12, 5,  9,  0,  7,  0,  15, 7,  4,  14, 2,
     13, 1,  10, 6, 12, 11, 9,  5, 3, 8,  4, 1,  14, 8,  13, 6,  2,  11, 15, 12, 9,  7,
     3,  10, 5,  0, 15, 12, 8,  2, 4, 9,  1, 7,  5,  11, 3,  14, 10, 0,  6,  13},
    {15, 1,  8,  14, 6,  11, 3,  4, 9,  7,  2, 13, 12, 0,  5,  10, 3,  13, 4,  7, 15, 2,
     8,  14, 12, 0,  1,  10, 6,  9, 11, 5,  0, 14, 7,  11, 10, 4,  13, 1,  5,  8, 12, 6,
     9,  3,  2,  15, 13, 8,  10, 1, 3,  15, 4, 2,  11, 6,  7,  12, 0,  5,  14, 9},
    {10, 0,  9,  14, 6, 3,  15, 5,  1,  13, 12, 7, 11, 4,  2,  8,  13, 7, 0,  9, 3, 4,
     6,  10, 2,  8,  5, 14, 12, 11, 15, 1,  13, 6, 4,  9,  8,  15, 3,  0, 11, 1, 2, 12,
     5,  10, 14, 7,  1, 10, 13, 0,  6,  9,  8,  7, 4,  15, 14, 3,  11, 5, 2,  12},
    {7, 13, 14, 3, 0, 6,  9, 10, 1,  2, 8,  5, 11, 12, 4,  15, 13, 8,  11, 5, 6, 15,
     0, 3,  4,  7, 2, 12, 1, 10, 14, 9, 10, 6, 9,  0,  12, 11, 7,  13, 15, 1, 3, 14,
     5, 2,  8,  4, 3, 15, 0, 6,  10, 1, 13, 8, 9,  4,  5,  11, 12, 7,  2,  14},
    {2,  12, 4, 1,  7,  10, 11, 6, 8, 5,  3, 15, 13, 0,  14, 9,  14, 11, 2,  12, 4,  7,
     13, 1,  5, 0,  15, 10, 3,  9, 8, 6,  4, 2,  1,  11, 10, 13, 7,  8,  15, 9,  12, 5,
     6,  3,  0, 14, 11, 8,  12, 7, 1, 14, 2, 13, 6,  15, 0,  9,  10, 4,  5,  3},
    {12, 1,  10, 15, 9,  2,  6, 8,  0, 13, 3,  4,  14, 7,  5, 11, 10, 15, 4, 2, 7, 12,
     9,  5,  6,  1,  13, 14, 0, 11, 3, 8,  9,  14, 15, 5,  2, 8,  12, 3,  7, 0, 4, 10,
     1,  13, 11, 6,  4,  3,  2, 12, 9, 5,  15, 10, 11, 14, 1, 7,  6,  0,  8, 13},
    {4, 11, 2,  14, 15, 0,  8,  13, 3, 12, 9,  7, 5,  10, 6,  1,  13, 0,  11, 7,  4, 9,
     1, 10, 14, 3,  5,  12, 2,  15, 8, 6,  1,  4, 11, 13, 12, 3,  7,  14, 10, 15, 6, 8,
     0, 5,  9,  2,  6,  11, 13, 8,  1, 4,  10, 7, 9,  5,  0,  15, 14, 2,  3,  12},
    {13, 2, 8,  4, 6, 15, 11, 1,  10, 9,  3, 14, 5,  0,  12, 7,  1,  15, 13, 8, 10, 3,
     7,  4, 12, 5, 6, 11, 0,  14, 9,  2,  7, 11, 4,  1,  9,  12, 14, 2,  0,  6, 10, 13,
     15, 3, 5,  8, 2, 1,  14, 7,  4,  10, 8, 13, 15, 12, 9,  0,  3,  5,  6,  11}};

// Bit i of the result (from the top, `largSaida` bits) is bit tab[i] of `entrada`.
constexpr std::uint64_t Permuta(std::uint64_t entrada, int largEntrada, const std::uint8_t* tab,
                                int largSaida) {
  std::uint64_t saida = 0;
  for (int i = 0; i < largSaida; ++i)
    saida = (saida << 1) | ((entrada >> (largEntrada - tab[i])) & 1);
  return saida;
}

// S-box output already passed through P, indexed by the raw six input bits.
using TabelasSP = std::array<std::array<std::uint32_t, 64>, 8>;

constexpr TabelasSP MontaSP() {
  TabelasSP t{};
  for (int s = 0; s < 8; ++s) {
    for (int v = 0; v < 64; ++v) {
      const int linha = ((v >> 4) & 2) | (v & 1);
      const int coluna = (v >> 1) & 15;
      const std::uint32_t saida = std::uint32_t{kS[s][linha * 16 + coluna]} << (28 - 4 * s);
      t[s][v] = static_cast<std::uint32_t>(Permuta(saida, 32, kP, 32));
    }
  }
  return t;
}

constexpr TabelasSP kSP = MontaSP();

constexpr std::uint32_t Rot28(std::uint32_t x, int n) {
  return ((x << n) | (x >> (28 - n))) & 0x0FFFFFFFu;
}

// Seventh Edition mapping of a salt character; only its low six bits are used, so characters
// outside the alphabet still give a value.
constexpr unsigned ValorSalt(std::uint32_t c) {
  std::int64_t v = c;
  if (v > 'Z') v -= 6;
  if (v > '9') v -= 7;
  v -= '.';
  return static_cast<unsigned>(v) & 63u;
}

std::uint32_t F(std::uint32_t r, std::uint64_t subchave, std::uint32_t mascaraSalt) {
  // Expansion E: group g takes bits 4g..4g+5 of R (from 1 at the top, wrapping around).
  // Written out: a loop here is most of the time of a call.
  std::uint32_t alta = ((std::rotr(r, 27) & 0x3Fu) << 18) | ((std::rotr(r, 23) & 0x3Fu) << 12) |
                       ((std::rotr(r, 19) & 0x3Fu) << 6) | (std::rotr(r, 15) & 0x3Fu);
  std::uint32_t baixa = ((std::rotr(r, 11) & 0x3Fu) << 18) | ((std::rotr(r, 7) & 0x3Fu) << 12) |
                        ((std::rotr(r, 3) & 0x3Fu) << 6) | (std::rotr(r, 31) & 0x3Fu);
  // The salt swaps E outputs k and k + 24 for each of its 12 bits.
  const std::uint32_t t = (alta ^ baixa) & mascaraSalt;
  alta ^= t;
  baixa ^= t;
  const std::uint64_t e = ((std::uint64_t{alta} << 24) | baixa) ^ subchave;
  return kSP[0][(e >> 42) & 63] | kSP[1][(e >> 36) & 63] | kSP[2][(e >> 30) & 63] |
         kSP[3][(e >> 24) & 63] | kSP[4][(e >> 18) & 63] | kSP[5][(e >> 12) & 63] |
         kSP[6][(e >> 6) & 63] | kSP[7][e & 63];
}

void AnexaUtf8(std::string& s, std::uint32_t cp) {
  if (cp < 0x80) {
    s += static_cast<char>(cp);
  } else if (cp < 0x800) {
    s += static_cast<char>(0xC0 | (cp >> 6));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;  // a lone surrogate has no UTF-8 form
    s += static_cast<char>(0xE0 | (cp >> 12));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

std::u16string Utf8ParaUtf16(std::string_view texto) {
  std::u16string saida;
  saida.reserve(texto.size());
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(texto[i]); };
  std::size_t i = 0;
  while (i < texto.size()) {
    const unsigned b0 = byte(i);
    int n = 0;
    std::uint32_t cp = 0;
    std::uint32_t minimo = 0;
    if (b0 < 0x80) {
      saida += static_cast<char16_t>(b0);
      ++i;
      continue;
    } else if (b0 >= 0xC2 && b0 <= 0xDF) {
      n = 2, cp = b0 & 0x1F, minimo = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      n = 3, cp = b0 & 0x0F, minimo = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      n = 4, cp = b0 & 0x07, minimo = 0x10000;
    }
    bool valido = n > 0 && i + n <= texto.size();
    for (int k = 1; valido && k < n; ++k) {
      const unsigned b = byte(i + k);
      if ((b & 0xC0) != 0x80) valido = false;
      cp = (cp << 6) | (b & 0x3F);
    }
    if (valido && (cp < minimo || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) valido = false;
    if (!valido) {
      saida += u'\uFFFD';
      ++i;
      continue;
    }
    if (cp >= 0x10000) {
      cp -= 0x10000;
      saida += static_cast<char16_t>(0xD800 + (cp >> 10));
      saida += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      saida += static_cast<char16_t>(cp);
    }
    i += n;
  }
  return saida;
}

std::string Crypt(std::u16string_view pChave, std::u16string_view pSalt) {
  if (pSalt.empty()) throw std::invalid_argument("Crypt: salt vazio");
  const char16_t salt0 = pSalt[0];
  const char16_t salt1 = pSalt.size() > 1 ? pSalt[1] : u'\0';

  std::uint32_t mascaraSalt = 0;
  const unsigned valores[2] = {ValorSalt(salt0), ValorSalt(salt1)};
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 6; ++j)
      if ((valores[i] >> j) & 1) mascaraSalt |= 1u << (23 - (6 * i + j));

  std::uint64_t chave = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    const unsigned c = i < pChave.size() ? (pChave[i] & 0x7Fu) : 0u;
    chave = (chave << 8) | (c << 1);
  }
  std::uint64_t subchaves[16];
  const std::uint64_t cd = Permuta(chave, 64, kPC1, 56);
  std::uint32_t c = static_cast<std::uint32_t>(cd >> 28);
  std::uint32_t d = static_cast<std::uint32_t>(cd) & 0x0FFFFFFFu;
  for (int n = 0; n < 16; ++n) {
    c = Rot28(c, kRotacoes[n]);
    d = Rot28(d, kRotacoes[n]);
    subchaves[n] = Permuta((std::uint64_t{c} << 28) | d, 56, kPC2, 48);
  }

  std::uint32_t l = 0, r = 0;
  for (int vez = 0; vez < 25; ++vez) {
    for (int n = 0; n < 16; ++n) {
      const std::uint32_t t = l ^ F(r, subchaves[n], mascaraSalt);
      l = r;
      r = t;
    }
    std::swap(l, r);
  }
  // 64 bits plus two zero bits make the 11 six-bit characters.
  const std::uint64_t bloco = Permuta((std::uint64_t{l} << 32) | r, 64, kFP, 64);

  std::string saida;
  saida.reserve(13 + 4);
  AnexaUtf8(saida, salt0);
  AnexaUtf8(saida, pSalt.size() > 1 ? salt1 : salt0);
  for (int i = 0; i < 10; ++i) saida += kAlfabetoCrypt[(bloco >> (58 - 6 * i)) & 63];
  saida += kAlfabetoCrypt[(bloco << 2) & 63];
  return saida;
}

std::string Crypt(std::string_view pChave, std::string_view pSalt) {
  return Crypt(Utf8ParaUtf16(pChave), Utf8ParaUtf16(pSalt));
}

}  // namespace orv
