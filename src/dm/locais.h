#pragma once
// The labels scanned at a storage location, read without the database.
#include <optional>
#include <string>

namespace orv {

// What a label names, by the type of the location it is scanned at:
//   EXP  "order*box", or a box alone (no order): `numero` order, `pacote` box;
//   PCP  "order*sector*part*movement*package" (five or more pieces at "*", the last piece
//        running to the end): `mov` is the movement written back as a plain integer;
//   EST  a material lot of 6 to 15 characters, not "000000": `pacote` the lot.
struct TEtiquetaLocal {
  std::string numero, setor, parte, mov, pacote;
};

// std::nullopt when the label is not one the type reads, or the type is none of the three.
std::optional<TEtiquetaLocal> LeEtiquetaLocal(const std::string& tipo, const std::string& barra);

// The invoice number of a 44-digit access key (its characters 29 to 34); empty when the key
// is too short to hold one.
std::string NotaDaChaveNFe(const std::string& chave);

}  // namespace orv
