#pragma once
#include <filesystem>
#include <string_view>

namespace orv {

// A name from outside that may become a folder or file name: 1 to 30 ASCII letters, digits,
// "_" or "-". Nothing else can climb out of a folder or name a device on any system.
bool NomeArquivoSeguro(std::string_view nome);

// Writes `bytes` as the whole of `destino`: first into a new file beside it, then renamed
// over it, so a reader never sees half a file and a failed write leaves the old one intact.
// Raises std::runtime_error (the temporary file removed) when it cannot.
void GravaArquivoSubstituindo(const std::filesystem::path& destino, std::string_view bytes);

}  // namespace orv
