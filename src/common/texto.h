#pragma once
#include <string>
#include <string_view>

namespace orv {

// Upper case of the letters a to z only; every other byte unchanged.
std::string MaiusculasAscii(std::string_view s);

// Lower case of the letters A to Z only.
std::string MinusculasAscii(std::string_view s);

// Upper case as the host locale of a Portuguese installation gives it: a to z and the
// accented lower-case letters of Latin-1 (à..þ, except ÷) in UTF-8; other text unchanged.
std::string MaiusculasLocale(std::string_view s);

// Comparison that ignores letter case the way MaiusculasLocale folds it.
bool IguaisSemCaixaLocale(std::string_view a, std::string_view b);

// Comparison that ignores ASCII letter case only.
bool IguaisSemCaixaAscii(std::string_view a, std::string_view b);

// Leading and trailing blanks and control characters removed.
std::string Apara(std::string_view s);

// Whole text as a 32-bit integer (optional sign, decimal digits, surrounding blanks allowed);
// `padrao` when it is not one.
int TextoParaInteiro(std::string_view s, int padrao);
// The same conversion as the platform's, which raises std::invalid_argument with its message
// ("'abc' is not a valid integer value") for text that is not an integer; answers carry it.
int InteiroOuErro(const std::string& texto);

}  // namespace orv
