#pragma once
// The order PDF of a sales-force upload: company header with its logo, the order and customer
// data, one size grid per product with a quantity line per colour, totals and the note. A4
// portrait, drawn with cairo and pango (DejaVu Sans; DejaVu Sans Mono for the grid, whose
// 6-character columns line the quantities up under their sizes).
//
// Each call renders on its own surface and font map, so requests may print at the same time.
#include <string>
#include <vector>

namespace orv::relatorio {

struct EmpresaPDF {
  std::string nome, endereco, bairro, cidade, estado, email, telefone;
  std::string logo;  // image bytes (PNG, JPEG, BMP); one that does not decode is left out
};

struct RepresentantePDF {
  std::string codigo, email, nome;
};

// The order header; dates already as dd/mm/yyyy.
struct PedidoPDF {
  std::string numero, pedCliente, emissao, entrega, condicao, cif, observacao;
  double desconto = 0;  // percent
  std::string cliNome, cliCnpj, cliIest, cliTele, cliMail, cliEnde, cliCep, cliCidade, cliUf;
};

// One row per product and colour; tamanhos is set on the first row of each product only.
struct ItemPDF {
  std::string codigo, descricao, cdCor, dsCor, tamanhos, quantidades;
  double quantidade = 0, preco = 0, valor = 0;
};

struct DadosPDF {
  EmpresaPDF empresa;
  RepresentantePDF representante;
  PedidoPDF pedido;
  std::vector<ItemPDF> itens;
  std::string data, hora;  // printing time: dd/mm/yy and hh:mm:ss
};

// Writes the PDF file; an error text, empty on success.
std::string GeraPedidoPDF(const DadosPDF& dados, const std::string& arquivo);

// "#,##0" (casas 0) and "#,##0.00" (casas 2) of pt-BR: "." thousands, "," decimals.
std::string FormataNumero(double v, int casas);
// A number as plain text with "," and no trailing zeros (2.5 -> "2,5", 7 -> "7").
std::string TextoNumero(double v);

}  // namespace orv::relatorio
