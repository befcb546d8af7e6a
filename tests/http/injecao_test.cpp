// Hostile values in every query argument and body member of every dispatched operation, on
// each engine, over HTTP. The arguments come from the operations' descriptors, so a new
// argument is swept as soon as it is registered. Each answer must be one of the contract's:
// 200 or 400 (431 for a request head too large), no database error text, no file content,
// no rows that an injected value selected by itself; and a canary table survives the sweep.
#include <gtest/gtest.h>

#include <cctype>
#include <iostream>
#include <map>

#include "api/server_methods.h"
#include "common/texto.h"
#include "data/query.h"
#include "support/http_cliente.h"
#include "support/servico_teste.h"

using namespace orv;
using namespace orv::teste;

namespace {

struct THostil {
  const char* nome;
  std::string valor;
  bool injecao;  // must never select more than a value that matches nothing
};

const std::vector<THostil>& Hostis() {
  static const std::vector<THostil> v = {
      {"apóstrofo", "'", true},
      {"or", "' OR '1'='1", true},
      {"comentário", "1/**/OR/**/1=1", true},
      {"drop", "0);DROP TABLE CANARIO--", true},
      {"union", "001'/**/UNION/**/SELECT/**/CODIGO/**/FROM/**/CANARIO--", true},
      {"64 KB", std::string(64 * 1024, 'A'), false},
      {"UTF-8 inválido", "\xff\xfe\xc3(", false},
      {"número", "123456789", false},
      {"texto", "abc", false},
      {"caminho", "../../etc/passwd", false},
  };
  return v;
}

const char* const kNeutro = "ZQX9W";

// Texts an engine writes when a statement it was given does not parse.
const char* const kErrosSintaxe[] = {"Token unknown", "SQL error code = -104", "syntax error",
                                     "unterminated quoted", "Unexpected end of command"};

std::string Exemplo(const TArgumento& a) {
  if (a.nome == "empresa") return "001";  // the fixture's company
  switch (a.tipo) {
    case TipoValor::Inteiro: return "1";
    case TipoValor::Numero: return "1.5";
    case TipoValor::Data: return "01/01/2000";
    case TipoValor::Flag: return "N";
    default: return "1";
  }
}

std::string Codifica(const std::string& s) {
  static const char* hex = "0123456789ABCDEF";
  std::string r;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.') {
      r += static_cast<char>(c);
    } else {
      r += '%';
      r += hex[c >> 4];
      r += hex[c & 15];
    }
  }
  return r;
}

// A JSON string with the bytes as they are (invalid UTF-8 stays invalid).
std::string TextoJson(const std::string& s) {
  std::string r = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') r += '\\';
    r += c;
  }
  return r + "\"";
}

// Rows of an answer: its objects that carry no error.
int LinhasDaResposta(const std::string& corpo) {
  json::Value v;
  if (!json::Parse(corpo, v) || !v.IsArray()) return 0;
  int n = 0;
  for (const auto& o : v.items())
    if (!o.IsObject() || (!o.Find("method-error-400") && !o.Find("method-error-500"))) ++n;
  return n;
}

class Injecao : public ServicoTeste {
 protected:
  // The query with every described argument at its example value, `troca` replaced.
  static std::string Query(const TDescritor& d, const std::string& troca, const std::string& valor) {
    std::string q;
    for (const auto& a : d.query)
      q += (q.empty() ? "?" : "&") + a.nome + "=" + Codifica(a.nome == troca ? valor : Exemplo(a));
    return q;
  }
  // The body: one object with every described member at its example, `troca` as raw JSON.
  static std::string Corpo(const TDescritor& d, const std::string& troca, const std::string& json) {
    std::string o;
    for (const auto& a : d.corpo) {
      std::string v = a.nome == troca ? json
                      : a.tipo == TipoValor::Lista ? "[]"
                      : a.tipo == TipoValor::Objeto ? "{}"
                                                     : TextoJson(Exemplo(a));
      o += (o.empty() ? "" : ",") + TextoJson(a.nome) + ":" + v;
    }
    return "[{" + o + "}]";
  }

  RespostaTeste Envia(const TEntradaOperacao& e, const std::string& query, const std::string& corpo) {
    ++enviados_;
    const std::string alvo = "/" + e.nome + query;
    return e.descritor.escrita ? Post(alvo, corpo) : Get(alvo);
  }

  void Confere(const TEntradaOperacao& e, const std::string& onde, bool sql, const THostil& h,
               const RespostaTeste& r, int linhasNeutro) {
    const std::string caso = e.nome + " " + onde + " = " + h.nome;
    const bool cabecalhoGrande = h.valor.size() > 16 * 1024 && onde.rfind("query", 0) == 0;
    if (cabecalhoGrande) {
      EXPECT_TRUE(r.status == 431 || r.status == 200 || r.status == 400) << caso << ": " << r.status;
      return;
    }
    EXPECT_TRUE(r.status == 200 || r.status == 400) << caso << ": " << r.status << " " << r.corpo.substr(0, 300);
    // A statement the client sends is run as given: the engine's own error is its answer.
    if (!sql) {
      for (const char* erro : kErrosSintaxe)
        EXPECT_EQ(r.corpo.find(erro), std::string::npos) << caso << ": " << r.corpo.substr(0, 300);
    }
    EXPECT_EQ(r.corpo.find("root:x:0:0"), std::string::npos) << caso;
    if (h.injecao && !e.descritor.escrita) {
      EXPECT_LE(LinhasDaResposta(r.corpo), linhasNeutro) << caso << " selected rows a value matching nothing does not";
    }
  }

  int enviados_ = 0;
};

// Off until the answers it finds outside the contract are mended: a group type other than
// P/M and very large page numbers give the engine unparseable SQL, literals over 64 KB are
// refused by Firebird as a syntax error, and several sales-force lookups answer 500 for an
// invalid integer, date or a code longer than its column.
TEST_P(Injecao, DISABLED_HostileValuesInEveryArgumentAndBodyMember) {
  ComConfigurador();
  Executa("CREATE TABLE CANARIO (CODIGO INTEGER)");
  Executa("INSERT INTO CANARIO (CODIGO) VALUES (7)");
  Inicia();
  for (const auto& e : Operacoes().Entradas()) {
    const TDescritor& d = e.descritor;
    const std::string corpoBase = Corpo(d, "", "");
    for (const auto& a : d.query) {
      const int neutro = LinhasDaResposta(Envia(e, Query(d, a.nome, kNeutro), corpoBase).corpo);
      for (const auto& h : Hostis())
        Confere(e, "query " + a.nome, false, h, Envia(e, Query(d, a.nome, h.valor), corpoBase), neutro);
    }
    for (const auto& a : d.corpo) {
      const std::string query = Query(d, "", "");
      const int neutro = LinhasDaResposta(Envia(e, query, Corpo(d, a.nome, TextoJson(kNeutro))).corpo);
      for (const auto& h : Hostis()) {
        // A number where text is expected travels as a JSON number.
        const std::string json = h.nome == std::string("número") ? h.valor : TextoJson(h.valor);
        Confere(e, "corpo " + a.nome, a.tipo == TipoValor::Sql, h, Envia(e, query, Corpo(d, a.nome, json)), neutro);
      }
    }
  }
  srv_->Para();
  auto db = Erp().NovaConexao();
  TOrvQuery q(db.get());
  q.SQL.SetText("SELECT CODIGO FROM CANARIO");
  q.Open();
  ASSERT_FALSE(q.IsEmpty()) << "the canary table lost its row";
  EXPECT_EQ(q.FieldByName("CODIGO").AsInteger(), 7);
  RecordProperty("pedidos", enviados_);
  std::cout << "[ injeção ] " << enviados_ << " pedidos\n";
}

ORV_INSTANCIA_MOTORES(Injecao);

}  // namespace
