#pragma once
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace orv {

// A name from outside that may become a folder or file name: 1 to 30 ASCII letters, digits,
// "_" or "-". Nothing else can climb out of a folder or name a device on any system.
bool NomeArquivoSeguro(std::string_view nome);
// A product or print code that becomes part of a file name: a letter or digit, then up to 39
// letters, digits, ".", "_" or "-". A dot is never first, so neither "." nor ".." passes.
bool CodigoArquivoSeguro(std::string_view codigo);

// Writes `bytes` as the whole of `destino`: first into a new file beside it, then renamed
// over it, so a reader never sees half a file and a failed write leaves the old one intact.
// Raises std::runtime_error (the temporary file removed) when it cannot.
void GravaArquivoSubstituindo(const std::filesystem::path& destino, std::string_view bytes);

// Writes `bytes` as a new file of `pasta` under the first free name of nome(0), nome(1), ...,
// never replacing a file: a name taken by another writer meanwhile moves on to the next one.
// A name counts as taken when it exists in any letter case. The file appears whole. Returns
// its path; raises std::runtime_error as GravaArquivoSubstituindo does.
std::filesystem::path GravaArquivoNovo(const std::filesystem::path& pasta,
                                       const std::function<std::string(int)>& nome,
                                       std::string_view bytes);

}  // namespace orv
