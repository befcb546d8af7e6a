// The request pipeline: access rule, dispatch, headers, status mapping and teardown.
#include <string>

#include "api/json.h"
#include "api/query_params.h"
#include "api/server_methods.h"
#include "common/texto.h"
#include "dm/dm.h"
#include "service/quillon.h"

namespace orv {
namespace {

void CabecalhosCors(RespostaHttp& r) {
  r.cabecalhos.emplace_back("Access-Control-Allow-Origin", "*");
  r.cabecalhos.emplace_back("Access-Control-Allow-Methods", "PUT, POST, GET, DELETE");
  r.cabecalhos.emplace_back("Access-Control-Allow-Headers",
                            "Content-Type, accept, authorization, origin, token");
}

// Charset named by a Content-Type header value ("" when none).
std::string CharsetDe(std::string_view contentType) {
  std::string ct = MaiusculasAscii(contentType);
  auto p = ct.find("CHARSET=");
  if (p == std::string::npos) return {};
  std::string v(contentType.substr(p + 8));
  auto fim = v.find_first_of("; ");
  v = v.substr(0, fim);
  if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
  return v;
}

// A token must not reach a log: its first four characters and its length are enough to tell
// tokens apart.
std::string MascaraToken(const std::string& token) {
  if (token.empty()) return {};
  size_t visiveis = token.size() > 8 ? 4 : 0;
  return token.substr(0, visiveis) + "***(" + std::to_string(token.size()) + ")";
}

std::string EntreAspasSimples(const std::string& s) {
  std::string r = "'";
  for (char c : s) {
    r += c;
    if (c == '\'') r += '\'';
  }
  return r + "'";
}

}  // namespace

bool TQuillon::AcessoPermitido(const std::string& operacao, const std::string& token,
                               unsigned short portaLocal) const {
  std::string p = MaiusculasLocale(operacao);
  if (!oListaTokens.empty())
    for (const auto& t : oListaTokens)
      if (IguaisSemCaixaLocale(t, token)) return true;
  if (p == "GETVERSAOSERV" || p == "TESTECONEXAO") return true;
  if (httpsPort > 0 && portaLocal == httpsPort && p == "ALTERARSTATUSFINANCEIRO") return true;
  return oListaTokens.empty() && p != "ALTERARSTATUSFINANCEIRO";
}

void TQuillon::Server1HeadersAvailable(const RequisicaoHttp& req) const {
  if (!FGeraLog) return;
  GeraLogServico("Requisição recebida na porta " + std::to_string(req.portaLocal) +
                 ". IP client: " + req.ipCliente + ". Método: " + req.Caminho() +
                 " Token: " + EntreAspasSimples(MascaraToken(req.Cabecalho("token"))));
}

void TQuillon::Server1Exception(unsigned short porta, const std::string& ip,
                                const std::string& erro) const {
  GeraLogServico("ERRO - Requisição na porta: " + std::to_string(porta) + " Client IP: " + ip +
                 " Error: " + erro);
}

RespostaHttp TQuillon::Server1CommandOther(RequisicaoHttp&) {
  RespostaHttp r;
  CabecalhosCors(r);
  r.semCorpo = true;
  return r;
}

RespostaHttp TQuillon::Server1CommandGet(RequisicaoHttp& req) {
  std::string metodo = MaiusculasAscii(req.metodo);
  RespostaHttp r;
  bool erro = false;
  {
    TServerMethods1 metodos;
    try {
      std::string token = req.Cabecalho("Token");
      std::string caminho = req.Caminho();
      std::string operacao = caminho.empty() ? std::string() : caminho.substr(1);
      json::Value resultado;
      bool temResultado = true;
      if (!AcessoPermitido(operacao, token, req.portaLocal)) {
        resultado = ErroCliente("Token Inválido");
      } else if (metodo == "GET" || metodo == "POST") {
        auto linhas = DecodificaQuery(req.Query(), CharsetDe(req.Cabecalho("Content-Type")));
        resultado = metodo == "GET"
                        ? metodos.ExecMethod(operacao, linhas, &metodos.oDM())
                        : metodos.ExecMethodPost(operacao, linhas, &metodos.oDM(), &req.corpo);
      } else {
        temResultado = false;  // HEAD: the check ran, nothing to answer but the headers
      }
      CabecalhosCors(r);
      r.cabecalhos.emplace_back("Content-Type", "application/json; charset=utf-8");
      if (temResultado) {
        r.corpo = json::Write(resultado);
        r.status = MapeiaStatus(resultado, r.corpo);
      }
      r.cabecalhos.emplace_back("Content-Encoding", "raw");
      r.semCorpo = metodo == "HEAD";
    } catch (const std::exception& e) {
      erro = true;
      r = RespostaHttp{500, {{"Content-Type", "text/plain; charset=utf-8"}}, e.what(), false};
    }
    try {
      metodos.oDM().FechaConexoes();
    } catch (...) {
      // The connections are gone either way; the answer stands.
    }
  }
  if (!erro) ReduzMemoria();
  return r;
}

}  // namespace orv
