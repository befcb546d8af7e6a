// Record codes: the ERP's counter table (ProximoERP), the highest value of a configuration
// table (Proximo), zero padding, and the company parameters.
#include <charconv>
#include <stdexcept>

#include "common/texto.h"
#include "data/pool.h"
#include "dm/dm.h"

namespace orv {

namespace {

std::string Preenche(std::string texto, int tamanho) {
  if (tamanho > 0 && static_cast<int>(texto.size()) < tamanho)
    texto.insert(0, static_cast<size_t>(tamanho) - texto.size(), '0');
  return texto;
}

// The code as a number; `padrao` when it is not one.
long long Numero(const std::string& texto, long long padrao) {
  std::string t = Apara(texto);
  long long v = 0;
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  return (t.empty() || ec != std::errc() || p != t.data() + t.size()) ? padrao : v;
}

}  // namespace

std::string TDM::MascaraCodigo(long long iCodigo, int iTam) {
  return Preenche(std::to_string(iCodigo), iTam);
}

std::string TDM::ProximoERP(const std::string& pEmpresa, const std::string& Tab,
                            const std::string& Campo, int Tamanho) {
  ExigeIdentificador(Tab, "Nome de tabela");
  ExigeIdentificador(Campo, "Nome de campo");
  const std::string tab = QuotedStr(Tab), campo = QuotedStr(Campo);

  TOrvDatabase base;
  base.Transaction().Options.AutoCommit = true;
  base.CopiaParametros(OrvDtERP);
  auto& pool = TPoolConexoes::Global();
  try {
    pool.Abre(base, false);
  } catch (const std::exception& e) {
    throw EDatabaseError(std::string("Erro ao abrir a base \r") + e.what());
  }
  struct Devolucao {
    TOrvDatabase& base;
    ~Devolucao() { TPoolConexoes::Global().Devolve(base); }
  } devolucao{base};
  // Commands on PostgreSQL run in a transaction the query opens itself, which auto-commit
  // does not end: commit each step there, so no lock outlives it.
  const bool pg = OrvDtERP.DriverID == "PG";
  auto confirma = [&] {
    if (pg) base.Commit();
  };
  TOrvQuery q(&base), cmd(&base);

  auto criaContador = [&](const std::string& tabelaCodigos) {
    cmd.SQL.Clear();
    cmd.SQL.Add("INSERT INTO " + tabelaCodigos + " " + "(TABELA,CAMPO,PROXIMO,TAMANHO) VALUES (" +
                tab + "," + campo + "," + "1" + "," + std::to_string(Tamanho) + ")");
    cmd.ExecSQL();
    confirma();
  };

  const std::string codigosEmpresa = DBLocal("CODIGOS", pEmpresa);
  auto leTamanho = [&] {
    q.Close();
    q.SQL.Clear();
    q.SQL.Add("SELECT COD.TAMANHO FROM " + codigosEmpresa + " COD");
    q.SQL.Add("WHERE COD.TABELA = " + tab + " AND COD.CAMPO = " + campo);
    q.Open();
    if (q.IsEmpty()) return false;
    Tamanho = q.FieldByName("TAMANHO").AsInteger();
    return true;
  };
  if (!leTamanho()) {
    try {
      criaContador(codigosEmpresa);
    } catch (const std::exception&) {
      // Another request created the counter in the meantime: use it.
      if (!leTamanho()) throw;
    }
  }

  std::string s = pEmpresa;
  if (s.empty()) {
    q.Close();
    q.SQL.Clear();
    q.SQL.Add("SELECT ARQUIVO FROM ARQLOCAL WHERE ARQUIVO LIKE " + QuotedStr(Tab + "_0%"));
    q.Open();
    std::string arquivo = q.IsEmpty() ? std::string() : q.FieldByName("ARQUIVO").AsString();
    s = arquivo.empty() ? "_" + FEmpPat
                        : arquivo.substr(arquivo.size() >= 4 ? arquivo.size() - 4 : 0);
  }
  const std::string codigos = DBLocal("CODIGOS", s), tabela = DBLocal(Tab, s);

  long long resultado = 0;
  for (;;) {
    q.Close();
    q.SQL.Clear();
    q.SQL.Add("SELECT PROXIMO FROM " + codigos + " WHERE TABELA = " + tab +
              " AND CAMPO = " + campo);
    q.Open();
    if (q.IsEmpty()) {
      // A shared table counts in its own company's CODIGOS, which may not know it yet;
      // without a row the advance below could never succeed.
      try {
        criaContador(codigos);
      } catch (const std::exception&) {
        q.Close();
        q.Open();
        if (q.IsEmpty()) throw;
      }
      continue;
    }
    if (q.FieldByName("PROXIMO").IsNull()) {
      // "PROXIMO < n" never holds for a null: start the counter, or nothing could advance it.
      cmd.SQL.Clear();
      cmd.SQL.Add("UPDATE " + codigos + " SET PROXIMO = 1 WHERE TABELA = " + tab +
                  " AND CAMPO = " + campo + " AND PROXIMO IS NULL");
      cmd.TryExecSQL();
      confirma();
      continue;
    }
    const std::string codigo = Preenche(q.FieldByName("PROXIMO").AsString(), Tamanho);

    q.Close();
    q.SQL.Clear();
    q.SQL.Add("SELECT " + Campo + " FROM " + tabela + " WHERE " + Campo + " = " +
              QuotedStr(codigo));
    q.Open();
    const bool ocupado = !q.IsEmpty();

    const long long atual = Numero(codigo, 1);
    const std::string proximo = std::to_string(atual + 1);
    cmd.SQL.Clear();
    cmd.SQL.Add("UPDATE " + codigos + " SET PROXIMO = " + proximo + " WHERE TABELA = " + tab +
                " AND CAMPO = " + campo + " AND PROXIMO < " + proximo);
    cmd.TryExecSQL();
    const bool avancou = cmd.RowsAffected() > 0;
    confirma();
    if (ocupado) continue;
    // Nothing advanced: another request moved the counter past this code after we read
    // it, so the code is that request's. Two callers never leave with the same code.
    if (!avancou) continue;
    resultado = atual;
    break;
  }
  confirma();
  return Preenche(std::to_string(resultado), Tamanho);
}

std::string TDM::Proximo(const std::string& sTabela, const std::string& sCampo, int iTam) {
  ExigeIdentificador(sTabela, "Nome de tabela");
  ExigeIdentificador(sCampo, "Nome de campo");
  TOrvQuery q(&OrvDtConfig);
  q.SQL.Add("SELECT MAX(" + sCampo + ") AS VALOR FROM " + sTabela);
  q.Open();
  long long maior = q.IsEmpty() ? 0 : Numero(q.FieldByName("VALOR").AsString(), 0);
  return MascaraCodigo(maior + 1, iTam);
}

std::string TDM::BuscaParametro(const std::string& Tipo, int Codigo, const std::string& Empresa) {
  std::string empresa;
  for (char c : Empresa)
    if (c != '_') empresa += c;
  if (empresa.empty()) empresa = FEmpPat;
  TOrvQuery q(&OrvDtERP);
  q.SQL.Add("SELECT * FROM EMP_PARAM ");
  q.SQL.Add("WHERE CODIGO = " + std::to_string(Codigo));
  q.SQL.Add("AND TIPO = " + QuotedStr(Tipo));
  q.SQL.Add("AND EMPRESA = " + QuotedStr(empresa));
  q.Open();
  if (q.IsEmpty())
    throw std::runtime_error(
        "Necessário fazer a conversão dos parâmetros de empresa. Parâmetro tipo: " + Tipo +
        " número: " + std::to_string(Codigo) + " não existe.");
  return q.FieldByName("VALOR").AsString();
}

}  // namespace orv
