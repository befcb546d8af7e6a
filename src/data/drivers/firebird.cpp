// Firebird driver over the client library's ISC API. Without a host the database file is
// opened in process by the embedded engine; with one, over TCP. The connection character
// set is UTF8.
//
// Native -> platform column types (the engine's mapping rules are applied afterwards):
//
//   native (XSQLVAR)                         platform          precision / scale / size
//   BOOLEAN                                  dtBoolean
//   SMALLINT / INTEGER / BIGINT, scale 0     dtInt16/32/64
//   SMALLINT / INTEGER / BIGINT, scale < 0   dtBCD             precision of the storage:
//     (NUMERIC, DECIMAL)                     or dtFmtBCD        4 / 9 / 18; scale = -sqlscale;
//                                                              dtBCD when precision <= 18
//                                                              and scale <= 4
//   FLOAT                                    dtSingle
//   DOUBLE PRECISION                         dtDouble
//   DATE                                     dtDate
//   TIME                                     dtTime
//   TIMESTAMP                                dtDateTimeStamp
//   CHAR / VARCHAR, charset OCTETS           dtBlob            size in bytes
//   CHAR / VARCHAR, charset NONE or ASCII    dtAnsiString      size in bytes
//   CHAR / VARCHAR, other charsets (UTF8)    dtWideString      size in characters
//   BLOB SUB_TYPE TEXT                       dtWideMemo (dtMemo for charset NONE)
//   BLOB other sub-types                     dtBlob
//
// So a NUMERIC(15,2) (stored as BIGINT) is dtBCD(18,2), which the Firebird rules turn into
// dtDouble; a TIMESTAMP becomes dtTime. CHAR values lose their trailing blanks.
#include <ibase.h>
#include <iconv.h>

#include <cctype>
#include <cerrno>
#include <iterator>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "common/metricas.h"
#include "data/drivers/driver.h"

namespace orv::driver {
namespace {

constexpr int kDialeto = 3;
// ISC_DATE counts days from 17/11/1858; the platform's serial counts from 30/12/1899.
constexpr int64_t kDiasMjdPara1899 = 15018;

// Called only to raise the engine's error: each call is one error for the metrics.
std::string MensagemStatus(const ISC_STATUS* status) {
  metricas::ContaErroBase(metricas::Motor::FB);
  std::string msg;
  const ISC_STATUS* p = status;
  char buf[1024];
  while (fb_interpret(buf, sizeof buf, &p) > 0) {
    if (!msg.empty()) msg += "\r\n";
    msg += buf;
  }
  return msg.empty() ? "Erro desconhecido do Firebird" : msg;
}

bool Falhou(const ISC_STATUS* s) { return s[0] == 1 && s[1] != 0; }

// Codes after which the attachment is gone (ended from outside, server shut down, network
// broken): nothing more can run on it.
bool Fatal(const ISC_STATUS* s) {
  static const ISC_STATUS kFatais[] = {
      isc_att_shutdown, isc_network_error,   isc_shutdown,     isc_shutinprog,
      isc_net_read_err, isc_net_write_err,   isc_lost_db_connection, isc_conn_lost,
      isc_bad_db_handle, isc_net_connect_err, isc_connect_reject};
  for (const ISC_STATUS* p = s; *p != isc_arg_end;) {
    ISC_STATUS tipo = *p++;
    if (tipo == isc_arg_cstring) {
      p += 2;
      continue;
    }
    ISC_STATUS v = *p++;
    if (tipo == isc_arg_gds &&
        std::find(std::begin(kFatais), std::end(kFatais), v) != std::end(kFatais))
      return true;
  }
  return false;
}

// Text conversion between UTF-8 and the code page of CHARSET NONE columns.
class Conversor {
 public:
  Conversor() = default;
  Conversor(const Conversor&) = delete;
  Conversor& operator=(const Conversor&) = delete;
  ~Conversor() { Fecha(); }

  // Firebird's names (WIN1252, ISO8859_1) or iconv's own.
  void Define(const std::string& codigo) {
    Fecha();
    if (codigo.empty()) return;
    std::string nome = codigo;
    for (auto& c : nome) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (nome.rfind("WIN", 0) == 0 && nome.size() > 3 && std::isdigit(static_cast<unsigned char>(nome[3])))
      nome = "CP" + nome.substr(3);
    else if (nome.rfind("ISO8859_", 0) == 0)
      nome = "ISO-8859-" + nome.substr(8);
    deUtf8_ = iconv_open(nome.c_str(), "UTF-8");
    paraUtf8_ = iconv_open("UTF-8", nome.c_str());
    if (deUtf8_ == kInvalido || paraUtf8_ == kInvalido) {
      Fecha();
      throw EDatabaseError("Codificação desconhecida em CodificacaoNone: " + codigo);
    }
  }
  bool Ativo() const { return paraUtf8_ != kInvalido; }
  // Bytes the code page lacks (or UTF-8 that is not) become "?".
  std::string ParaUtf8(const std::string& s) { return Converte(paraUtf8_, s, false); }
  std::string DeUtf8(const std::string& s) { return Converte(deUtf8_, s, true); }

 private:
  static inline const iconv_t kInvalido = reinterpret_cast<iconv_t>(-1);
  void Fecha() {
    if (deUtf8_ != kInvalido) iconv_close(deUtf8_);
    if (paraUtf8_ != kInvalido) iconv_close(paraUtf8_);
    deUtf8_ = paraUtf8_ = kInvalido;
  }
  static std::string Converte(iconv_t cd, const std::string& s, bool deUtf8) {
    if (cd == kInvalido) return s;
    if (std::all_of(s.begin(), s.end(), [](char c) { return (c & 0x80) == 0; })) return s;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    std::string r(s.size() * 4 + 8, '\0');
    char* in = const_cast<char*>(s.data());
    size_t restam = s.size();
    char* out = r.data();
    size_t livre = r.size();
    while (restam > 0) {
      if (iconv(cd, &in, &restam, &out, &livre) != static_cast<size_t>(-1)) break;
      if (errno != EILSEQ && errno != EINVAL) break;
      *out++ = '?';
      --livre;
      ++in;
      --restam;
      while (deUtf8 && restam > 0 && (static_cast<unsigned char>(*in) & 0xC0) == 0x80) {
        ++in;
        --restam;
      }
    }
    r.resize(r.size() - livre);
    return r;
  }
  iconv_t deUtf8_ = kInvalido, paraUtf8_ = kInvalido;
};

void Verifica(const ISC_STATUS* s) {
  if (Falhou(s)) throw EDatabaseError(MensagemStatus(s));
}

TDataHora DeIscDate(ISC_DATE d) { return DataDeDias1899(static_cast<int64_t>(d) - kDiasMjdPara1899); }

ISC_DATE ParaIscDate(const TDataHora& d) {
  return static_cast<ISC_DATE>(DiasDesde1899(d.ano, d.mes, d.dia) + kDiasMjdPara1899);
}

TDataHora DeIscTime(ISC_TIME t, TDataHora base = {}) {
  unsigned s = t / ISC_TIME_SECONDS_PRECISION;
  base.hora = s / 3600;
  base.minuto = (s / 60) % 60;
  base.segundo = s % 60;
  base.milissegundo = (t % ISC_TIME_SECONDS_PRECISION) / 10;
  return base;
}

ISC_TIME ParaIscTime(const TDataHora& d) {
  return static_cast<ISC_TIME>(((d.hora * 3600 + d.minuto * 60 + d.segundo) * 1000 + d.milissegundo) * 10);
}

std::string EscalaTexto(int64_t v, int escala) {  // unscaled integer -> decimal text
  bool neg = v < 0;
  uint64_t u = neg ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  std::string dig = std::to_string(u);
  if (escala > 0) {
    if (static_cast<int>(dig.size()) <= escala) dig.insert(0, escala - dig.size() + 1, '0');
    dig.insert(dig.size() - escala, ".");
  }
  return neg ? "-" + dig : dig;
}

// Decimal text -> unscaled integer at `escala` places; false when it does not fit.
bool TextoParaEscalado(const std::string& t, int escala, int64_t& out) {
  std::string s = t;
  bool neg = !s.empty() && s[0] == '-';
  if (neg) s.erase(0, 1);
  auto p = s.find('.');
  std::string inteira = p == std::string::npos ? s : s.substr(0, p);
  std::string frac = p == std::string::npos ? "" : s.substr(p + 1);
  if (static_cast<int>(frac.size()) > escala) return false;
  frac.append(escala - frac.size(), '0');
  std::string dig = inteira + frac;
  while (dig.size() > 1 && dig[0] == '0') dig.erase(0, 1);
  if (dig.empty() || dig.size() > 18) return false;
  out = std::stoll(dig) * (neg ? -1 : 1);
  return true;
}

class ConexaoFirebird;

class ComandoFirebird : public Comando {
 public:
  ComandoFirebird(ConexaoFirebird& con, const std::string& sql);
  ~ComandoFirebird() override;
  void Executa(const std::vector<Parametro>& params) override;
  const std::vector<Coluna>& Colunas() const override { return colunas_; }
  bool Busca(std::vector<TOrvValor>& linha) override;
  int64_t LinhasAfetadas() const override { return afetadas_; }

 private:
  void Prepara(const std::string& sql);
  void Descreve();
  void LigaParametros(const std::vector<Parametro>& params);
  TOrvValor LeValor(const XSQLVAR& v, size_t i);
  std::string LeBlob(ISC_QUAD id);
  ISC_QUAD GravaBlob(const std::string& dados);
  void ContaAfetadas();

  ConexaoFirebird& con_;
  isc_stmt_handle stmt_ = 0;
  int tipoComando_ = 0;
  std::vector<char> memIn_, memOut_;
  XSQLDA* in_ = nullptr;
  XSQLDA* out_ = nullptr;
  std::vector<std::vector<char>> bufIn_, bufOut_;
  std::vector<short> indIn_, indOut_;
  std::vector<Coluna> colunas_;
  std::vector<bool> fixo_;  // CHAR columns: trailing blanks go
  std::vector<bool> none_, noneIn_;  // text in CHARSET NONE (columns, parameters)
  bool cursorAberto_ = false;
  bool linhaProcedure_ = false;  // EXECUTE PROCEDURE returned its one row
  int64_t afetadas_ = 0;
};

class ConexaoFirebird : public Conexao {
 public:
  ~ConexaoFirebird() override {
    try {
      Desconecta();
    } catch (...) {
    }
  }

  void Conecta(const std::vector<std::string>& params) override {
    Desconecta();
    std::string caminho = Caminho(params);
    std::vector<char> dpb = Dpb(params);
    none_.Define(ValorParametro(params, "CodificacaoNone"));
    ISC_STATUS_ARRAY st;
    isc_db_handle db = 0;
    isc_attach_database(st, 0, caminho.c_str(), &db, static_cast<short>(dpb.size()), dpb.data());
    Verifica(st);
    db_ = db;
    perdida_ = false;
  }

  void CriaBase(const std::vector<std::string>& params) override {
    Desconecta();
    std::string caminho = Caminho(params);
    std::string pagina = ValorParametro(params, "PageSize");
    std::string sql = "CREATE DATABASE '" + Aspas(caminho) + "'";
    std::string user = ValorParametro(params, "User_name");
    std::string senha = ValorParametro(params, "Password");
    if (!user.empty()) sql += " USER '" + Aspas(user) + "'";
    if (!senha.empty()) sql += " PASSWORD '" + Aspas(senha) + "'";
    if (!pagina.empty()) sql += " PAGE_SIZE " + std::to_string(std::stoi(pagina));
    sql += " DEFAULT CHARACTER SET UTF8";
    ISC_STATUS_ARRAY st;
    isc_db_handle db = 0;
    isc_tr_handle tr = 0;
    isc_dsql_execute_immediate(st, &db, &tr, 0, sql.c_str(), kDialeto, nullptr);
    Verifica(st);
    isc_detach_database(st, &db);
    // Databases made here are test templates and demos: without a flush on every commit
    // loading a schema takes a second instead of half a minute.
    std::vector<char> dpb = Dpb(params);
    dpb.insert(dpb.end(), {static_cast<char>(isc_dpb_force_write), 1, 0});
    db = 0;
    isc_attach_database(st, 0, caminho.c_str(), &db, static_cast<short>(dpb.size()), dpb.data());
    Verifica(st);
    isc_detach_database(st, &db);
    Conecta(params);
  }

  void Desconecta() override {
    if (!db_) return;
    ISC_STATUS_ARRAY st;
    if (tr_) {  // whatever is still open goes away with the connection
      isc_rollback_transaction(st, &tr_);
      tr_ = 0;
    }
    isc_detach_database(st, &db_);
    db_ = 0;
    perdida_ = false;
  }

  bool Conectada() const override { return db_ != 0; }
  bool Saudavel() const override { return db_ != 0 && !perdida_; }
  // The client library hides its socket, so there is no look without asking: a short info
  // request (no work on the server; in process with the embedded engine) finds an attachment
  // ended from outside before a request gets it.
  bool SessaoViva() override {
    if (!Saudavel()) return false;
    static const char pedido[] = {isc_info_attachment_id, isc_info_end};
    char resp[32];
    ISC_STATUS_ARRAY st;
    isc_database_info(st, &db_, sizeof pedido, pedido, sizeof resp, resp);
    if (Falhou(st) && Fatal(st)) perdida_ = true;
    return !Falhou(st);
  }

  // Verifica, noting a status that means the attachment is gone.
  void Confere(const ISC_STATUS* st) {
    if (!Falhou(st)) return;
    if (Fatal(st)) perdida_ = true;
    throw EDatabaseError(MensagemStatus(st));
  }

  void IniciaTransacao() override {
    if (tr_) return;
    // read committed, record versions, waiting on locks: the platform's default
    static const char tpb[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed,
                               isc_tpb_rec_version, isc_tpb_wait};
    ISC_STATUS_ARRAY st;
    isc_start_transaction(st, &tr_, 1, &db_, static_cast<unsigned short>(sizeof tpb), tpb);
    Confere(st);
  }

  void Commit(bool retendo) override {
    if (!tr_) return;
    ISC_STATUS_ARRAY st;
    if (retendo) isc_commit_retaining(st, &tr_);
    else isc_commit_transaction(st, &tr_);
    Falha(st);
  }

  void Rollback(bool retendo) override {
    if (!tr_) return;
    ISC_STATUS_ARRAY st;
    if (retendo) isc_rollback_retaining(st, &tr_);
    else isc_rollback_transaction(st, &tr_);
    Falha(st);
  }

  bool EmTransacao() const override { return tr_ != 0; }
  bool MarcadoresNumerados() const override { return false; }

  std::unique_ptr<Comando> Prepara(const std::string& sql) override {
    if (!db_) throw EDatabaseError("Conexão Firebird fechada");
    IniciaTransacao();
    return std::make_unique<ComandoFirebird>(*this, sql);
  }

  void Cancela() override {
    if (!db_) return;
    ISC_STATUS_ARRAY st;
    isc_db_handle db = db_;
    cancelou_ = true;
    fb_cancel_operation(st, &db, fb_cancel_raise);
  }

  void DescartaCancelamento() override { LimpaCancelamento(); }

  // A cancel that reached the attachment after its operation ended would hit the next one;
  // disabling and re-enabling cancellation drops it.
  void LimpaCancelamento() {
    if (!cancelou_ || !db_) return;
    cancelou_ = false;
    ISC_STATUS_ARRAY st;
    fb_cancel_operation(st, &db_, fb_cancel_disable);
    fb_cancel_operation(st, &db_, fb_cancel_enable);
  }

  isc_db_handle db_ = 0;
  isc_tr_handle tr_ = 0;
  Conversor none_;

 private:
  static std::string Aspas(const std::string& s) {
    std::string r;
    for (char c : s) {
      r += c;
      if (c == '\'') r += '\'';
    }
    return r;
  }

  static std::string Caminho(const std::vector<std::string>& params) {
    std::string server = ValorParametro(params, "Server");
    std::string base = ValorParametro(params, "Database");
    if (server.empty()) return base;
    std::string porta = ValorParametro(params, "Port");
    return server + (porta.empty() ? "" : "/" + porta) + ":" + base;
  }

  static std::vector<char> Dpb(const std::vector<std::string>& params) {
    std::vector<char> d{isc_dpb_version1};
    auto add = [&](char tag, const std::string& v) {
      if (v.empty()) return;
      d.push_back(tag);
      d.push_back(static_cast<char>(v.size() > 255 ? 255 : v.size()));
      d.insert(d.end(), v.begin(), v.begin() + (v.size() > 255 ? 255 : v.size()));
    };
    add(isc_dpb_user_name, ValorParametro(params, "User_name"));
    add(isc_dpb_password, ValorParametro(params, "Password"));
    add(isc_dpb_lc_ctype, "UTF8");
    return d;
  }

  // A transaction the server already dropped with the attachment leaves its handle set;
  // forgetting it lets the connection be closed (and never kept).
  void Falha(const ISC_STATUS* st) {
    if (Falhou(st) && Fatal(st)) tr_ = 0;
    Confere(st);
  }

  std::atomic<bool> cancelou_{false};
  bool perdida_ = false;
};

// Text (CHAR, VARCHAR, BLOB SUB_TYPE TEXT) in character set NONE; a blob's character set is
// in its scale.
bool SemCodificacao(const XSQLVAR& v) {
  int tipo = v.sqltype & ~1;
  if (tipo == SQL_TEXT || tipo == SQL_VARYING) return (v.sqlsubtype & 0xFF) == 0;
  return tipo == SQL_BLOB && v.sqlsubtype == 1 && (v.sqlscale & 0xFF) == 0;
}

XSQLDA* NovoSqlda(std::vector<char>& mem, int n) {
  mem.assign(XSQLDA_LENGTH(n < 1 ? 1 : n), 0);
  auto* da = reinterpret_cast<XSQLDA*>(mem.data());
  da->version = SQLDA_VERSION1;
  da->sqln = static_cast<short>(n < 1 ? 1 : n);
  return da;
}

ComandoFirebird::ComandoFirebird(ConexaoFirebird& con, const std::string& sql) : con_(con) {
  ISC_STATUS_ARRAY st;
  isc_dsql_allocate_statement(st, &con_.db_, &stmt_);
  con_.Confere(st);
  try {
    Prepara(sql);
  } catch (...) {
    // The destructor does not run for a constructor that throws.
    ISC_STATUS_ARRAY st2;
    isc_dsql_free_statement(st2, &stmt_, DSQL_drop);
    stmt_ = 0;
    throw;
  }
}

void ComandoFirebird::Prepara(const std::string& sql) {
  ISC_STATUS_ARRAY st;
  out_ = NovoSqlda(memOut_, 20);
  isc_dsql_prepare(st, &con_.tr_, &stmt_, 0, sql.c_str(), kDialeto, out_);
  con_.Confere(st);
  if (out_->sqld > out_->sqln) {
    out_ = NovoSqlda(memOut_, out_->sqld);
    isc_dsql_describe(st, &stmt_, kDialeto, out_);
    con_.Confere(st);
  }
  in_ = NovoSqlda(memIn_, 10);
  isc_dsql_describe_bind(st, &stmt_, kDialeto, in_);
  con_.Confere(st);
  if (in_->sqld > in_->sqln) {
    in_ = NovoSqlda(memIn_, in_->sqld);
    isc_dsql_describe_bind(st, &stmt_, kDialeto, in_);
    con_.Confere(st);
  }
  noneIn_.assign(in_->sqld, false);
  for (int i = 0; i < in_->sqld; ++i) noneIn_[i] = SemCodificacao(in_->sqlvar[i]);
  static const char pedido[] = {isc_info_sql_stmt_type};
  char resp[16] = {};
  isc_dsql_sql_info(st, &stmt_, sizeof pedido, pedido, sizeof resp, resp);
  con_.Confere(st);
  if (resp[0] == isc_info_sql_stmt_type) {
    short len = static_cast<short>(isc_vax_integer(resp + 1, 2));
    tipoComando_ = static_cast<int>(isc_vax_integer(resp + 3, len));
  }
  Descreve();
}

ComandoFirebird::~ComandoFirebird() {
  if (stmt_ && con_.db_) {
    ISC_STATUS_ARRAY st;
    isc_dsql_free_statement(st, &stmt_, DSQL_drop);
  }
}

void ComandoFirebird::Descreve() {
  int n = out_->sqld;
  bufOut_.resize(n);
  indOut_.assign(n, 0);
  colunas_.resize(n);
  fixo_.assign(n, false);
  none_.assign(n, false);
  for (int i = 0; i < n; ++i) {
    XSQLVAR& v = out_->sqlvar[i];
    none_[i] = con_.none_.Ativo() && SemCodificacao(v);
    Coluna& c = colunas_[i];
    c.nome.assign(v.aliasname, v.aliasname_length);
    int tipo = v.sqltype & ~1;
    size_t tam = v.sqllen;
    switch (tipo) {
      case SQL_BOOLEAN: c.tipo = TFieldType::dtBoolean; break;
      case SQL_SHORT:
      case SQL_LONG:
      case SQL_INT64:
        if (v.sqlscale < 0) {
          c.precisao = tipo == SQL_SHORT ? 4 : tipo == SQL_LONG ? 9 : 18;
          c.escala = -v.sqlscale;
          c.tipo = c.precisao <= 18 && c.escala <= 4 ? TFieldType::dtBCD : TFieldType::dtFmtBCD;
        } else {
          c.tipo = tipo == SQL_SHORT ? TFieldType::dtInt16
                   : tipo == SQL_LONG ? TFieldType::dtInt32 : TFieldType::dtInt64;
        }
        break;
      case SQL_FLOAT: c.tipo = TFieldType::dtSingle; break;
      case SQL_DOUBLE:
      case SQL_D_FLOAT: c.tipo = TFieldType::dtDouble; break;
      case SQL_TYPE_DATE: c.tipo = TFieldType::dtDate; break;
      case SQL_TYPE_TIME: c.tipo = TFieldType::dtTime; break;
      case SQL_TIMESTAMP: c.tipo = TFieldType::dtDateTimeStamp; break;
      case SQL_TEXT:
      case SQL_VARYING: {
        int cs = v.sqlsubtype & 0xFF;
        fixo_[i] = tipo == SQL_TEXT;
        if (cs == 1) {
          c.tipo = TFieldType::dtBlob;
          c.tamanho = v.sqllen;
          fixo_[i] = false;
        } else if (cs == 0 || cs == 2) {
          c.tipo = TFieldType::dtAnsiString;
          c.tamanho = v.sqllen;
        } else {
          int porChar = cs == 4 ? 4 : cs == 3 ? 3 : 1;
          c.tipo = TFieldType::dtWideString;
          c.tamanho = v.sqllen / porChar;
        }
        if (tipo == SQL_VARYING) tam += 2;
        break;
      }
      case SQL_BLOB:
        c.tipo = v.sqlsubtype == 1 ? (v.sqlscale == 0 ? TFieldType::dtMemo : TFieldType::dtWideMemo)
                                   : TFieldType::dtBlob;
        break;
      default: c.tipo = TFieldType::dtBlob; break;
    }
    bufOut_[i].assign(tam + 1, 0);
    v.sqldata = bufOut_[i].data();
    v.sqlind = &indOut_[i];
  }
}

void ComandoFirebird::LigaParametros(const std::vector<Parametro>& params) {
  int n = in_->sqld;
  if (static_cast<int>(params.size()) != n)
    throw EDatabaseError("Número de parâmetros incorreto: esperados " + std::to_string(n) +
                         ", recebidos " + std::to_string(params.size()));
  bufIn_.resize(n);
  indIn_.assign(n, 0);
  for (int i = 0; i < n; ++i) {
    XSQLVAR& v = in_->sqlvar[i];
    const TOrvValor& val = *params[i].valor;
    auto& buf = bufIn_[i];
    int descrito = v.sqltype & ~1;
    v.sqlind = &indIn_[i];
    if (EhNulo(val)) {
      v.sqltype = static_cast<short>(descrito | 1);
      buf.assign(v.sqllen + 2 + 8, 0);
      v.sqldata = buf.data();
      indIn_[i] = -1;
      continue;
    }
    auto poe = [&](int tipo, const void* dados, size_t len, int escala = 0, int sub = 0) {
      buf.assign(static_cast<const char*>(dados), static_cast<const char*>(dados) + len);
      if (buf.empty()) buf.push_back(0);
      v.sqltype = static_cast<short>(tipo | 1);
      v.sqllen = static_cast<short>(len);
      v.sqlscale = static_cast<short>(escala);
      v.sqlsubtype = static_cast<short>(sub);
      v.sqldata = buf.data();
    };
    const bool none = noneIn_[i] && con_.none_.Ativo();
    auto texto = [&](const std::string& utf8) {
      const std::string s = none ? con_.none_.DeUtf8(utf8) : utf8;
      if (descrito == SQL_BLOB) {
        ISC_QUAD id = GravaBlob(s);
        short sub = v.sqlsubtype;
        poe(SQL_BLOB, &id, sizeof id, 0, sub);
      } else {
        if (s.size() > 32765) throw EDatabaseError("Texto longo demais para o parâmetro " + std::to_string(i + 1));
        poe(SQL_TEXT, s.data(), s.size(), 0, none ? 0 : 4);
      }
    };
    if (auto* b = std::get_if<bool>(&val)) {
      FB_BOOLEAN x = *b ? FB_TRUE : FB_FALSE;
      poe(SQL_BOOLEAN, &x, sizeof x);
    } else if (auto* n64 = std::get_if<int64_t>(&val)) {
      ISC_INT64 x = *n64;
      poe(SQL_INT64, &x, sizeof x);
    } else if (auto* d = std::get_if<double>(&val)) {
      double x = *d;
      poe(SQL_DOUBLE, &x, sizeof x);
    } else if (auto* dec = std::get_if<TDecimal>(&val)) {
      auto p = dec->texto.find('.');
      int escala = p == std::string::npos ? 0 : static_cast<int>(dec->texto.size() - p - 1);
      int64_t x;
      if (TextoParaEscalado(dec->texto, escala, x)) poe(SQL_INT64, &x, sizeof x, -escala);
      else texto(dec->texto);
    } else if (auto* dh = std::get_if<TDataHora>(&val)) {
      if (params[i].tipo == TFieldType::dtDate) {
        ISC_DATE x = ParaIscDate(*dh);
        poe(SQL_TYPE_DATE, &x, sizeof x);
      } else if (params[i].tipo == TFieldType::dtTime) {
        ISC_TIME x = ParaIscTime(*dh);
        poe(SQL_TYPE_TIME, &x, sizeof x);
      } else {
        ISC_TIMESTAMP x{ParaIscDate(*dh), ParaIscTime(*dh)};
        poe(SQL_TIMESTAMP, &x, sizeof x);
      }
    } else if (auto* s = std::get_if<std::string>(&val)) {
      texto(*s);
    }
  }
}

ISC_QUAD ComandoFirebird::GravaBlob(const std::string& dados) {
  ISC_STATUS_ARRAY st;
  isc_blob_handle blob = 0;
  ISC_QUAD id{};
  isc_create_blob2(st, &con_.db_, &con_.tr_, &blob, &id, 0, nullptr);
  con_.Confere(st);
  size_t pos = 0;
  while (pos < dados.size()) {
    unsigned short n = static_cast<unsigned short>(std::min<size_t>(dados.size() - pos, 32768));
    isc_put_segment(st, &blob, n, dados.data() + pos);
    if (Falhou(st)) {
      std::string msg = MensagemStatus(st);
      ISC_STATUS_ARRAY st2;
      isc_cancel_blob(st2, &blob);
      throw EDatabaseError(msg);
    }
    pos += n;
  }
  isc_close_blob(st, &blob);
  con_.Confere(st);
  return id;
}

std::string ComandoFirebird::LeBlob(ISC_QUAD id) {
  ISC_STATUS_ARRAY st;
  isc_blob_handle blob = 0;
  isc_open_blob2(st, &con_.db_, &con_.tr_, &blob, &id, 0, nullptr);
  con_.Confere(st);
  std::string r;
  char buf[32768];
  for (;;) {
    unsigned short lido = 0;
    ISC_STATUS s = isc_get_segment(st, &blob, &lido, sizeof buf, buf);
    if (s != 0 && s != isc_segment) break;
    r.append(buf, lido);
  }
  bool fim = st[1] == isc_segstr_eof;
  ISC_STATUS_ARRAY st2;
  isc_close_blob(st2, &blob);
  if (!fim) con_.Confere(st);
  return r;
}

TOrvValor ComandoFirebird::LeValor(const XSQLVAR& v, size_t i) {
  if ((v.sqltype & 1) && *v.sqlind == -1) return std::monostate{};
  const char* d = v.sqldata;
  switch (v.sqltype & ~1) {
    case SQL_BOOLEAN: return *reinterpret_cast<const FB_BOOLEAN*>(d) != 0;
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64: {
      int64_t x;
      int tipo = v.sqltype & ~1;
      if (tipo == SQL_SHORT) { int16_t y; std::memcpy(&y, d, 2); x = y; }
      else if (tipo == SQL_LONG) { int32_t y; std::memcpy(&y, d, 4); x = y; }
      else std::memcpy(&x, d, 8);
      if (v.sqlscale < 0) return TDecimal{EscalaTexto(x, -v.sqlscale)};
      return x;
    }
    case SQL_FLOAT: { float f; std::memcpy(&f, d, 4); return static_cast<double>(f); }
    case SQL_DOUBLE:
    case SQL_D_FLOAT: { double f; std::memcpy(&f, d, 8); return f; }
    case SQL_TYPE_DATE: { ISC_DATE x; std::memcpy(&x, d, sizeof x); return DeIscDate(x); }
    case SQL_TYPE_TIME: { ISC_TIME x; std::memcpy(&x, d, sizeof x); return DeIscTime(x, TDataHora{}); }
    case SQL_TIMESTAMP: {
      ISC_TIMESTAMP x;
      std::memcpy(&x, d, sizeof x);
      return DeIscTime(x.timestamp_time, DeIscDate(x.timestamp_date));
    }
    case SQL_TEXT: {
      std::string s(d, v.sqllen);
      if (fixo_[i]) {
        auto fim = s.find_last_not_of(' ');
        s.erase(fim == std::string::npos ? 0 : fim + 1);
      }
      return none_[i] ? con_.none_.ParaUtf8(s) : s;
    }
    case SQL_VARYING: {
      unsigned short len;
      std::memcpy(&len, d, 2);
      std::string s(d + 2, len);
      return none_[i] ? con_.none_.ParaUtf8(s) : s;
    }
    case SQL_BLOB: {
      ISC_QUAD id;
      std::memcpy(&id, d, sizeof id);
      return none_[i] ? con_.none_.ParaUtf8(LeBlob(id)) : LeBlob(id);
    }
  }
  return std::monostate{};
}

void ComandoFirebird::ContaAfetadas() {
  static const char pedido[] = {isc_info_sql_records};
  char resp[128] = {};
  ISC_STATUS_ARRAY st;
  isc_dsql_sql_info(st, &stmt_, sizeof pedido, pedido, sizeof resp, resp);
  afetadas_ = 0;
  if (Falhou(st) || resp[0] != isc_info_sql_records) return;
  const char* p = resp + 3;
  while (*p != isc_info_end && p < resp + sizeof resp - 7) {
    char item = *p++;
    short len = static_cast<short>(isc_vax_integer(p, 2));
    p += 2;
    long n = isc_vax_integer(p, len);
    p += len;
    if (item == isc_info_req_update_count || item == isc_info_req_delete_count ||
        item == isc_info_req_insert_count)
      afetadas_ += n;
  }
}

void ComandoFirebird::Executa(const std::vector<Parametro>& params) {
  ISC_STATUS_ARRAY st;
  if (cursorAberto_) {
    isc_dsql_free_statement(st, &stmt_, DSQL_close);
    cursorAberto_ = false;
  }
  LigaParametros(params);
  con_.IniciaTransacao();
  XSQLDA* in = in_->sqld > 0 ? in_ : nullptr;
  bool select = tipoComando_ == isc_info_sql_stmt_select ||
                tipoComando_ == isc_info_sql_stmt_select_for_upd;
  if (tipoComando_ == isc_info_sql_stmt_exec_procedure && out_->sqld > 0) {
    isc_dsql_execute2(st, &con_.tr_, &stmt_, kDialeto, in, out_);
    linhaProcedure_ = !Falhou(st);
  } else {
    isc_dsql_execute(st, &con_.tr_, &stmt_, kDialeto, in);
  }
  con_.LimpaCancelamento();
  con_.Confere(st);
  cursorAberto_ = select;
  if (!select) ContaAfetadas();
}

bool ComandoFirebird::Busca(std::vector<TOrvValor>& linha) {
  if (linhaProcedure_) {
    linhaProcedure_ = false;
  } else {
    if (!cursorAberto_) return false;
    ISC_STATUS_ARRAY st;
    ISC_STATUS r = isc_dsql_fetch(st, &stmt_, kDialeto, out_);
    if (r == 100) {
      isc_dsql_free_statement(st, &stmt_, DSQL_close);
      cursorAberto_ = false;
      return false;
    }
    if (r != 0) {
      con_.LimpaCancelamento();
      con_.Confere(st);
      throw EDatabaseError(MensagemStatus(st));
    }
  }
  linha.resize(out_->sqld);
  for (int i = 0; i < out_->sqld; ++i) linha[i] = LeValor(out_->sqlvar[i], i);
  return true;
}

}  // namespace

std::unique_ptr<Conexao> CriaConexaoFirebird() { return std::make_unique<ConexaoFirebird>(); }

}  // namespace orv::driver

// The client library and the embedded engine keep their character-set converters and caches
// for the life of the process; LeakSanitizer would report them at every exit. Only read when
// the program runs under the sanitizer.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfbclient.so\nleak:libEngine12.so\n";
}
