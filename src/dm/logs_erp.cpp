// The ERP's audit table LOG and the executable's version.
#include <filesystem>
#include <system_error>

#include "common/daily_log.h"
#include "common/paths.h"
#include "common/texto.h"
#include "dm/dm.h"

namespace orv {

const char* TextoOperacaoLog(TOperacaoLog op) {
  switch (op) {
    case TDM::oplInclusao:
      return "Inclusão";
    case TDM::oplAlteracao:
      return "Alteração";
    case TDM::oplExclusao:
      return "Exclusão";
    case TDM::oplMovimentacao:
      return "Movimentação";
  }
  return "";
}

void TDM::GeraLogERP(const std::string& Tela, const std::string& Acao, TOperacaoLog Operacao,
                     const std::string& Chave, const std::string& Usuario,
                     const std::string& Empresa) {
  InsereLogERP(Tela, Acao, Operacao, Chave, Usuario, Empresa);
  OrvDtERP.CommitRetaining();
}

void TDM::InsereLogERP(const std::string& Tela, const std::string& Acao, TOperacaoLog Operacao,
                       const std::string& Chave, const std::string& Usuario,
                       const std::string& Empresa) {
  // The audit screens show the text as typed; an apostrophe there reads as an acute accent.
  std::string acao;
  for (char c : Acao) {
    if (c == '\'')
      acao += "´";
    else
      acao += c;
  }
  std::string empresa;
  for (char c : Empresa)
    if (c != '_') empresa += c;
  // A row with no user or the company "_" would match no screen's filter.
  if (Apara(empresa).empty()) empresa = "001";
  const std::string usuario = Apara(Usuario).empty() ? "API" : Usuario;

  TOrvQuery q(&OrvDtERP);
  q.SQL.Add(
      "INSERT INTO LOG (USUARIO, DATA, HORA, TELA, DESCRICAO, EMPRESA, CHAVE, OPERACAO, "
      "FORMULARIO)");
  q.SQL.Add("VALUES");
  q.SQL.Add("(" + QuotedStr(MaiusculasLocale(usuario)));
  q.SQL.Add(", CURRENT_DATE ");
  q.SQL.Add(", CURRENT_TIMESTAMP ");
  q.SQL.Add("," + QuotedStr(MaiusculasLocale(Tela)));
  q.SQL.Add("," + QuotedStr(MaiusculasLocale(acao)));
  q.SQL.Add("," + QuotedStr("_" + empresa));
  q.SQL.Add("," + QuotedStr(Chave));
  q.SQL.Add("," + QuotedStr(TextoOperacaoLog(Operacao)));
  q.SQL.Add("," + QuotedStr("OrvQuillon") + ")");
  q.ExecSQL();
}

std::string TDM::VersaoInfo(const std::string& local) {
  // The build stamps the version into this executable only; other files carry none.
  std::error_code ec;
  std::filesystem::path exe = CaminhoExecutavel();
  if (!exe.empty() && std::filesystem::equivalent(local, exe, ec) && !ec)
    return Apara(VersaoExecutavel());
  return {};
}

std::string TDM::GetVersao(std::string& pNumVersao) {
  pNumVersao = VersaoExecutavel();
  return DataExecutavel();
}

}  // namespace orv
