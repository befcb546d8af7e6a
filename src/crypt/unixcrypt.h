#pragma once
#include <string>
#include <string_view>

namespace orv {

// The 64 characters of crypt(3) output, worth 0 to 63 in this order.
inline constexpr std::string_view kAlfabetoCrypt =
    "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// Traditional DES-based crypt(3): the salt's two characters followed by 11 characters of
// kAlfabetoCrypt. Only the first eight characters of the key count, each by the low seven
// bits of its UTF-16 code unit, so accented letters fold onto ASCII ones ("ç" hashes like
// "g"). Key and salt are UTF-8; a character outside the BMP counts as its two surrogates and
// a malformed byte as U+FFFD, as the UTF-16 strings the stored hashes were made from did.
//
// Salt characters outside the alphabet are mapped by the Seventh Edition rule (subtract 6
// above 'Z', 7 above '9', then '.', keeping the low six bits) where glibc refuses them; a
// single-character salt is repeated in the output and its missing second character counts
// as code 0. Characters after the second are ignored. Throws std::invalid_argument for an
// empty salt.
//
// Safe to call from many threads: every call keeps its own key schedule and salt mask.
std::string Crypt(std::string_view pChave, std::string_view pSalt);

// Same on UTF-16 code units.
std::string Crypt(std::u16string_view pChave, std::u16string_view pSalt);

// UTF-8 to UTF-16 code units, a malformed sequence becoming U+FFFD per offending byte.
std::u16string Utf8ParaUtf16(std::string_view texto);

}  // namespace orv
