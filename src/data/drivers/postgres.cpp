// PostgreSQL driver over libpq. Results travel in text form and are parsed by column type;
// parameters are sent as text with a type for numbers, dates and booleans, and untyped for
// strings, so that the server infers them from their context as it does for literals.
//
// Native -> platform column types (the engine's mapping rules are applied afterwards):
//
//   native (type OID)                       platform          precision / scale / size
//   boolean                                 dtBoolean
//   smallint / integer / bigint             dtInt16/32/64
//   oid                                     dtUInt32
//   real / double precision                 dtSingle / dtDouble
//   money                                   dtCurrency
//   numeric(p,s)                            dtBCD when p <= 18 and s <= 4, else dtFmtBCD
//   numeric without precision               dtFmtBCD          precision 0, scale 0
//   date                                    dtDate
//   time, time with time zone               dtTime
//   timestamp, timestamp with time zone     dtDateTimeStamp
//   char(n), varchar(n), name, "char"       dtWideString      size n (name: 63)
//   varchar without length, text            dtWideMemo
//   bytea                                   dtBlob
//   anything else (uuid, json, interval...) dtWideMemo        its text form
//
// With the PostgreSQL rules a numeric(15,2) reaches the caller as dtCurrency, a text column
// as dtMemo, a varchar as dtAnsiString and a timestamp as dtTime. char(n) values lose their
// trailing blanks.
#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "common/metricas.h"
#include "data/drivers/driver.h"

namespace orv::driver {
namespace {

enum : Oid {
  kBool = 16, kBytea = 17, kChar1 = 18, kName = 19, kInt8 = 20, kInt2 = 21, kInt4 = 23,
  kText = 25, kOid = 26, kFloat4 = 700, kFloat8 = 701, kMoney = 790, kBpchar = 1042,
  kVarchar = 1043, kDate = 1082, kTime = 1083, kTimestamp = 1114, kTimestampTz = 1184,
  kTimeTz = 1266, kNumeric = 1700
};

// Server messages come with bare LF between their lines; the system's texts (and the SQL
// log, which folds CR LF into one blank) expect CR LF.
std::string Apara(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ' || s.back() == '\r')) s.pop_back();
  std::string r;
  r.reserve(s.size() + 8);
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\n' && (i == 0 || s[i - 1] != '\r')) r += '\r';
    r += s[i];
  }
  return r;
}

// An error the server or libpq reported, counted for the metrics.
[[noreturn]] void FalhaPG(const std::string& msg) {
  metricas::ContaErroBase(metricas::Motor::PG);
  throw EDatabaseError(msg);
}

std::string MensagemResultado(const PGresult* r, PGconn* c) {
  std::string m = r ? PQresultErrorMessage(r) : "";
  if (m.empty()) m = PQerrorMessage(c);
  return Apara(m);
}

int Num(const char*& p, int digitos) {
  int v = 0;
  for (int i = 0; i < digitos && *p >= '0' && *p <= '9'; ++i) v = v * 10 + (*p++ - '0');
  return v;
}

void LeHora(const char* p, TDataHora& d) {
  d.hora = Num(p, 2);
  if (*p == ':') ++p;
  d.minuto = Num(p, 2);
  if (*p == ':') ++p;
  d.segundo = Num(p, 2);
  if (*p == '.') {
    ++p;
    int ms = 0, n = 0;
    while (*p >= '0' && *p <= '9') {
      if (n < 3) ms = ms * 10 + (*p - '0');
      ++n;
      ++p;
    }
    while (n++ < 3) ms *= 10;
    d.milissegundo = ms;
  }
}

const char* LeData(const char* p, TDataHora& d) {
  d.ano = Num(p, 6);
  if (*p == '-') ++p;
  d.mes = Num(p, 2);
  if (*p == '-') ++p;
  d.dia = Num(p, 2);
  return p;
}

std::string DecodificaBytea(const char* s, int len) {
  std::string r;
  if (len >= 2 && s[0] == '\\' && s[1] == 'x') {
    auto hex = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    r.reserve((len - 2) / 2);
    for (int i = 2; i + 1 < len; i += 2) r.push_back(static_cast<char>(hex(s[i]) * 16 + hex(s[i + 1])));
    return r;
  }
  size_t n = 0;
  unsigned char* u = PQunescapeBytea(reinterpret_cast<const unsigned char*>(s), &n);
  if (u) {
    r.assign(reinterpret_cast<char*>(u), n);
    PQfreemem(u);
  }
  return r;
}

class ComandoPostgres : public Comando {
 public:
  // `beginPendente`: the connection's transaction was asked for but BEGIN not yet sent; the
  // first statement takes it along in the same round trip.
  ComandoPostgres(PGconn* c, std::string sql, bool* beginPendente)
      : con_(c), sql_(std::move(sql)), beginPendente_(beginPendente) {}
  ~ComandoPostgres() override { Limpa(); }

  void Executa(const std::vector<Parametro>& params) override {
    Limpa();
    std::vector<Oid> tipos(params.size(), 0);
    std::vector<std::string> textos(params.size());
    std::vector<const char*> valores(params.size(), nullptr);
    std::vector<int> tamanhos(params.size(), 0), formatos(params.size(), 0);
    for (size_t i = 0; i < params.size(); ++i) Converte(params[i], tipos[i], textos[i], valores[i], tamanhos[i], formatos[i]);
    int n = static_cast<int>(params.size());
    if (execucoes_ == 0 && *beginPendente_) {
      res_ = ExecutaComBegin(n, tipos.data(), valores.data(), tamanhos.data(), formatos.data());
    } else if (execucoes_ == 0) {
      res_ = PQexecParams(con_, sql_.c_str(), n, tipos.data(), valores.data(), tamanhos.data(),
                          formatos.data(), 0);
    } else {
      // From the second run on (array execution) the statement is parsed once.
      if (!preparado_) {
        PGresult* p = PQprepare(con_, "", sql_.c_str(), n, tipos.data());
        bool ok = PQresultStatus(p) == PGRES_COMMAND_OK;
        std::string msg = ok ? "" : MensagemResultado(p, con_);
        PQclear(p);
        if (!ok) FalhaPG(msg);
        preparado_ = true;
      }
      res_ = PQexecPrepared(con_, "", n, valores.data(), tamanhos.data(), formatos.data(), 0);
    }
    ++execucoes_;
    auto st = PQresultStatus(res_);
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK && st != PGRES_EMPTY_QUERY) {
      std::string msg = MensagemResultado(res_, con_);
      // A result the driver does not handle (COPY) carries no message of its own.
      if (msg.empty()) msg = std::string("Resultado não suportado: ") + PQresStatus(st);
      EncerraCopia(st);
      Limpa();
      FalhaPG(msg);
    }
    linha_ = 0;
    const char* afet = PQcmdTuples(res_);
    afetadas_ = afet && *afet ? std::strtoll(afet, nullptr, 10) : 0;
    Descreve();
  }

  const std::vector<Coluna>& Colunas() const override { return colunas_; }
  int64_t LinhasAfetadas() const override { return afetadas_; }

  // Rows go out in pipeline mode, a block at a time, so 1000 rows cost a few round trips
  // instead of 1000. Blocks stay small enough that neither side's socket buffer fills while
  // the other is not reading.
  int64_t ExecutaLinhas(const std::vector<std::vector<Parametro>>& linhas) override {
    if (linhas.size() < 2) return Comando::ExecutaLinhas(linhas);
    Limpa();
    int n = static_cast<int>(linhas[0].size());
    std::vector<Oid> tipos(n, 0);
    Campos primeira(n);
    for (int i = 0; i < n; ++i) Converte(linhas[0][i], tipos[i], primeira.textos[i], primeira.valores[i], primeira.tamanhos[i], primeira.formatos[i]);
    if (PQenterPipelineMode(con_) != 1) return Comando::ExecutaLinhas(linhas);
    if (*beginPendente_) {  // its result is one more COMMAND_OK among the block's
      PQsendQueryParams(con_, "BEGIN", 0, nullptr, nullptr, nullptr, nullptr, 0);
      *beginPendente_ = false;
    }
    std::string erro;
    int64_t total = 0;
    constexpr size_t kBloco = 256;
    bool preparou = false;
    for (size_t ini = 0; ini < linhas.size() && erro.empty(); ini += kBloco) {
      if (!preparou) {
        PQsendPrepare(con_, "", sql_.c_str(), n, tipos.data());
        preparou = true;
      }
      size_t fim = std::min(linhas.size(), ini + kBloco);
      for (size_t l = ini; l < fim; ++l) {
        Campos c(n);
        Oid ignorado;
        for (int i = 0; i < n; ++i) Converte(linhas[l][i], ignorado, c.textos[i], c.valores[i], c.tamanhos[i], c.formatos[i]);
        if (!PQsendQueryPrepared(con_, "", n, c.valores.data(), c.tamanhos.data(), c.formatos.data(), 0)) {
          erro = Apara(PQerrorMessage(con_));
          break;
        }
      }
      if (!PQpipelineSync(con_) && erro.empty()) erro = Apara(PQerrorMessage(con_));
      for (;;) {  // results of the block, up to its sync point
        PGresult* r = PQgetResult(con_);
        if (!r) {  // end of one statement's results
          if (PQstatus(con_) == CONNECTION_BAD) {
            if (erro.empty()) erro = Apara(PQerrorMessage(con_));
            break;
          }
          continue;
        }
        auto st = PQresultStatus(r);
        if (st == PGRES_PIPELINE_SYNC) {
          PQclear(r);
          break;
        }
        if (st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK) {
          const char* a = PQcmdTuples(r);
          if (a && *a) total += std::strtoll(a, nullptr, 10);
        } else if (st != PGRES_PIPELINE_ABORTED && erro.empty()) {
          erro = MensagemResultado(r, con_);
          if (erro.empty()) erro = std::string("Resultado não suportado: ") + PQresStatus(st);
        }
        PQclear(r);
      }
    }
    PQexitPipelineMode(con_);
    execucoes_ += static_cast<int>(linhas.size());
    afetadas_ = total;
    if (!erro.empty()) FalhaPG(erro);
    return total;
  }

  bool Busca(std::vector<TOrvValor>& linha) override {
    if (!res_ || linha_ >= PQntuples(res_)) return false;
    int n = PQnfields(res_);
    linha.resize(n);
    for (int c = 0; c < n; ++c) linha[c] = Valor(linha_, c);
    ++linha_;
    return true;
  }

 private:
  void Limpa() {
    if (res_) PQclear(res_);
    res_ = nullptr;
  }

  // A COPY leaves the connection in copy mode, where it would wait for data forever: the
  // copy is ended (refused, on the way in) and its results read.
  void EncerraCopia(ExecStatusType st) {
    if (st == PGRES_COPY_OUT) {
      char* buf = nullptr;
      while (PQgetCopyData(con_, &buf, 0) > 0) PQfreemem(buf);
    } else if (st == PGRES_COPY_IN) {
      PQputCopyEnd(con_, "COPY não suportado");
    } else if (st != PGRES_COPY_BOTH) {
      return;
    }
    while (PGresult* r = PQgetResult(con_)) PQclear(r);
  }

  // BEGIN and the statement in one pipeline: one round trip instead of two. Returns the
  // statement's result; a failed BEGIN is returned in its place (the statement was then
  // skipped by the server).
  PGresult* ExecutaComBegin(int n, const Oid* tipos, const char* const* valores,
                            const int* tamanhos, const int* formatos) {
    *beginPendente_ = false;
    if (PQenterPipelineMode(con_) != 1) {
      PGresult* b = PQexec(con_, "BEGIN");
      if (PQresultStatus(b) != PGRES_COMMAND_OK) return b;
      PQclear(b);
      return PQexecParams(con_, sql_.c_str(), n, tipos, valores, tamanhos, formatos, 0);
    }
    PGresult* begin = nullptr;
    PGresult* resultado = nullptr;
    if (PQsendQueryParams(con_, "BEGIN", 0, nullptr, nullptr, nullptr, nullptr, 0) &&
        PQsendQueryParams(con_, sql_.c_str(), n, tipos, valores, tamanhos, formatos, 0) &&
        PQpipelineSync(con_)) {
      int comando = 0;  // 0: BEGIN's results, 1: the statement's
      for (;;) {
        PGresult* r = PQgetResult(con_);
        if (!r) {  // end of one statement's results
          if (PQstatus(con_) == CONNECTION_BAD) break;
          ++comando;
          continue;
        }
        if (PQresultStatus(r) == PGRES_PIPELINE_SYNC) {
          PQclear(r);
          break;
        }
        PGresult*& destino = comando == 0 ? begin : resultado;
        if (destino) PQclear(destino);
        destino = r;
      }
    }
    PQexitPipelineMode(con_);
    if (begin && PQresultStatus(begin) != PGRES_COMMAND_OK) {
      if (resultado) PQclear(resultado);
      return begin;
    }
    if (begin) PQclear(begin);
    return resultado;  // null when the connection failed: the caller reports its message
  }

  struct Campos {
    explicit Campos(int n) : textos(n), valores(n, nullptr), tamanhos(n, 0), formatos(n, 0) {}
    std::vector<std::string> textos;
    std::vector<const char*> valores;
    std::vector<int> tamanhos, formatos;
  };

  static void Converte(const Parametro& p, Oid& tipo, std::string& txt, const char*& valor,
                       int& tam, int& formato) {
    const TOrvValor& v = *p.valor;
    if (EhNulo(v)) return;
    char b[64];
    if (auto* x = std::get_if<bool>(&v)) {
      tipo = kBool;
      txt = *x ? "true" : "false";
    } else if (auto* i = std::get_if<int64_t>(&v)) {
      tipo = kInt8;
      txt = std::to_string(*i);
    } else if (auto* d = std::get_if<double>(&v)) {
      tipo = kFloat8;
      std::snprintf(b, sizeof b, "%.17g", *d);
      txt = b;
    } else if (auto* dec = std::get_if<TDecimal>(&v)) {
      tipo = kNumeric;
      txt = dec->texto;
    } else if (auto* dh = std::get_if<TDataHora>(&v)) {
      if (p.tipo == TFieldType::dtDate) {
        tipo = kDate;
        std::snprintf(b, sizeof b, "%04d-%02d-%02d", dh->ano, dh->mes, dh->dia);
      } else if (p.tipo == TFieldType::dtTime) {
        tipo = kTime;
        std::snprintf(b, sizeof b, "%02d:%02d:%02d.%03d", dh->hora, dh->minuto, dh->segundo, dh->milissegundo);
      } else {
        tipo = kTimestamp;
        std::snprintf(b, sizeof b, "%04d-%02d-%02d %02d:%02d:%02d.%03d", dh->ano, dh->mes, dh->dia,
                      dh->hora, dh->minuto, dh->segundo, dh->milissegundo);
      }
      txt = b;
    } else if (auto* s = std::get_if<std::string>(&v)) {
      if (p.tipo == TFieldType::dtBlob) {
        tipo = kBytea;
        formato = 1;
        valor = s->data();
        tam = static_cast<int>(s->size());
        return;
      }
      txt = *s;
    }
    valor = txt.c_str();
    tam = static_cast<int>(txt.size());
  }

  void Descreve() {
    int n = PQnfields(res_);
    colunas_.resize(n);
    oids_.resize(n);
    for (int i = 0; i < n; ++i) {
      Coluna& c = colunas_[i];
      c = Coluna{};
      c.nome = PQfname(res_, i);
      Oid t = PQftype(res_, i);
      int mod = PQfmod(res_, i);
      oids_[i] = t;
      switch (t) {
        case kBool: c.tipo = TFieldType::dtBoolean; break;
        case kInt2: c.tipo = TFieldType::dtInt16; break;
        case kInt4: c.tipo = TFieldType::dtInt32; break;
        case kInt8: c.tipo = TFieldType::dtInt64; break;
        case kOid: c.tipo = TFieldType::dtUInt32; break;
        case kFloat4: c.tipo = TFieldType::dtSingle; break;
        case kFloat8: c.tipo = TFieldType::dtDouble; break;
        case kMoney: c.tipo = TFieldType::dtCurrency; break;
        case kNumeric:
          if (mod >= 4) {
            c.precisao = ((mod - 4) >> 16) & 0xFFFF;
            c.escala = (mod - 4) & 0xFFFF;
            c.tipo = c.precisao <= 18 && c.escala <= 4 ? TFieldType::dtBCD : TFieldType::dtFmtBCD;
          } else {
            c.tipo = TFieldType::dtFmtBCD;
          }
          break;
        case kDate: c.tipo = TFieldType::dtDate; break;
        case kTime:
        case kTimeTz: c.tipo = TFieldType::dtTime; break;
        case kTimestamp:
        case kTimestampTz: c.tipo = TFieldType::dtDateTimeStamp; break;
        case kBpchar:
        case kVarchar:
          if (mod >= 4) {
            c.tipo = TFieldType::dtWideString;
            c.tamanho = mod - 4;
          } else {
            c.tipo = TFieldType::dtWideMemo;
          }
          break;
        case kName: c.tipo = TFieldType::dtWideString; c.tamanho = 63; break;
        case kChar1: c.tipo = TFieldType::dtWideString; c.tamanho = 1; break;
        case kBytea: c.tipo = TFieldType::dtBlob; break;
        default: c.tipo = TFieldType::dtWideMemo; break;
      }
    }
  }

  TOrvValor Valor(int l, int c) const {
    if (PQgetisnull(res_, l, c)) return std::monostate{};
    const char* s = PQgetvalue(res_, l, c);
    int len = PQgetlength(res_, l, c);
    switch (oids_[c]) {
      case kBool: return s[0] == 't';
      case kInt2:
      case kInt4:
      case kInt8:
      case kOid: return static_cast<int64_t>(std::strtoll(s, nullptr, 10));
      case kFloat4:
      case kFloat8: return std::strtod(s, nullptr);
      case kMoney: {
        std::string limpo;
        for (const char* p = s; *p; ++p)
          if ((*p >= '0' && *p <= '9') || *p == '.' || *p == '-') limpo += *p;
        return std::strtod(limpo.c_str(), nullptr);
      }
      case kNumeric: return TDecimal{std::string(s, len)};
      case kDate: {
        TDataHora d;
        LeData(s, d);
        return d;
      }
      case kTime:
      case kTimeTz: {
        TDataHora d;
        LeHora(s, d);
        return d;
      }
      case kTimestamp:
      case kTimestampTz: {
        TDataHora d;
        const char* p = LeData(s, d);
        if (*p == ' ' || *p == 'T') LeHora(p + 1, d);
        return d;
      }
      case kBpchar: {
        std::string r(s, len);
        auto fim = r.find_last_not_of(' ');
        r.erase(fim == std::string::npos ? 0 : fim + 1);
        return r;
      }
      case kBytea: return DecodificaBytea(s, len);
      default: return std::string(s, len);
    }
  }

  PGconn* con_;
  std::string sql_;
  PGresult* res_ = nullptr;
  int linha_ = 0;
  int execucoes_ = 0;
  bool preparado_ = false;
  bool* beginPendente_;
  int64_t afetadas_ = 0;
  std::vector<Coluna> colunas_;
  std::vector<Oid> oids_;
};

void IgnoraAviso(void*, const char*) {}

constexpr std::chrono::milliseconds kLimiteCancelamento{3000};

// Waits until the socket is ready for `evento` or the deadline passes.
bool Espera(int sock, short evento, std::chrono::steady_clock::time_point prazo) {
  for (;;) {
    auto resta = std::chrono::duration_cast<std::chrono::milliseconds>(
        prazo - std::chrono::steady_clock::now());
    if (resta.count() <= 0 || sock < 0) return false;
    pollfd p{sock, evento, 0};
    int r = ::poll(&p, 1, static_cast<int>(resta.count()));
    if (r > 0) return true;
    if (r < 0 && errno != EINTR) return false;
  }
}

// pg_cancel_backend(pid) from a new session, giving up (silently) at the deadline.
void CancelaPorOutraSessao(const std::vector<std::string>& chaves,
                           const std::vector<std::string>& valores, int pid,
                           std::chrono::milliseconds limite) {
  auto prazo = std::chrono::steady_clock::now() + limite;
  std::vector<const char*> k, v;
  for (size_t i = 0; i < chaves.size(); ++i) {
    k.push_back(chaves[i].c_str());
    v.push_back(valores[i].c_str());
  }
  k.push_back(nullptr);
  v.push_back(nullptr);
  PGconn* c = PQconnectStartParams(k.data(), v.data(), 0);
  if (!c) return;
  struct Fim {
    PGconn* c;
    ~Fim() { PQfinish(c); }
  } fim{c};
  if (PQstatus(c) == CONNECTION_BAD) return;
  for (PostgresPollingStatusType e = PGRES_POLLING_WRITING;;) {
    if (e == PGRES_POLLING_OK) break;
    if (e == PGRES_POLLING_FAILED) return;
    if (!Espera(PQsocket(c), e == PGRES_POLLING_READING ? POLLIN : POLLOUT, prazo)) return;
    e = PQconnectPoll(c);
  }
  if (PQsetnonblocking(c, 1) != 0) return;
  std::string sql = "SELECT pg_cancel_backend(" + std::to_string(pid) + ")";
  if (!PQsendQuery(c, sql.c_str())) return;
  for (;;) {
    int f = PQflush(c);
    if (f == 0) break;
    if (f < 0 || !Espera(PQsocket(c), POLLOUT, prazo)) return;
  }
  for (;;) {
    while (!PQisBusy(c)) {
      PGresult* r = PQgetResult(c);
      if (!r) return;
      PQclear(r);
    }
    if (!Espera(PQsocket(c), POLLIN, prazo) || !PQconsumeInput(c)) return;
  }
}

class ConexaoPostgres : public Conexao {
 public:
  ~ConexaoPostgres() override { Desconecta(); }

  void Conecta(const std::vector<std::string>& params) override {
    Desconecta();
    Abre(params, ValorParametro(params, "Database"));
  }

  void CriaBase(const std::vector<std::string>& params) override {
    Desconecta();
    std::string nome = ValorParametro(params, "Database");
    Abre(params, "postgres");
    std::string sql = "CREATE DATABASE \"" + nome + "\" ENCODING 'UTF8' TEMPLATE template0";
    PGresult* r = PQexec(con_, sql.c_str());
    bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    std::string msg = ok ? "" : MensagemResultado(r, con_);
    PQclear(r);
    Desconecta();
    if (!ok) FalhaPG(msg);
    Conecta(params);
  }

  void Desconecta() override {
    std::lock_guard lock(mutexCancela_);
    if (con_) PQfinish(con_);  // the server rolls back an open transaction
    con_ = nullptr;
    pid_ = 0;
    beginPendente_ = false;
    reinicioPendente_ = 0;
    erroReinicio_.clear();
  }

  bool Conectada() const override { return con_ != nullptr; }
  bool Saudavel() const override { return con_ && PQstatus(con_) == CONNECTION_OK; }
  // A server that ends a session (restart, pg_terminate_backend) says so and closes the
  // socket, and an idle session is sent little else: anything waiting to be read is reason
  // enough for a real check.
  bool SessaoViva() override {
    if (!Saudavel()) return false;
    pollfd p{PQsocket(con_), POLLIN, 0};
    return ::poll(&p, 1, 0) == 0;
  }

  // ROLLBACK (when a transaction is open) and DISCARD ALL go out together, each closed by
  // its own sync point (DISCARD ALL refuses to run inside a transaction block): one round
  // trip, which a deferred reset takes off the request's path. The session's settings return to those of the connect, including the ones sent
  // with it (DateStyle, client_encoding).
  bool ReiniciaSessao() override {
    if (!IniciaReinicio()) return false;
    ConcluiReinicio();
    return true;
  }

  bool IniciaReinicio() override {
    if (!con_) return false;
    ConcluiReinicio();
    const bool pendente = beginPendente_;
    beginPendente_ = false;
    auto s = PQtransactionStatus(con_);
    if (s == PQTRANS_ACTIVE || s == PQTRANS_UNKNOWN) {
      beginPendente_ = pendente;
      throw EDatabaseError("Sessão PostgreSQL ocupada ou perdida");
    }
    const bool aberta = s == PQTRANS_INTRANS || s == PQTRANS_INERROR;
    if (PQenterPipelineMode(con_) != 1) {
      if (aberta) Simples("ROLLBACK");
      Simples("DISCARD ALL");
      return true;
    }
    bool ok = true;
    if (aberta) {
      ok = PQsendQueryParams(con_, "ROLLBACK", 0, nullptr, nullptr, nullptr, nullptr, 0) &&
           PQpipelineSync(con_);
      reinicioPendente_ += ok;
    }
    if (ok) {
      ok = PQsendQueryParams(con_, "DISCARD ALL", 0, nullptr, nullptr, nullptr, nullptr, 0) &&
           PQpipelineSync(con_);
      reinicioPendente_ += ok;
    }
    if (!ok) {
      erroReinicio_ = Apara(PQerrorMessage(con_));
      ConcluiReinicio();
    }
    return true;
  }

  void ConcluiReinicio() override {
    if (!con_ || (reinicioPendente_ == 0 && erroReinicio_.empty())) return;
    std::string erro = std::move(erroReinicio_);
    erroReinicio_.clear();
    while (reinicioPendente_ > 0) {
      PGresult* r = PQgetResult(con_);
      if (!r) {
        if (PQstatus(con_) == CONNECTION_BAD) {
          if (erro.empty()) erro = Apara(PQerrorMessage(con_));
          break;
        }
        continue;
      }
      auto st = PQresultStatus(r);
      if (st == PGRES_PIPELINE_SYNC) --reinicioPendente_;
      else if (st != PGRES_COMMAND_OK && erro.empty()) erro = MensagemResultado(r, con_);
      PQclear(r);
    }
    reinicioPendente_ = 0;
    PQexitPipelineMode(con_);
    if (!erro.empty()) FalhaPG(erro);
  }

  // BEGIN waits for the first statement (see ComandoPostgres), so a transaction that runs
  // nothing costs no round trip at all, and one that does saves one.
  void IniciaTransacao() override {
    if (EmTransacao()) return;
    beginPendente_ = true;
  }
  void Commit(bool retendo) override {
    if (!EmTransacao()) return;
    if (!beginPendente_) Simples("COMMIT");
    beginPendente_ = retendo;
  }
  void Rollback(bool retendo) override {
    if (!EmTransacao()) return;
    if (!beginPendente_) Simples("ROLLBACK");
    beginPendente_ = retendo;
  }
  bool EmTransacao() const override {
    if (!con_) return false;
    if (beginPendente_) return true;
    if (reinicioPendente_ > 0) return false;  // the rollback is on its way
    auto s = PQtransactionStatus(con_);
    return s == PQTRANS_INTRANS || s == PQTRANS_INERROR || s == PQTRANS_ACTIVE;
  }

  bool MarcadoresNumerados() const override { return true; }

  std::unique_ptr<Comando> Prepara(const std::string& sql) override {
    if (!con_) throw EDatabaseError("Conexão PostgreSQL fechada");
    return std::make_unique<ComandoPostgres>(con_, sql, &beginPendente_);
  }

  // PQcancel waits on its socket without any limit: a server or network that takes the
  // request and never answers would hold the caller forever. The cancel goes instead
  // through a short session of its own, every step of which has a deadline.
  void Cancela() override {
    std::vector<std::string> chaves, valores;
    int pid;
    {
      std::lock_guard lock(mutexCancela_);
      if (!con_ || pid_ == 0) return;
      chaves = chavesCancela_;
      valores = valoresCancela_;
      pid = pid_;
    }
    CancelaPorOutraSessao(chaves, valores, pid, kLimiteCancelamento);
  }

 private:
  void Abre(const std::vector<std::string>& params, const std::string& base) {
    std::string host = ValorParametro(params, "Server");
    std::string porta = ValorParametro(params, "Port");
    std::string user = ValorParametro(params, "User_name");
    std::string senha = ValorParametro(params, "Password");
    std::vector<const char*> k, v;
    auto add = [&](const char* chave, const std::string& valor) {
      if (valor.empty()) return;
      k.push_back(chave);
      v.push_back(valor.c_str());
    };
    add("host", host);
    add("port", porta);
    add("dbname", base);
    add("user", user);
    add("password", senha);
    static const std::string enc = "UTF8", app = "OrvServicoApl", tempo = "15",
                             opcoes = "-c DateStyle=ISO,YMD -c IntervalStyle=postgres";
    add("client_encoding", enc);
    add("application_name", app);
    add("connect_timeout", tempo);
    add("options", opcoes);
    k.push_back(nullptr);
    v.push_back(nullptr);
    PGconn* c = PQconnectdbParams(k.data(), v.data(), 0);
    if (PQstatus(c) != CONNECTION_OK) {
      std::string msg = Apara(PQerrorMessage(c));
      PQfinish(c);
      FalhaPG(msg);
    }
    PQsetNoticeProcessor(c, IgnoraAviso, nullptr);
    std::lock_guard lock(mutexCancela_);
    con_ = c;
    pid_ = PQbackendPID(c);
    chavesCancela_.clear();
    valoresCancela_.clear();
    for (size_t i = 0; i + 1 < k.size(); ++i) {
      std::string chave = k[i];
      if (chave == "options" || chave == "application_name") continue;
      chavesCancela_.push_back(chave);
      valoresCancela_.push_back(v[i]);
    }
    chavesCancela_.push_back("application_name");
    valoresCancela_.push_back("OrvServicoApl cancelamento");
  }

  void Simples(const char* sql) {
    PGresult* r = PQexec(con_, sql);
    bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    std::string msg = ok ? "" : MensagemResultado(r, con_);
    PQclear(r);
    if (!ok) FalhaPG(msg);
  }

  PGconn* con_ = nullptr;
  bool beginPendente_ = false;
  int reinicioPendente_ = 0;   // sync points of a reset sent and not yet read
  std::string erroReinicio_;   // a reset that could not even be sent
  std::mutex mutexCancela_;
  int pid_ = 0;
  std::vector<std::string> chavesCancela_, valoresCancela_;  // connect settings for Cancela
};

}  // namespace

std::unique_ptr<Conexao> CriaConexaoPostgres() { return std::make_unique<ConexaoPostgres>(); }

}  // namespace orv::driver
