// The request pipeline: access rule, dispatch, headers, status mapping and teardown.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "api/json.h"
#include "api/query_params.h"
#include "api/server_methods.h"
#include "common/daily_log.h"
#include "common/texto.h"
#include "dm/dm.h"
#include "service/quillon.h"

namespace orv {
namespace {

// Every main-port answer gets these, including the bare reply to OPTIONS and other methods, so a
// browser page from any origin may call the operations and send the token header.
void CabecalhosCors(RespostaHttp& r) {
  r.cabecalhos.emplace_back("Access-Control-Allow-Origin", "*");
  r.cabecalhos.emplace_back("Access-Control-Allow-Methods", "PUT, POST, GET, DELETE");
  r.cabecalhos.emplace_back("Access-Control-Allow-Headers",
                            "Content-Type, accept, authorization, origin, token");
}

// Charset named by a Content-Type header value ("" when none).
std::string CharsetDe(std::string_view contentType) {
  // Searched in an upper-cased copy so charset= matches in any case; ASCII upper-casing keeps byte
  // positions, so p also indexes the original. Example: text/plain; Charset="ISO-8859-1"; x gives
  // ISO-8859-1 with its case kept.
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
  // Tokens of eight characters or fewer show none of their text. Example: a 12-character token
  // starting abcd logs as abcd***(12); a 6-character one as ***(6).
  size_t visiveis = token.size() > 8 ? 4 : 0;
  return token.substr(0, visiveis) + "***(" + std::to_string(token.size()) + ")";
}

// Each quote inside is doubled so the end of the logged value stays unambiguous: ab'c becomes
// 'ab''c'.
std::string EntreAspasSimples(const std::string& s) {
  std::string r = "'";
  for (char c : s) {
    r += c;
    if (c == '\'') r += '\'';
  }
  return r + "'";
}

// Client text for the log: at most `maximo` bytes of it, and bytes that are not UTF-8 written
// as \xHH so that the log stays readable text.
std::string TextoParaLog(std::string_view s, size_t maximo) {
  // The cut is in bytes and comes before validation, so a multibyte character split at the limit
  // shows its remaining bytes as \xHH before the trailing dots.
  bool cortado = s.size() > maximo;
  if (cortado) s = s.substr(0, maximo);
  std::string r;
  r.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    // Sequence length from the lead byte: 0xxxxxxx gives 1, 110xxxxx 2, 1110xxxx 3, 11110xxx 4; a
    // continuation byte or 0xF8 and above gives 0, an invalid start.
    size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    // C0 and C1 leads can only encode overlong forms of ASCII, and leads above F4 would give code
    // points past U+10FFFF; a sequence running past the end is invalid too.
    bool valido = n > 0 && i + n <= s.size() && !(n == 2 && c < 0xC2) && !(n == 4 && c > 0xF4);
    for (size_t k = 1; valido && k < n; ++k)
      valido = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
    if (valido && n == 3) {
      auto c1 = static_cast<unsigned char>(s[i + 1]);
      valido = !(c == 0xE0 && c1 < 0xA0) && !(c == 0xED && c1 >= 0xA0);  // overlong, surrogate
    }
    if (valido && n == 4) {
      auto c1 = static_cast<unsigned char>(s[i + 1]);
      // F0 followed by less than 90 is overlong; F4 followed by 90 or more is beyond U+10FFFF.
      valido = !(c == 0xF0 && c1 < 0x90) && !(c == 0xF4 && c1 >= 0x90);
    }
    // Only the offending byte is escaped and the scan resumes at the next one, so valid text right
    // after a bad byte still prints as text. Example: bytes 41 FF C3 A9 log as A\xFFé.
    if (!valido) {
      static const char* hex = "0123456789ABCDEF";
      r += "\\x";
      r += hex[c >> 4];
      r += hex[c & 0xF];
      ++i;
      continue;
    }
    r.append(s.substr(i, n));
    i += n;
  }
  if (cortado) r += "...";
  return r;
}

constexpr size_t kMaxCaminhoLog = 512;

// Parsing a large body costs many times its size: only two at a time.
class Semaforo {
 public:
  explicit Semaforo(int n) : livres_(n) {}
  void Toma() {
    std::unique_lock lk(m_);
    // Blocks without a time limit until a slot is free; the predicate also absorbs spurious
    // wakeups.
    cv_.wait(lk, [this] { return livres_ > 0; });
    --livres_;
  }
  void Solta() {
    {
      std::lock_guard lk(m_);
      ++livres_;
    }
    // Notified after the lock is released so the woken thread can take the mutex at once.
    cv_.notify_one();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  int livres_;
};

constexpr size_t kCorpoGrande = 1024 * 1024;

}  // namespace

// ASCII upper-casing, so /testeconexao and /TesteConexao are both probes.
bool EhSonda(std::string_view operacao) {
  std::string p = MaiusculasAscii(operacao);
  return p == "GETVERSAOSERV" || p == "TESTECONEXAO";
}

bool RegraAcesso(const ListaTokens& lista, std::string_view operacao, std::string_view token,
                 bool portaHttps, bool parando) {
  std::string p = MaiusculasLocale(operacao);
  // Checked in order: a listed token passes any operation unless stopping; the two probes always
  // pass; ALTERARSTATUSFINANCEIRO passes without a token only on the HTTPS port; with an empty
  // list everything else passes while not stopping. Example: empty list, not stopping,
  // ALTERARSTATUSFINANCEIRO on the HTTP port falls to the last line and is refused.
  if (!parando && !lista.empty() && lista.Contem(token)) return true;
  if (p == "GETVERSAOSERV" || p == "TESTECONEXAO") return true;
  if (portaHttps && p == "ALTERARSTATUSFINANCEIRO") return true;
  return !parando && lista.empty() && p != "ALTERARSTATUSFINANCEIRO";
}

bool TQuillon::AcessoPermitido(const std::string& operacao, const std::string& token,
                               unsigned short portaLocal) const {
  // The HTTPS flag requires a configured HTTPS port, so with httpsPort at 0 no request counts as
  // HTTPS.
  return RegraAcesso(oListaTokens, operacao, token, httpsPort > 0 && portaLocal == httpsPort,
                     parando_.load());
}

namespace {
std::string TextoChegada(const RequisicaoHttp& req) {
  // The path is capped and escaped and the token masked, so a client controls neither the length
  // nor the raw bytes of this line.
  return "Requisição recebida na porta " + std::to_string(req.portaLocal) + ". IP client: " + req.ipCliente +
         ". Método: " + TextoParaLog(req.Caminho(), kMaxCaminhoLog) +
         " Token: " + EntreAspasSimples(MascaraToken(req.Cabecalho("token")));
}
}  // namespace

void TQuillon::Server1HeadersAvailable(const RequisicaoHttp& req) const {
  // Its JSON object, when asked for, goes out with the answer's status and time.
  if (FGeraLog) EscreveLogDiarioSoArquivo(TextoChegada(req));
}

void TQuillon::Server1Exception(unsigned short porta, const std::string& ip,
                                const std::string& erro) const {
  GeraLogServicoAdiado("ERRO - Requisição na porta: " + std::to_string(porta) + " Client IP: " + ip +
                 " Error: " + erro);
}

RespostaHttp TQuillon::Server1CommandOther(RequisicaoHttp&) {
  RespostaHttp r;
  CabecalhosCors(r);
  // Headers only: this answers OPTIONS preflights and any method other than GET, POST and HEAD
  // without running an operation.
  r.semCorpo = true;
  return r;
}

RespostaHttp TQuillon::Server1CommandGet(RequisicaoHttp& req) {
  const auto inicio = std::chrono::steady_clock::now();
  std::string metodo = MaiusculasAscii(req.metodo);
  RespostaHttp r;
  bool erro = false;
  {
    // Scoped so the operation object and its data module, with what they allocated, are destroyed
    // before ReduzMemoria gives memory back.
    TServerMethods1 metodos;
    try {
      std::string token = req.Cabecalho("Token");
      std::string caminho = req.Caminho();
      // The operation is the path without its leading slash; an empty path gives an empty name,
      // which is what the access rule and the methods then receive.
      std::string operacao = caminho.empty() ? std::string() : caminho.substr(1);
      json::Value resultado;
      bool temResultado = true;
      if (!AcessoPermitido(operacao, token, req.portaLocal)) {
        // A refused token still produces a JSON result whose HTTP status comes from MapeiaStatus
        // like any other.
        resultado = ErroCliente("Token Inválido");
      } else if (metodo == "GET" || metodo == "POST") {
        // Query values are decoded with the charset named in Content-Type, passed as empty when
        // the header names none.
        auto linhas = DecodificaQuery(req.Query(), CharsetDe(req.Cabecalho("Content-Type")));
        // The probes read no body: theirs is never parsed.
        if (metodo == "GET" || EhSonda(operacao)) {
          resultado = metodos.ExecMethod(operacao, linhas, &metodos.oDM());
        } else if (req.corpo.size() > kCorpoGrande) {
          // A function-local static, so one semaphore is shared by every worker thread: at most
          // two bodies over 1 MiB are parsed at once, while smaller bodies never wait on it.
          static Semaforo grandes(2);
          grandes.Toma();
          // The guard releases the slot on every exit, including when ExecMethodPost throws, so a
          // failing request cannot keep a slot.
          struct Solta {
            Semaforo& s;
            ~Solta() { s.Solta(); }
          } solta{grandes};
          resultado = metodos.ExecMethodPost(operacao, linhas, &metodos.oDM(), &req.corpo);
        } else {
          resultado = metodos.ExecMethodPost(operacao, linhas, &metodos.oDM(), &req.corpo);
        }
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
      // Any exception, from the access check through JSON writing, replaces the whole answer, so a
      // 500 carries no CORS headers and gives the exception message as plain text.
      r = RespostaHttp{500, {{"Content-Type", "text/plain; charset=utf-8"}}, e.what(), false};
    }
    try {
      // Runs after success and failure alike, still inside the scope where the data module exists.
      metodos.oDM().FechaConexoes();
    } catch (...) {
      // The connections are gone either way; the answer stands.
    }
  }
  // Only after an answered operation; ReduzMemoria itself trims at most once a second across all
  // threads.
  if (!erro) ReduzMemoria();
  if (LogJsonLigado()) {
    RequisicaoLogJson j;
    const std::string caminho = req.Caminho();
    j.operacao = TextoParaLog(caminho.empty() ? caminho : caminho.substr(1), kMaxCaminhoLog);
    j.status = r.status;
    // Measured from the start of this function, so time spent before this call is not included.
    j.duracaoMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - inicio).count();
    j.cliente = req.ipCliente;
    j.token = MascaraToken(req.Cabecalho("token"));
    EscreveLogJsonRequisicao(TextoChegada(req), j);
  }
  return r;
}

}  // namespace orv
