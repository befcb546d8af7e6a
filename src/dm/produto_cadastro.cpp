// Product registration: a new product checked against the company's catalogues and given a
// code built from its attributes, or a change of its descriptive columns; then the balance
// rows every colour and size needs before stock can move, and the audit entry. One commit
// at the end: a failure anywhere leaves nothing behind.
#include <chrono>
#include <initializer_list>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/texto.h"
#include "data/memtable.h"
#include "data/ponto_salvamento.h"
#include "data/query.h"
#include "dm/dm.h"
#include "dm/pedidos.h"

namespace orv {
namespace {

// True for text that trims to nothing through Apara.
bool Branco(const std::string& s) {
  return Apara(s).empty();
}

// A column the company's PRODUTO lacks reads as null.
bool Nulo(TOrvMemTable& t, const char* nome) {
  TOrvField* f = t.FindField(nome);
  return !f || f->IsNull();
}

// A missing or null column gives "", so a catalogue check on it compares the key with ''.
std::string Valor(TOrvMemTable& t, const char* nome) {
  TOrvField* f = t.FindField(nome);
  return f && !f->IsNull() ? f->AsString() : std::string();
}

// The result stays open in q, so a caller can read its fields after the call, as GeraCodigo does
// with SEQUENCIA.
bool Existe(TOrvQuery& q, std::initializer_list<std::string> linhas) {
  q.Close();
  q.SQL.Clear();
  for (const auto& l : linhas) q.SQL.Add(l);
  q.Open();
  return !q.IsEmpty();
}

// Runs statements that return no rows.
void Executa(TOrvQuery& q, const std::string& sql) {
  q.Close();
  q.SQL.Clear();
  q.SQL.Add(sql);
  q.ExecSQL();
}

// The colour list as the body's JSON texts joined by ",": apostrophes go, double quotes
// enclose an item, and a comma or a blank outside them separates items.
std::vector<std::string> SeparaCores(const std::string& lista) {
  // Apostrophes are dropped before parsing. Blanks are bytes at or below space. For example, "AZ",
  // "a""b" 02 03 gives AZ, a"b, 02 and 03, and an empty list gives no items.
  std::string t;
  for (char c : lista)
    if (c != '\'') t += c;
  auto branco = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  std::vector<std::string> itens;
  size_t p = 0;
  const size_t n = t.size();
  auto pulaBrancos = [&] {
    while (p < n && branco(t[p])) ++p;
  };
  pulaBrancos();
  while (p < n) {
    std::string item;
    if (t[p] == '"') {
      for (++p; p < n; ++p) {
        if (t[p] != '"') {
          item += t[p];
        } else if (p + 1 < n && t[p + 1] == '"') {
          item += '"';
          ++p;
        } else {
          ++p;
          break;
        }
      }
    } else {
      while (p < n && !branco(t[p]) && t[p] != ',') item += t[p++];
    }
    itens.push_back(std::move(item));
    pulaBrancos();
    if (p < n && t[p] == ',') {
      // Only a comma that is the very last byte adds an empty item: "01," gives "01" and "". With
      // "01, " the trailing blank is skipped, and only "01" results.
      if (p + 1 == n) itens.emplace_back();
      ++p;
      pulaBrancos();
    }
  }
  return itens;
}

// The first `maximo` characters of UTF-8 text, never half of one.
std::string CortaCaracteres(const std::string& s, size_t maximo) {
  // Counts lead bytes only. When the (maximo+1)th character starts, the text is cut just before
  // it. For example, maximo 2 on "aéb" gives "aé", and shorter text is returned unchanged.
  size_t contados = 0;
  for (size_t i = 0; i < s.size(); ++i)
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 && contados++ == maximo)
      return s.substr(0, i);
  return s;
}

// Whole decimal digits only (what a running number may be); false otherwise.
bool LeNumero(const std::string& texto, long long& n) {
  const std::string s = Apara(texto);
  // Eighteen digits at most keep n below 10^18, well inside long long. Blank text is refused.
  if (s.empty() || s.size() > 18) return false;
  n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  return true;
}

std::string TextoLetras(const std::string& ultimo) {
  return "Sequencial do código com letras " + ultimo +
         ". O código deve ser cadastrado manualmente.";
}

// Each catalogue of a new product: the parameter that switches it on (0: always checked),
// its column, table, key and refusal.
struct TCatalogoProduto {
  int parametro;
  const char* coluna;
  const char* tabela;
  const char* chave;
  const char* erro;
};

// Returns a message on failure. The code goes to pCodigo, which stays empty when the length
// parameter does not start with a digit.
std::string GeraCodigo(TDM& dm, TOrvMemTable& pTbProduto, const std::string& pTamanho,
                       const std::string& pMascara, std::string& pCodigo) {
  pCodigo.clear();
  const std::string tamanho = Apara(pTamanho);
  // The length must begin with a digit; without one no code is made.
  if (tamanho.empty() || tamanho[0] < '0' || tamanho[0] > '9') return {};
  // L is read from up to four leading digits of the length, so "06X" gives 6 and "12345" gives
  // 1234.
  int L = 0;
  for (size_t i = 0; i < tamanho.size() && i < 4 && tamanho[i] >= '0' && tamanho[i] <= '9'; ++i)
    L = L * 10 + (tamanho[i] - '0');

  TOrvQuery q(&dm.OrvDtERP);
  const std::string mascara = Apara(pMascara);
  std::string prefixo;
  // Each mask letter appends one attribute, and unknown letters are ignored. For example, mask
  // "GM" with GRUPO "01" and MARCA "A" builds the prefix "01A".
  for (char letra : mascara) {
    switch (letra) {
      case 'G':
        prefixo += Valor(pTbProduto, "GRUPO");
        break;
      case 'M':
        prefixo += Valor(pTbProduto, "MARCA");
        break;
      case 'L':
        prefixo += Valor(pTbProduto, "LINHA");
        break;
      case 'E':
        prefixo += Valor(pTbProduto, "ETIQUETA");
        break;
      case 'F':
        prefixo += Valor(pTbProduto, "FAMILIA");
        break;
      // The collection's SEQUENCIA is used when it is filled. Otherwise the collection code itself
      // is used, including when the collection is not found.
      case 'C': {
        const std::string colecao = Valor(pTbProduto, "COLECAO");
        Existe(q, {"SELECT SEQUENCIA", "FROM " + dm.DBLocal("COLECAO"),
                   "WHERE CODIGO = " + QuotedStr(colecao)});
        const std::string sequencia = q.IsEmpty() || q.FieldByName("SEQUENCIA").IsNull()
                                          ? std::string()
                                          : q.FieldByName("SEQUENCIA").AsString();
        prefixo += sequencia.empty() ? colecao : sequencia;
        break;
      }
      default:
        break;
    }
  }
  // With a zero length, the code is the prefix alone, with no running number and no check against
  // existing codes.
  if (L <= 0) {
    pCodigo = prefixo;
    return {};
  }

  const std::string tabProduto = dm.DBLocal("PRODUTO");
  std::string numero;
  // The mask "N" adds no prefix, and the running number comes from ProximoERP.
  if (mascara == "N") {
    numero = dm.ProximoERP("", "PRODUTO", "CODIGO", L);
  } else {
    const std::string tam = std::to_string(prefixo.size());
    // Finds the highest running part, as cut by UDF_COPY after the prefix, among codes whose first
    // characters equal the prefix.
    Existe(q, {"SELECT MAX(UDF_COPY(CODIGO," + std::to_string(prefixo.size() + 1) + "," +
                   std::to_string(L) + ")) AS ULTIMO ",
               "FROM " + tabProduto,
               "WHERE UDF_COPY(CODIGO, 1, " + tam + ") = " + QuotedStr(prefixo)});
    const std::string ultimo = q.IsEmpty() || q.FieldByName("ULTIMO").IsNull()
                                   ? std::string()
                                   : q.FieldByName("ULTIMO").AsString();
    // n starts at −1, so with no previous code the first number is MascaraCodigo(0, L). A last
    // running part with letters refuses automatic numbering.
    long long n = -1;
    if (!Branco(ultimo) && !LeNumero(ultimo, n)) return TextoLetras(ultimo);
    numero = dm.MascaraCodigo(n + 1, L);
  }

  long long n = 0;
  if (!LeNumero(numero, n)) return TextoLetras(numero);
  // A candidate is taken when it already is a product code, a prototype code, or a registered
  // digits-only CODIGO value of PRODUTO. The number rises by one until no query part matches.
  TOrvQuery livre(&dm.OrvDtERP);
  livre.SQL.Add("SELECT 1 AS EXISTE");
  livre.SQL.Add("FROM " + tabProduto);
  livre.SQL.Add("WHERE CODIGO = :CODIGO");
  livre.SQL.Add("UNION ALL");
  livre.SQL.Add("SELECT 1 AS EXISTE");
  livre.SQL.Add("FROM " + tabProduto);
  livre.SQL.Add("WHERE PROTOTIPO = :CODIGO");
  livre.SQL.Add("UNION ALL");
  livre.SQL.Add("SELECT 1 AS EXISTE");
  livre.SQL.Add("FROM " + dm.DBLocal("CODIGOSVALOR"));
  livre.SQL.Add("WHERE TABELA = " + QuotedStr("PRODUTO"));
  livre.SQL.Add("AND CAMPO = " + QuotedStr("CODIGO"));
  livre.SQL.Add("AND VALOR = :VALOR");
  for (;;) {
    livre.Close();
    livre.ParamByName("CODIGO").SetAsString(prefixo + numero);
    livre.ParamByName("VALOR").SetAsString(dm.SomenteNumeros(prefixo + numero));
    livre.Open();
    if (livre.IsEmpty()) break;
    numero = dm.MascaraCodigo(++n, L);
  }
  pCodigo = prefixo + numero;
  return {};
}

void CriaSaldos(TDM& dm, const std::string& pCodigo, const std::vector<std::string>& pCores) {
  TOrvQuery q(&dm.OrvDtERP);
  // The deposit with PRIORIDADE "1" is used, or "0000" when there is none or its code is blank.
  Existe(q, {"SELECT CODIGO", "FROM " + dm.DBLocal("DEPOSITO"),
             "WHERE PRIORIDADE = " + QuotedStr("1")});
  std::string deposito = q.IsEmpty() ? std::string() : q.FieldByName("CODIGO").AsString();
  if (Branco(deposito)) deposito = "0000";

  const std::string tabSaldo = dm.DBLocal("PA_ITEN");
  std::set<std::string> existentes;  // colour + "\x1f" + size of quality-1 rows
  Existe(q, {"SELECT DISTINCT CODIGO, COR, TAM, TIPO", "FROM " + tabSaldo,
             "WHERE CODIGO = " + QuotedStr(pCodigo), "AND DEPOSITO = " + QuotedStr(deposito)});
  // Only quality "1" rows count. The "\x1f" separator keeps colour "1" with size "23" distinct
  // from colour "12" with size "3".
  for (q.First(); !q.Eof(); q.Next())
    if (q.FieldByName("TIPO").AsString() == "1")
      existentes.insert(q.FieldByName("COR").AsString() + "\x1f" + q.FieldByName("TAM").AsString());

  std::vector<std::string> tamanhos;
  Existe(q, {"SELECT FAIXA_ITEN.FAIXA, FAIXA_ITEN.TAMANHO, FAIXA_ITEN.POSICAO",
             "FROM " + dm.DBLocal("PRODUTO") + " PRODUTO",
             "INNER JOIN " + dm.DBLocal("FAIXA_ITEN") +
                 " FAIXA_ITEN ON (PRODUTO.FAIXA = FAIXA_ITEN.FAIXA)",
             "WHERE PRODUTO.CODIGO = " + QuotedStr(pCodigo), "ORDER BY FAIXA_ITEN.POSICAO"});
  for (q.First(); !q.Eof(); q.Next()) tamanhos.push_back(q.FieldByName("TAMANHO").AsString());

  for (size_t i = 0; i < pCores.size(); ++i)
    for (const std::string& tam : tamanhos) {
      // The set also catches colours repeated in the list, so each colour and size gets at most
      // one row. ORDEM is the colour's position in the list.
      if (!existentes.insert(pCores[i] + "\x1f" + tam).second) continue;
      // QUANTIDADE is written: a null balance drops out of every reader that compares it.
      Executa(
          q,
          "INSERT INTO " + tabSaldo +
              "\r\n(CODIGO, ORDEM, COR, TAM, DEPOSITO, LOTE, ATIVO, TIPO, QUANTIDADE) VALUES\r\n(" +
              QuotedStr(pCodigo) + "," + std::to_string(i) + "," + QuotedStr(pCores[i]) + "," +
              QuotedStr(tam) + "," + QuotedStr(deposito) + "," + QuotedStr("000000") + "," +
              QuotedStr("S") + "," + QuotedStr("1") + ",0)");
    }
}

}  // namespace

// Works on the first row of pTbProduto. A blank or unknown code means inclusion; otherwise the
// product is changed. Both paths then create balance rows, log, confirm the savepoint and commit,
// and any early return skips all three.
std::string TDM::Produto(TOrvMemTable& pTbProduto, const std::string& pCores, bool& bInclusao) {
  const std::string tabProduto = DBLocal("PRODUTO");
  pTbProduto.First();
  std::string codigo = Valor(pTbProduto, "CODIGO");
  const std::vector<std::string> cores = SeparaCores(pCores);
  TOrvQuery q(&OrvDtERP);

  bInclusao = Branco(codigo) || !Existe(q, {"SELECT CODIGO", "FROM " + tabProduto,
                                            "WHERE CODIGO = " + QuotedStr(codigo)});

  // An empty list passes here; inclusion refuses it separately. Colour "0" is accepted without
  // lookup when PRO 100 is "0" or "1". Every other colour must exist in CADCOR.
  auto checaCores = [&]() -> std::string {
    if (cores.empty()) return {};
    const std::string p100 = Apara(BuscaParametro("PRO", 100));
    const bool zeroLivre = p100 == "0" || p100 == "1";
    TOrvQuery c(&OrvDtERP);
    c.SQL.Add("SELECT 1");
    c.SQL.Add("FROM " + DBLocal("CADCOR"));
    c.SQL.Add("WHERE COR = :COR");
    for (const std::string& cor : cores) {
      if (cor == "0" && zeroLivre) continue;
      c.Close();
      c.ParamByName("COR").SetAsString(cor);
      c.Open();
      if (c.IsEmpty()) return "Cor inválida: " + cor;
    }
    return {};
  };

  TPontoSalvamento ponto(OrvDtERP);
  if (!bInclusao) {
    if (!Nulo(pTbProduto, "STATUS") &&
        !Existe(q, {"SELECT 1", "FROM " + DBLocal("SITPROD"),
                    "WHERE DESCRICAO = " + QuotedStr(Valor(pTbProduto, "STATUS"))}))
      return "Status inválido";
    if (std::string erro = checaCores(); !erro.empty()) return erro;
    // DT_ALTERA is always set. The other columns are written only when present and not null, so an
    // omitted column keeps its stored value.
    std::string sql = "UPDATE " + tabProduto + "\r\nSET DT_ALTERA = CURRENT_DATE";
    for (const char* coluna : {"DESCRICAO", "OBS", "ESTILISTA", "MODELISTA", "STATUS"})
      if (!Nulo(pTbProduto, coluna))
        sql += std::string("\r\n, ") + coluna + " = " + QuotedStr(Valor(pTbProduto, coluna));
    if (!Nulo(pTbProduto, "PRECO"))
      sql += "\r\n, PRECO = " + PermanecePonto(pTbProduto.FieldByName("PRECO").AsFloat());
    sql += "\r\nWHERE CODIGO = " + QuotedStr(codigo);
    Executa(q, sql);
  } else {
    static const TCatalogoProduto catalogos[] = {
        {0, "GRUPO", "GRUPO_PA", "CODIGO", "Grupo inválido."},
        {120, "COLECAO", "COLECAO", "CODIGO", "Coleção Inválida."},
        {0, "FAIXA", "FAIXA", "CODIGO", "Faixa inválida"},
        {60, "FAMILIA", "FAMILIA", "CODIGO", "Família Inválida."},
        {10, "ETIQUETA", "ETQ_PROD", "CODIGO", "Etiqueta Inválida."},
        {20, "MARCA", "MARCA", "CODIGO", "Marca Inválida."},
        {130, "LINHA", "TABLIN", "CODIGO", "Linha Inválida."},
        {0, "STATUS", "SITPROD", "DESCRICAO", "Status inválido."},
        {0, "UNIDADE", "UNIDADE", "UNIDADE", "Unidade inválida."},
    };
    for (const TCatalogoProduto& c : catalogos) {
      // For a catalogue switched off, the column is cleared in pTbProduto before the insert copies
      // the fields.
      if (c.parametro != 0 && Apara(BuscaParametro("PRO", c.parametro)) != "S") {
        // A catalogue the company does not use leaves its column empty.
        if (TOrvField* f = pTbProduto.FindField(c.coluna)) {
          pTbProduto.Edit();
          f->Clear();
          pTbProduto.Post();
        }
        continue;
      }
      if (!Existe(q, {"SELECT 1", "FROM " + DBLocal(c.tabela),
                      std::string("WHERE ") + c.chave + " = " +
                          QuotedStr(Valor(pTbProduto, c.coluna))}))
        return c.erro;
    }
    if (cores.empty()) return "Cor inválida.";
    if (std::string erro = checaCores(); !erro.empty()) return erro;

    // A code sent in the body is inserted as it stands; only a blank code is generated, and only
    // then are parameters 50 and 210 read.
    const bool gerar = Branco(codigo);
    const std::string parametro50 = gerar ? BuscaParametro("PRO", 50) : std::string();
    const std::string mascara = gerar ? BuscaParametro("PRO", 210) : std::string();
    // Each attempt runs inside its own savepoint. After a uniqueness violation it is undone, and
    // the next attempt waits 50, 100, 150 and then 200 ms before generating again.
    for (int tentativa = 1;; ++tentativa) {
      TPontoSalvamento insercao(OrvDtERP);
      try {
        if (gerar) {
          std::string erro = GeraCodigo(*this, pTbProduto, parametro50, mascara, codigo);
          if (!erro.empty()) return erro;
          // An empty code would mean "new" on every later call: the product could never be
          // changed, yet it would get balance rows.
          if (Branco(codigo)) return "codigo inválido.";
        }
        pTbProduto.Edit();
        pTbProduto.FieldByName("CODIGO").SetAsString(codigo);
        const TDataHora hoje = TDataHora::Hoje();
        for (const char* data : {"DATA_CAD", "DT_ALTERA"})
          if (TOrvField* f = pTbProduto.FindField(data)) f->SetAsDateTime(hoje);
        pTbProduto.Post();
        auto ins = MontaInsert(OrvDtERP, tabProduto);
        for (int i = 0; i < ins->Params().Count(); ++i) {
          TOrvParam& p = ins->Params()[i];
          // Every insert parameter that has a same-named field takes that field's value.
          // Parameters without one are left as MontaInsert set them.
          if (TOrvField* f = pTbProduto.FindField(p.Name())) p.SetValue(f->Value(), p.DataType());
        }
        ins->ExecSQL();
        insercao.Confirma();
        break;
      } catch (const std::exception& e) {
        // Another request stored the same generated code first: once it is committed, the
        // next number is free.
        const ViolacaoDeUnicidade v = LeViolacaoDeUnicidade(e.what());
        // Errors are rethrown for a code sent by the client, on the fifth attempt, or when the
        // error is not recognised as a uniqueness violation.
        if (!gerar || tentativa >= 5 || (v.colunas.empty() && v.indice.empty())) throw;
      }
      insercao.Desfaz();
      std::this_thread::sleep_for(std::chrono::milliseconds(50 * tentativa));
    }
  }

  // Runs on both paths, so a change can also add balance rows for new colours.
  CriaSaldos(*this, codigo, cores);
  const std::string texto =
      std::string(bInclusao ? "INCLUSAO" : "ALTERACAO") + " PRODUTO(PRODUTOORDEM) COD.: " + codigo +
      " STATUS: " + Valor(pTbProduto, "STATUS") + " ATIVO: " + Valor(pTbProduto, "ATIVO") +
      " CONT. ESTOQUE: " + Valor(pTbProduto, "ESTOQUE") + " CUSTO: " + Valor(pTbProduto, "CUSTO") +
      " GRUPO: " + Valor(pTbProduto, "GRUPO") + " FAIXA TAM: " + Valor(pTbProduto, "FAIXA");
  // The audit text is cut to 150 characters without splitting a UTF-8 character.
  InsereLogERP("PRODUTO", CortaCaracteres(texto, 150), bInclusao ? oplInclusao : oplAlteracao,
               codigo, "API", "_001");
  ponto.Confirma();
  OrvDtERP.CommitRetaining();
  return {};
}

}  // namespace orv
