// Demo sales-force load: configuration 1 with its products, SKUs, prices, quotas and images,
// the production periods the stock counts, and two report screens for the representatives.
#include "sfa_carga.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "comum.h"
#include "data/query.h"

namespace orv::demo {

namespace {

// Bitwise CRC-32 as PNG chunks use it: start with all ones, fold each byte in low bit first, and
// invert at the end. The mask is the polynomial when the low bit is 1 and zero otherwise, so no
// branch is needed.
uint32_t Crc32(const std::string& s) {
  uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : s) {
    c ^= b;
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return ~c;
}

// Appends v most significant byte first, the order PNG stores its numbers in; 258 gives the bytes
// 0, 0, 1, 2.
void Big32(std::string& s, uint32_t v) {
  for (int i = 3; i >= 0; --i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A PNG chunk is the data length, then type and data, then the CRC over type and data together,
// which is why they are joined in corpo first.
void Bloco(std::string& png, const char* tipo, const std::string& dados) {
  Big32(png, static_cast<uint32_t>(dados.size()));
  const std::string corpo = tipo + dados;
  png += corpo;
  Big32(png, Crc32(corpo));
}

// A plain-colour RGB picture as a valid PNG, its pixels in stored (uncompressed) deflate
// blocks: a real image's size without an image library.
std::string Png(int lado, unsigned char r, unsigned char g, unsigned char b) {
  // Each row starts with filter byte 0 and then holds three bytes per pixel. Blue rises by one per
  // column and wraps at 256. With lado 64 a row is 193 bytes and the picture 12352.
  std::string cru;
  for (int y = 0; y < lado; ++y) {
    cru += '\0';
    for (int x = 0; x < lado; ++x) cru += {static_cast<char>(r), static_cast<char>(g), static_cast<char>((b + x) & 0xFF)};
  }
  std::string z = "\x78\x01";
  // Deflate stored blocks hold at most 65535 bytes. Each has a flag byte set only on the last
  // block, then the length low byte first, then its ones' complement. 12352 bytes make one final
  // block.
  for (size_t i = 0; i < cru.size(); i += 65535) {
    const size_t n = std::min<size_t>(65535, cru.size() - i);
    z += static_cast<char>(i + n == cru.size() ? 1 : 0);
    z += static_cast<char>(n & 0xFF);
    z += static_cast<char>(n >> 8);
    z += static_cast<char>(~n & 0xFF);
    z += static_cast<char>((~n >> 8) & 0xFF);
    z += cru.substr(i, n);
  }
  // Adler-32 of the raw bytes, written big-endian after the blocks to close the zlib stream.
  uint32_t a = 1, c = 0;
  for (unsigned char x : cru) {
    a = (a + x) % 65521;
    c = (c + a) % 65521;
  }
  Big32(z, (c << 16) | a);
  // Signature, then a header chunk with width and height both lado, one data chunk holding the
  // whole stream, and an empty end chunk.
  std::string png = "\x89PNG\r\n\x1a\n";
  std::string ihdr;
  Big32(ihdr, static_cast<uint32_t>(lado));
  Big32(ihdr, static_cast<uint32_t>(lado));
  ihdr += std::string("\x08\x02\x00\x00\x00", 5);
  Bloco(png, "IHDR", ihdr);
  Bloco(png, "IDAT", z);
  Bloco(png, "IEND", "");
  return png;
}

const char* const kPecas[] = {"Camiseta", "Blusa", "Vestido", "Calça", "Saia", "Jaqueta", "Bermuda", "Polo"};
const char* const kCores[] = {"Preto", "Branco", "Azul", "Verde", "Vinho"};
const char* const kTams[] = {"P", "M", "G", "GG"};

void Relatorios(TOrvDatabase& erp) {
  Exec(erp, "INSERT INTO RELATORIO (CODIGO, NOME, DESCRICAO, TIPO_REL, RESUMIDO, CODIGOSQL, TIPO, ORDEM) VALUES "
            "('SFA01', 'Minha carteira', 'Resumo do representante', 'M', 'S', 'SELECT COUNT(DISTINCT P.NUMERO) "
            "AS PEDIDOS, SUM(I.QTDE * I.PRECO) AS VALOR FROM PEDIDO_001 P INNER JOIN PED_ITEN_001 I ON "
            "(I.NUMERO = P.NUMERO) WHERE P.CODREP = :codrep AND P.DT_EMISSAO >= :data', 'A', 20)");
  Exec(erp, "INSERT INTO RELATORIO (CODIGO, NOME, DESCRICAO, TIPO_REL, RESUMIDO, CODIGOSQL, TIPO, ORDEM) VALUES "
            "('SFA02', 'Pedidos por coleção', 'Pedidos do representante por coleção', 'M', 'N', 'SELECT "
            "P.COLECAO, P.NUMERO, SUM(I.QTDE) AS PECAS FROM PEDIDO_001 P INNER JOIN PED_ITEN_001 I ON "
            "(I.NUMERO = P.NUMERO) WHERE P.CODREP = :codrep AND P.DT_EMISSAO >= :data GROUP BY P.COLECAO, "
            "P.NUMERO ORDER BY P.COLECAO, P.NUMERO', 'A', 21)");
  // Columns are COD_REL, CAMPO, LABEL, TIPO, NIVEL_CAMPO and COD_CAMPO. The last goes in unquoted
  // as a number, and each CAMPO names a column of its report's SELECT.
  const char* campos[][6] = {{"SFA01", "PEDIDOS", "Pedidos", "N", "N", "1"},
                             {"SFA01", "VALOR", "Valor (R$)", "1", "N", "2"},
                             {"SFA02", "COLECAO", "Coleção", "N", "C", "1"},
                             {"SFA02", "NUMERO", "Pedido", "N", "D", "2"},
                             {"SFA02", "PECAS", "Peças", "1", "D", "3"}};
  for (const auto& c : campos)
    Exec(erp, std::string("INSERT INTO REL_PARAM (COD_REL, CAMPO, LABEL, TIPO, NIVEL_CAMPO, COD_CAMPO) VALUES ('") +
                  c[0] + "', '" + c[1] + "', '" + c[2] + "', '" + c[3] + "', '" + c[4] + "', " + c[5] + ")");
  // On MARIA's report screen, after the dashboard's.
  for (int i = 1; i <= 2; ++i) {
    // i = 1 gives level "11.01" for SFA01 and i = 2 gives "11.02" for SFA02; the menu row and the
    // access row share that level.
    const std::string nivel = "11.0" + std::to_string(i), codigo = "SFA0" + std::to_string(i);
    Exec(erp, "INSERT INTO ACESSO_MENU (NIVEL, NOME_FORM, DESCRICAO, RELATORIO) VALUES ('" + nivel +
                  "', 'RELATORIO', '" + codigo + "', '" + codigo + "')");
    Exec(erp, "INSERT INTO ACESSO (USUARIO, LOCAL, CONSULTA) VALUES ('1', '" + nivel + "', 'SIM')");
  }
}

}  // namespace

// The ERP is committed on its own first; the configuration base is committed only once, at the
// end.
void GeraSFACarga(TOrvDatabase& config, TOrvDatabase& erp, int escala) {
  // Every production period of the demo orders is open, so their pieces count as coming.
  Exec(erp, "UPDATE TABPRZ_001 SET PRAZO = CODIGO, ATIVO = 'S'");
  {
    // One open period row for each distinct OF1_001 period, coded by its position in the result.
    TOrvQuery periodos(&erp);
    periodos.SQL.SetText("SELECT DISTINCT PERIODO FROM OF1_001 WHERE PERIODO IS NOT NULL");
    periodos.Open();
    // The code has three characters: P00 to P99, then Q, R, ... with two base-36 digits, so
    // that a large demo's hundreds of periods still fit.
    const auto codigo = [](int n) {
      // n = 100 gives m = 0 and "Q00"; n = 137 gives "Q11"; n = 1396 gives m = 1296 and "R00".
      if (n < 100) return "P" + Zeros(n, 2);
      static const char d[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
      const int m = n - 100;
      return std::string{static_cast<char>('Q' + m / 1296), d[m / 36 % 36], d[m % 36]};
    };
    int n = 0;
    for (periodos.First(); !periodos.Eof(); periodos.Next(), ++n)
      Exec(erp, "INSERT INTO TABPRZ_001 (CODIGO, DESCRICAO, DIAS, PRAZO, ATIVO) VALUES ('" + codigo(n) +
                    "', 'Produção " + periodos.Fields(0).AsString() + "', 0, '" + periodos.Fields(0).AsString() +
                    "', 'S')");
  }
  Exec(erp, "UPDATE COLECAO_001 SET INDICE = 1.1");
  Relatorios(erp);
  // Relatorios writes to the ERP, so it runs before this commit.
  erp.Commit();

  // The tests' seed rows give way.
  for (const char* t : {"PRODUTO", "PRODUTO_ORDEM", "PA_ITEN", "COLECAO", "CONDICAO", "TABPRECO", "TABPRE_PRODUTO",
                        "TABPRZ", "COTAS", "CONFIG_IMAGEM"})
    Exec(config, std::string("DELETE FROM ") + t);
  // The demo's products first (the ERP has their stock), then catalogue-only ones.
  const int produtos = 300 * std::min(escala, 10);
  TOrvQuery pro(&config), ordem(&config), sku(&config), preco(&config);
  pro.SQL.SetText("INSERT INTO PRODUTO (PROD_CONF, PROD_CODI, PROD_DESCRICAO, PROD_PRECO, PROD_DTLANC, "
                  "PROD_COMPOSICAO) VALUES (1, :C, :D, :P, :L, :X)");
  ordem.SQL.SetText("INSERT INTO PRODUTO_ORDEM (COD_CONFIG, PROD_CODI, ORDEM) VALUES (1, :C, :O)");
  sku.SQL.SetText("INSERT INTO PA_ITEN (PAIT_CONFIG, PAIT_CODI, PAIT_COR, PAIT_DSCOR, PAIT_TAM, PAIT_IDESGOTADO, "
                  "PAIT_FAIXA_TAM, PAIT_POS_TAM, PAIT_BLOQUEIA_EST) VALUES (1, :C, :COR, :DS, :T, :E, 'PGG', :POS, 'N')");
  preco.SQL.SetText("INSERT INTO TABPRE_PRODUTO (PREC_CONFIG, PREC_PRODUTO, PREC_TABELA, PREC_FAIXA_TAM, PREC_FAIXA, "
                    "PREC_QTDMINIMA, PREC_QTDMAXIMA, PREC_PRECO, PREC_PRECO_ORI) VALUES (1, :C, :T, 'PGG', 'U', 1, "
                    "999, :P, :O)");
  pro.Params().SetArraySize(produtos);
  ordem.Params().SetArraySize(produtos);
  // Each product gets twenty SKUs (five colours by four sizes) and two prices, as the loops below
  // fill them; s ends at produtos * 20.
  sku.Params().SetArraySize(produtos * 20);
  preco.Params().SetArraySize(produtos * 2);
  int s = 0;
  for (int p = 0; p < produtos; ++p) {
    const std::string codigo = "P" + Zeros(p, 4);
    // p = 0 gives 39.9 and p = 12 gives 45.9; the range is 39.9 to 188.9.
    const double valor = 39.9 + (p * 13) % 150;
    pro.ParamByName("C").SetAsString(codigo, p);
    pro.ParamByName("D").SetAsString(std::string(kPecas[p % 8]) + " " + std::to_string(p + 1), p);
    pro.ParamByName("P").SetAsFloat(valor, p);
    pro.ParamByName("L").SetAsDate(Dia(-(p % 90)), p);
    // Products whose index is a multiple of three get the viscose blend; the rest get cotton.
    pro.ParamByName("X").SetAsString(p % 3 ? "100% algodão" : "95% viscose, 5% elastano", p);
    ordem.ParamByName("C").SetAsString(codigo, p);
    // Display order runs opposite to the code: p = 0 gets produtos and the last product gets 1.
    ordem.ParamByName("O").SetAsInteger(produtos - p, p);
    for (int c = 0; c < 5; ++c)
      for (int t = 0; t < 4; ++t, ++s) {
        sku.ParamByName("C").SetAsString(codigo, s);
        sku.ParamByName("COR").SetAsString("0" + std::to_string(10 + c), s);
        sku.ParamByName("DS").SetAsString(kCores[c], s);
        sku.ParamByName("T").SetAsString(kTams[t], s);
        // A SKU is sold out when the three indices sum to a multiple of 17, for example p = 10, c
        // = 4, t = 3.
        sku.ParamByName("E").SetAsString((p + c + t) % 17 ? "N" : "S", s);
        sku.ParamByName("POS").SetAsInteger(t + 1, s);
      }
    for (int t = 0; t < 2; ++t) {
      // Row p * 2 + t: t = 0 is table SUL at the base price and t = 1 is table NE at 8% more. The
      // original price is 5 above either.
      preco.ParamByName("C").SetAsString(codigo, p * 2 + t);
      preco.ParamByName("T").SetAsString(t ? "NE" : "SUL", p * 2 + t);
      preco.ParamByName("P").SetAsFloat(valor * (t ? 1.08 : 1), p * 2 + t);
      preco.ParamByName("O").SetAsFloat(valor * (t ? 1.08 : 1) + 5, p * 2 + t);
    }
  }
  // Every array is filled before any statement runs, so each insert goes out as one batch.
  pro.Execute(produtos);
  ordem.Execute(produtos);
  sku.Execute(s);
  preco.Execute(produtos * 2);

  Exec(config, "INSERT INTO COLECAO (COL_CONFIG, COL_COLECAO, COL_DESCRICAO) VALUES (1, 'V25', 'Verão 2025')");
  Exec(config, "INSERT INTO COLECAO (COL_CONFIG, COL_COLECAO, COL_DESCRICAO) VALUES (1, 'I25', 'Inverno 2025')");
  // These inserts give no column list and depend on each table's column order.
  Exec(config, "INSERT INTO CONDICAO VALUES (1, '001', 'À vista', 1, 0, 0, 'S', 5, 0, 0, 'SUL')");
  Exec(config, "INSERT INTO CONDICAO VALUES (1, '002', '30/60/90', 3, 30, 30, 'N', 3, 30, 1.2, 'SUL')");
  Exec(config, "INSERT INTO CONDICAO VALUES (1, '003', '30/60/90/120', 4, 30, 30, 'N', 0, 30, 2.5, 'NE')");
  Exec(config, "INSERT INTO TABPRECO VALUES (1, 'SUL', 'Região Sul', 500)");
  Exec(config, "INSERT INTO TABPRECO VALUES (1, 'NE', 'Nordeste', 800)");
  Exec(config, "INSERT INTO TABPRZ VALUES (1, '30', 'Entrega em 30 dias')");
  Exec(config, "INSERT INTO TABPRZ VALUES (1, '60', 'Entrega em 60 dias')");
  // Quotas of representative 0001 for the first ten products, from 50 up to 140.
  for (int p = 0; p < 10; ++p)
    Exec(config, "INSERT INTO COTAS VALUES (1, '0001', 'P" + Zeros(p, 4) + "', " + std::to_string(50 + 10 * p) + ")");

  TOrvQuery img(&config);
  img.SQL.SetText("INSERT INTO CONFIG_IMAGEM (CNFIMG_CONFIG, CNFIMG_SEQ, CNFIMG_IMAGEM) VALUES (1, :S, :I)");
  const int imagens = 20 * std::min(escala, 10);
  for (int i = 0; i < imagens; ++i) {
    img.ParamByName("S").SetAsInteger(i + 1);
    // Colour bytes wrap: i = 10 gives red 114 and green 90, and at i = 19 green's -9 becomes 247.
    img.ParamByName("I").SetAsBlob(Png(64, static_cast<unsigned char>(i * 37), static_cast<unsigned char>(200 - i * 11),
                                       static_cast<unsigned char>(i * 5)));
    img.ExecSQL();
  }
  config.Commit();
}

}  // namespace orv::demo
