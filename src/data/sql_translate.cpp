// Dialect translation: the system's statements are written once for Firebird and rewritten
// here, textually, for Oracle and PostgreSQL. The rewrites are deliberately plain
// search-and-replace steps in a fixed order; statements elsewhere are written to fit them,
// odd results included, so do not "improve" a step without checking every caller.
//
// Loops that replace many constructs are single passes over the text (the translation runs
// before every statement, and statements can be long). Each such loop also exists in its
// plain form (`literal`), which the tests and the fuzzer compare against; the single pass
// hands over to the plain form when the text is unusual (nested constructs, replacements
// that form a new construct with their neighbours).
#include "data/sql_translate.h"

#include <algorithm>
#include <array>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "data/sql_translate_detail.h"
#include "data/sql_translate_texto.h"

namespace orv {

using namespace sqltxt;

namespace {

constexpr std::string_view kCRLF = "\r\n";

bool EhBranco(char c) { return c == ' ' || c == '\r' || c == '\n'; }
bool EhDigito(char c) { return c >= '0' && c <= '9'; }

struct Motores {
  Motor motor;
  bool estagioOracle;      // identifier contains "Ora"
  bool estagioPostgreSQL;  // identifier contains "PG"
  bool firebird;           // identifier is exactly "FB"
};

// ---------------------------------------------------------------------------------------
// Constructs that run from an opening text to the first closing character after it
// (LIST[...], HORA[...], WEEK_NUMBER[...], FIRST[...], POSITION(...), DIFERENCAENTREDATAS(...),
// UDF_WEEKDAY(...), ORV_BLOB(...)).

using Traducao = std::optional<std::string> (*)(std::string_view construcao, const Motores&);

struct Construcao {
  std::string_view abertura;  // matched exactly
  char fecho;
  bool ci;         // the construct text is replaced wherever it occurs in any case
  bool todas;      // every occurrence of the construct text, not only the one found
  bool reexamina;  // the loop runs until the opening no longer occurs (looks at its own output)
  Traducao traduz;
};

// A construct whose body holds its own opening (nested), or whose translation would, is
// outside the forms the statements use: it stays as written.
std::optional<std::string> TraduzUma(const Construcao& k, std::string_view c, const Motores& m) {
  if (Contem(c.substr(k.abertura.size()), k.abertura)) return std::nullopt;
  auto r = k.traduz(c, m);
  if (r && (k.ci ? ContemCI(*r, k.abertura) : Contem(*r, k.abertura))) return std::nullopt;
  return r;
}

std::string ConstrucaoLiteral(std::string s, const Construcao& k, const Motores& m) {
  const std::size_t L = k.abertura.size();
  std::size_t cursor = 0;
  // Each replacement consumes one opening; the bound only guards against texts that keep
  // forming new ones.
  std::size_t limite = s.size() + 16;
  while (limite-- > 0) {
    const std::size_t p = s.find(k.abertura, cursor);
    if (p == npos) break;
    const std::size_t e = s.find(k.fecho, p + L);
    if (e == npos) break;
    // Nested: stays (checked before copying, so long runs of openings stay cheap).
    const bool aninhada = s.find(k.abertura, p + 1) < e;
    const auto r =
        aninhada ? std::nullopt : TraduzUma(k, std::string_view(s).substr(p, e + 1 - p), m);
    const std::string c = r ? s.substr(p, e + 1 - p) : std::string();
    if (!r) {
      cursor = p + 1;
      continue;
    }
    // Replace, remembering where the first replacement went and where the one found went.
    std::size_t primeira = npos, minha = npos;
    if (!k.todas && !k.ci) {
      s.replace(p, c.size(), *r);
      primeira = minha = p;
    } else {
      std::string novo;
      std::size_t pos = 0;
      std::size_t q = k.ci ? AchaCI(s, c) : s.find(c);
      while (q != npos) {
        novo.append(s, pos, q - pos);
        if (primeira == npos) primeira = novo.size();
        if (q == p) minha = novo.size();
        novo += *r;
        pos = q + c.size();
        if (!k.todas) break;
        q = k.ci ? AchaCI(s, c, pos) : s.find(c, pos);
      }
      novo.append(s, pos);
      s = std::move(novo);
    }
    if (k.reexamina) {
      cursor = primeira >= L - 1 ? primeira - (L - 1) : 0;
    } else {
      cursor = (minha == npos ? primeira : minha) + r->size();
    }
  }
  return s;
}

// One pass; nullopt when the text needs the plain loop.
std::optional<std::string> ConstrucaoUmaPassada(std::string_view s, const Construcao& k,
                                                const Motores& m) {
  const std::size_t L = k.abertura.size();
  // A construct text replaced "in any case" may also sit behind an opening written in
  // another case; only the plain loop gets those right.
  if (k.ci && ContaOcorrencias(s, k.abertura, true) != ContaOcorrencias(s, k.abertura, false))
    return std::nullopt;
  std::string out;
  out.reserve(s.size() + s.size() / 4);
  std::unordered_map<std::string, std::optional<std::string>> vistas;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t p = s.find(k.abertura, pos);
    if (p == npos) break;
    const std::size_t e = s.find(k.fecho, p + L);
    if (e == npos) break;
    const std::string_view c = s.substr(p, e + 1 - p);
    // A nested construct may be un-nested by an earlier replacement of its inner part.
    if (Contem(c.substr(L), k.abertura)) return std::nullopt;
    std::optional<std::string> r;
    if (k.todas) {
      auto [it, nova] = vistas.try_emplace(k.ci ? Maiusculas(c) : std::string(c));
      if (nova) it->second = TraduzUma(k, c, m);
      r = it->second;
    } else {
      r = TraduzUma(k, c, m);
    }
    if (!r) {
      out.append(s, pos, p + 1 - pos);
      pos = p + 1;
      continue;
    }
    out.append(s, pos, p - pos);
    const std::size_t antes = out.size();
    out += *r;
    pos = e + 1;
    // Does the replacement form an opening with what surrounds it?
    const std::size_t ini = antes >= L - 1 ? antes - (L - 1) : 0;
    std::string janela = out.substr(ini);
    janela.append(s.substr(pos, L - 1));
    if (k.ci ? ContemCI(janela, k.abertura) : Contem(janela, k.abertura)) return std::nullopt;
  }
  out.append(s, pos);
  return out;
}

std::string AplicaConstrucao(std::string s, const Construcao& k, const Motores& m,
                             bool literal) {
  if (!Contem(s, k.abertura)) return s;
  if (!literal) {
    if (auto r = ConstrucaoUmaPassada(s, k, m)) return std::move(*r);
  }
  return ConstrucaoLiteral(std::move(s), k, m);
}

std::string_view Corpo(std::string_view c, std::size_t tamAbertura) {
  return c.substr(tamAbertura, c.size() - tamAbertura - 1);
}

// ---------------------------------------------------------------------------------------
// Comparisons with the empty string (Oracle reads '' as NULL).

std::string VaziosNaRegiao(std::string_view r, std::string_view padrao) {
  std::size_t p = r.find(padrao);
  if (p == npos) return std::string(r);
  std::string out;
  out.reserve(r.size() + 64);
  std::size_t pos = 0;
  while (p != npos) {
    out.append(r, pos, p - pos);
    if (!out.empty() && (out.back() == '<' || out.back() == '>')) {
      out.pop_back();
      out += " IS NOT NULL ";
    } else {
      out += " IS NULL ";
    }
    pos = p + padrao.size();
    p = r.find(padrao, pos);
  }
  out.append(r, pos);
  return out;
}

std::string VaziosOracle(std::string s) {
  TrocaEm(s, "<> ''", " IS NOT NULL ", true);
  TrocaEm(s, "<>''", " IS NOT NULL ", true);
  if (!Contem(s, "''")) return s;
  const bool comando = (ContemCI(s, "UPDATE") && ContemCI(s, "SET")) ||
                       (ContemCI(s, "DELETE") && ContemCI(s, "FROM"));
  const std::size_t where = AchaCI(s, "WHERE");
  std::string_view prefixo, regiao = s;
  if (comando && where != npos) {
    // The SET list keeps its empty strings; the final line break is dropped with it.
    std::size_t fim = s.size();
    if (std::string_view(s).ends_with(kCRLF))
      fim -= 2;
    else if (!s.empty() && s.back() == '\n')
      fim -= 1;
    prefixo = std::string_view(s).substr(0, where);
    regiao = std::string_view(s).substr(where, fim - where);
  }
  std::string r = VaziosNaRegiao(regiao, "= ''");
  r = VaziosNaRegiao(r, "=''");
  return std::string(prefixo) + r;
}

// ---------------------------------------------------------------------------------------
// SUBSTRING(x FROM a FOR b) -> SUBSTR(x,a,b).

constexpr std::string_view kSubstring = "SUBSTRING";

std::string SubstringLiteral(std::string s) {
  std::size_t cursor = 0;
  std::size_t limite = s.size() + 16;
  while (limite-- > 0) {
    const std::size_t p = AchaCI(s, kSubstring, cursor);
    if (p == npos) break;
    std::size_t f = AchaCI(s, " FROM ", p + kSubstring.size());
    if (f == npos) {  // not the FROM ... FOR form: stays as written
      cursor = p + 1;
      continue;
    }
    s.replace(p, kSubstring.size(), "SUBSTR");
    f -= 3;
    s.replace(f, 6, ",");
    const std::size_t g = AchaCI(s, " FOR ", f + 1);
    if (g != npos) s.replace(g, 5, ",");
    cursor = p;  // "SUBSTR" + a following "ING" is SUBSTRING again
  }
  return s;
}

std::vector<std::size_t> TodasCI(std::string_view s, std::string_view agulha) {
  std::vector<std::size_t> r;  // overlapping occurrences too
  BuscaCI busca(s, agulha);
  for (std::size_t p = busca.Proxima(0); p != npos; p = busca.Proxima(p + 1)) r.push_back(p);
  return r;
}

struct Edicao {
  std::size_t pos, tam;
  std::string_view texto;
};

std::string AplicaEdicoes(std::string_view s, std::vector<Edicao>& ed) {
  std::sort(ed.begin(), ed.end(), [](const Edicao& a, const Edicao& b) { return a.pos < b.pos; });
  std::string out;
  out.reserve(s.size());
  std::size_t pos = 0;
  for (const auto& e : ed) {
    out.append(s, pos, e.pos - pos);
    out.append(e.texto);
    pos = e.pos + e.tam;
  }
  out.append(s, pos);
  return out;
}

// The same loop as edits on the original text: each SUBSTRING takes the first FROM after it
// that no earlier one took (nor overlaps one taken), and the first such FOR after that FROM.
// Those positions only grow, so one pointer per list suffices.
std::string SubstringUmaPassada(std::string_view s) {
  const auto froms = TodasCI(s, " FROM ");
  const auto fors = TodasCI(s, " FOR ");
  std::vector<char> usado(s.size(), 0);
  auto livre = [&](std::size_t p, std::size_t n) {
    for (std::size_t i = p; i < p + n; ++i)
      if (usado[i]) return false;
    return true;
  };
  auto marca = [&](std::size_t p, std::size_t n) { std::fill_n(usado.begin() + p, n, 1); };
  std::vector<Edicao> ed;
  std::size_t fi = 0, gi = 0;
  BuscaCI busca(s, kSubstring);
  std::size_t p = busca.Proxima(0);
  while (p != npos) {
    std::size_t fimPalavra = p + kSubstring.size();
    bool primeira = true;
    for (;;) {
      while (fi < froms.size() && (froms[fi] < fimPalavra || !livre(froms[fi], 6))) ++fi;
      if (fi == froms.size()) break;  // no FROM left: this one and all after stay as written
      const std::size_t f = froms[fi++];
      if (primeira)
        ed.push_back({p, kSubstring.size(), "SUBSTR"});
      else
        ed.push_back({fimPalavra - 3, 3, ""});
      ed.push_back({f, 6, ","});
      marca(f, 6);
      while (gi < fors.size() && (fors[gi] < f + 6 || !livre(fors[gi], 5))) ++gi;
      if (gi < fors.size()) {
        ed.push_back({fors[gi], 5, ","});
        marca(fors[gi], 5);
        ++gi;
      }
      primeira = false;
      if (fimPalavra + 3 <= s.size() && IgualCI(s.substr(fimPalavra, 3), "ING")) {
        fimPalavra += 3;  // SUBSTR + ING is SUBSTRING again, at the same place
        continue;
      }
      break;
    }
    if (fi == froms.size() && primeira) break;
    p = busca.Proxima(fimPalavra);
  }
  return AplicaEdicoes(s, ed);
}

std::string Substring(std::string s, bool literal) {
  if (!ContemCI(s, kSubstring)) return s;
  return literal ? SubstringLiteral(std::move(s)) : SubstringUmaPassada(s);
}

// ---------------------------------------------------------------------------------------
// The first call of a UDF, with its parenthesised argument.

struct Chamada {
  std::size_t ini, abre, fecha;  // name, '(' and its matching ')'
};

// The matching ')' of every '(' (npos when unclosed), nesting counted.
std::vector<std::size_t> ParesDeParenteses(std::string_view s) {
  std::vector<std::size_t> fecha(s.size(), npos), pilha;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '(') {
      pilha.push_back(i);
    } else if (s[i] == ')' && !pilha.empty()) {
      fecha[pilha.back()] = i;
      pilha.pop_back();
    }
  }
  return fecha;
}

std::optional<Chamada> PrimeiraChamada(std::string_view s, std::string_view nome) {
  std::vector<std::size_t> fecha;  // built once a call turns out unclosed
  BuscaCI busca(s, nome);
  for (std::size_t p = busca.Proxima(0); p != npos; p = busca.Proxima(p + 1)) {
    const std::size_t a = p + nome.size();
    if (a >= s.size() || s[a] != '(') continue;  // e.g. UDF_MINUTE inside UDF_MINUTESBETWEEN
    if (!fecha.empty()) {
      if (fecha[a] != npos) return Chamada{p, a, fecha[a]};
      continue;
    }
    int nivel = 0;
    for (std::size_t i = a; i < s.size(); ++i) {
      if (s[i] == '(') {
        ++nivel;
      } else if (s[i] == ')' && --nivel == 0) {
        return Chamada{p, a, i};
      }
    }
    fecha = ParesDeParenteses(s);
  }
  return std::nullopt;
}

void MinutesBetween(std::string& s) {
  const auto ch = PrimeiraChamada(s, "UDF_MINUTESBETWEEN");
  if (!ch) return;
  const std::string_view args = std::string_view(s).substr(ch->abre + 1, ch->fecha - ch->abre - 1);
  const std::size_t virg = args.find(',');
  if (virg == npos) return;
  std::string r = "(extract(MINUTE FROM ";
  r.append(args.substr(0, virg)).append(" - ").append(args.substr(virg + 1)).append(" ))");
  s.replace(ch->ini, ch->fecha + 1 - ch->ini, r);
}

void Nvl(std::string& s, std::string_view funcao) {
  const auto ch = PrimeiraChamada(s, "UDF_NVL");
  if (!ch) return;
  std::string r(funcao);
  r.append(s, ch->abre + 1, ch->fecha - ch->abre - 1).append(",0)");
  s.replace(ch->ini, ch->fecha + 1 - ch->ini, r);
}

void ParaToChar(std::string& s, std::string_view nome, std::string_view formato) {
  const auto ch = PrimeiraChamada(s, nome);
  if (!ch) return;
  std::string r = "(TO_CHAR(";
  r.append(s, ch->abre, ch->fecha + 1 - ch->abre).append(",'").append(formato).append("'))");
  s.replace(ch->ini, ch->fecha + 1 - ch->ini, r);
}

// The UDF_ calls Oracle and PostgreSQL lack; the two differ only in NVL and COPY.
void PassosUDF(std::string& s, std::string_view nvl, std::string_view copy) {
  TrocaEm(s, "UDF_STRIP", "REPLACE", true);
  TrocaEm(s, "UDF_ROUNDDEC", "ROUND", true);
  MinutesBetween(s);
  Nvl(s, nvl);
  ParaToChar(s, "UDF_HOUR", "HH24");
  ParaToChar(s, "UDF_MINUTE", "MI");
  ParaToChar(s, "UDF_DAYNAME", "DAY");
  ParaToChar(s, "UDF_DAYNAME", "DAY");
  TrocaEm(s, "udf_copy", copy, true);
}

// ---------------------------------------------------------------------------------------
// AS after a closing parenthesis goes (Oracle rejects it before a table alias),
// except the AS of a CAST.

bool AsDeCast(std::string_view depois) {
  const std::string_view t = AparaEsquerda(depois);
  static constexpr std::array<std::string_view, 4> kSete = {"DECIMAL", "INTEGER", "VARCHAR",
                                                            "NUMERIC"};
  static constexpr std::array<std::string_view, 2> kQuatro = {"DATE", "TIME"};
  for (auto w : kSete)
    if (t.size() >= 7 && IgualCI(t.substr(0, 7), w)) return true;
  for (auto w : kQuatro)
    if (t.size() >= 4 && IgualCI(t.substr(0, 4), w)) return true;
  return false;
}

std::string RemoveAs(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  const std::size_t n = s.size();
  std::size_t pos = 0;  // next character of s not yet copied
  char ultimo = 0;      // last non-blank character of the current text before i
  std::size_t i = 0;
  while (i < n) {
    if (i + 1 < n && Maius(s[i]) == 'A' && Maius(s[i + 1]) == 'S') {
      if (i == 0 || i + 2 == n) break;
      const char d = s[i + 2];
      if (ultimo == ')' && (EhBranco(d) || d == '(') && !AsDeCast(s.substr(i + 2))) {
        out.append(s, pos, i - pos);
        pos = i + 2;
      } else {
        ultimo = s[i + 1];
      }
      i += 2;
      continue;
    }
    if (!EhBranco(s[i])) ultimo = s[i];
    ++i;
  }
  out.append(s, pos);
  return out;
}

// ---------------------------------------------------------------------------------------
// A qualified star in a DISTINCT or GROUP BY statement becomes the table's non-LOB
// columns (Oracle cannot compare LOBs).

std::unordered_map<std::string, std::string> ListaApelidos(std::string_view s) {
  std::string t = Maiusculas(TrocaTodos(s, kCRLF, "  ", false));
  const std::string_view v = Apara(t);
  std::unordered_map<std::string, std::string> apelidos;
  auto palavra = [&](std::size_t& i) {
    while (i < v.size() && v[i] == ' ') ++i;
    const std::size_t ini = i;
    while (i < v.size() && v[i] != ' ') ++i;
    return v.substr(ini, i - ini);
  };
  std::size_t pos = 0;
  for (;;) {
    const std::size_t a = v.find(" FROM ", pos), b = v.find(" JOIN ", pos);
    const std::size_t k = std::min(a, b);
    if (k == npos) break;
    std::size_t i = k + 6;
    const std::string_view tabela = palavra(i);
    const std::string_view apelido = palavra(i);
    apelidos[std::string(apelido)] = std::string(tabela);
    pos = i;
  }
  return apelidos;
}

std::string ListaColunas(const std::vector<std::string>& colunas, std::string_view qualif) {
  std::string r;
  for (std::size_t i = 0; i < colunas.size(); ++i) {
    if (i > 0) r.append(qualif);
    r.append(".").append(colunas[i]);
    r.append(i + 1 < colunas.size() ? ", " : " ");
  }
  return r;
}

void ExpandeEstrela(std::string& s, const ConsultaMetadados& consulta, bool* semMetadados) {
  if (!ContemCI(s, "DISTINCT") && !ContemCI(s, "GROUP BY")) return;
  if (Contem(s, ".*")) {
    const auto apelidos = ListaApelidos(s);
    const std::string original = s;
    // Stars left as written for want of a connection are not "the first occurrence" for
    // later replacements: with a connection they would have been replaced.
    std::vector<std::size_t> mantidas;
    std::size_t cursor = 0;
    for (;;) {
      const std::size_t p = original.find(".*", cursor);
      if (p == npos) break;
      std::size_t b = p;
      while (b > cursor && !EhBranco(original[b - 1]) && original[b - 1] != ',') --b;
      const std::string qualif = Maiusculas(std::string_view(original).substr(b, p - b));
      cursor = p + 2;
      if (Contem(qualif, ")")) continue;
      std::string troca;
      if (auto it = apelidos.find(qualif); it == apelidos.end()) {
        troca = "*";
      } else if (!consulta) {
        if (semMetadados) *semMetadados = true;
        troca = ".*";
      } else {
        troca = ListaColunas(consulta(SQLColunasTabela(it->second)), qualif);
      }
      std::size_t f = s.find(".*");
      while (f != npos && std::find(mantidas.begin(), mantidas.end(), f) != mantidas.end())
        f = s.find(".*", f + 1);
      if (f == npos) continue;
      s.replace(f, 2, troca);
      for (auto& m : mantidas)
        if (m > f) m = m + troca.size() - 2;
      if (troca == ".*") mantidas.push_back(f);
    }
  }
  TrocaEm(s, "@@@@@@@@", "DISTINCT", false);
}

// ---------------------------------------------------------------------------------------
// POSITION(a IN b) -> INSTR(b,a).

std::optional<std::string> TraduzPosition(std::string_view c, const Motores&) {
  constexpr std::size_t L = 9;  // "POSITION("
  const std::string_view dentro = Corpo(c, L);
  std::string_view a, b;
  if (const std::size_t v = dentro.find(','); v != npos) {
    a = dentro.substr(0, v);
    b = dentro.substr(v + 1);
  } else if (const std::size_t in = AchaCI(dentro, " IN "); in != npos) {
    a = dentro.substr(0, in);
    b = dentro.substr(in + 4);
  } else {
    return std::nullopt;
  }
  std::string r = "INSTR(";
  r.append(b).append(",").append(a).append(")");
  return r;
}

constexpr Construcao kPosition{"POSITION(", ')', true, false, true, TraduzPosition};

std::string Position(std::string s, const Motores& m, bool literal) {
  if (!ContemCI(s, "POSITION(") && !ContemCI(s, "POSITION (")) return s;
  TrocaEm(s, "POSITION (", "POSITION(", true);
  return AplicaConstrucao(std::move(s), kPosition, m, literal);
}

// ---------------------------------------------------------------------------------------
// The bracket constructs, on every engine.

std::optional<std::string> TraduzList(std::string_view c, const Motores& m) {
  const std::string_view dentro = Corpo(c, 5);
  const std::size_t v = dentro.find(',');
  if (v == npos) return std::nullopt;
  const std::string_view expr = dentro.substr(0, v);
  const std::size_t q1 = dentro.find('\'', v + 1);
  if (q1 == npos) return std::nullopt;
  const std::size_t q2 = dentro.find('\'', q1 + 1);
  if (q2 == npos) return std::nullopt;
  const std::string_view sep = dentro.substr(q1 + 1, q2 - q1 - 1);
  const std::size_t v2 = dentro.find(',', q2 + 1);
  if (v2 == npos) return std::nullopt;
  const std::string_view ordem = dentro.substr(v2 + 1);
  std::string r;
  switch (m.motor) {
    case Motor::Firebird:
    case Motor::PostgreSQL:
      r = m.motor == Motor::Firebird ? "LIST(" : "STRING_AGG(";
      r.append(expr).append(", '").append(sep).append("')");
      return r;
    case Motor::Oracle: {
      // XMLAGG has no DISTINCT: repeats of a value that follow each other are removed by the
      // first expression, the separators they leave by the second.
      const std::string e = TrocaTodos(expr, "DISTINCT", "", true);
      std::string padrao = "([^";
      padrao.append(sep).append("]+)(").append(sep).append("\\1)*(").append(sep).append("|$)");
      r = "REGEXP_REPLACE( REGEXP_REPLACE( XMLAGG(XMLELEMENT(E,";
      r.append(e).append(",'").append(sep).append("').EXTRACT('//text()') ORDER BY ");
      r.append(ordem).append(").GETCLOBVAL() ,'").append(padrao).append("', '\\1\\3') ,'(");
      r.append(sep).append(sep).append(")','') ");
      return r;
    }
    case Motor::Outro:
      return std::string();
  }
  return std::nullopt;
}

std::optional<bool> LeBooleano(std::string_view t) {
  t = Apara(t);
  if (IgualCI(t, "True")) return true;
  if (IgualCI(t, "False")) return false;
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '-' || t[i] == '+')) ++i;
  bool digito = false, naoZero = false, separador = false;
  for (; i < t.size(); ++i) {
    if (EhDigito(t[i])) {
      digito = true;
      naoZero = naoZero || t[i] != '0';
    } else if ((t[i] == '.' || t[i] == ',') && !separador) {
      separador = true;
    } else {
      return std::nullopt;
    }
  }
  if (!digito) return std::nullopt;
  return naoZero;
}

std::optional<std::string> TraduzHora(std::string_view c, const Motores& m) {
  const std::string_view dentro = Corpo(c, 5);
  const std::size_t v = dentro.find(',');
  if (v == npos) return std::nullopt;
  const std::string_view valor = dentro.substr(0, v);
  const auto flag = LeBooleano(dentro.substr(v + 1));
  if (!flag) return std::nullopt;
  if (m.motor == Motor::Firebird && !*flag)
    return std::string(Apara(valor.size() > 10 ? valor.substr(10) : std::string_view()));
  return std::string(valor);
}

std::optional<std::string> TraduzWeekNumber(std::string_view c, const Motores& m) {
  const std::string_view e = Apara(Corpo(c, 12));
  std::string r;
  if (m.motor == Motor::Firebird)
    r.append("EXTRACT(WEEK FROM ").append(e).append(")");
  else
    r.append("TO_CHAR(").append(e).append(",'IW')");
  return r;
}

std::optional<std::string> TraduzFirst(std::string_view c, const Motores& m) {
  const std::string dentro = TrocaTodos(Corpo(c, 6), kCRLF, " ", false);
  std::string_view modo;
  if (Contem(dentro, "'E'"))
    modo = "'E'";
  else if (Contem(dentro, "'I'"))
    modo = "'I'";
  else
    return std::nullopt;
  const bool externo = modo == "'E'";
  const std::size_t ab = dentro.find('('), fe = dentro.rfind(')');
  if (ab == npos || fe == npos || fe < ab) return std::nullopt;
  const std::string stmt(Apara(std::string_view(dentro).substr(ab + 1, fe - ab - 1)));
  const std::size_t v = dentro.find(',', fe + 1);
  if (v == npos) return std::nullopt;
  const std::string_view apelido = Apara(std::string_view(dentro).substr(fe + 1, v - fe - 1));
  // The mode argument follows the alias; a quoted 'E' inside the statement still selects E.
  std::size_t pm = dentro.find(modo, fe + 1);
  if (pm == npos) pm = dentro.find(modo);
  const std::size_t v2 = dentro.find(',', pm + 3);
  if (v2 == npos) return std::nullopt;
  const std::string_view n = Apara(std::string_view(dentro).substr(v2 + 1));
  const std::string_view sv = stmt;

  std::string r;
  switch (m.motor) {
    case Motor::Firebird:
      r.append("SELECT FIRST ").append(n).append(" ").append(sv.size() > 6 ? sv.substr(6) : "");
      return r;
    case Motor::Oracle: {
      if (externo) {
        r.append("SELECT * FROM (").append(sv).append(") WHERE ROWNUM <= ").append(n);
        return r;
      }
      std::string cond = "ROWNUM <= ";
      cond.append(n);
      const std::string up = Maiusculas(sv);
      if (const std::size_t w = up.find("WHERE"); w != npos) {
        r.append(sv.substr(0, w + 5)).append(" ").append(cond).append(" AND ");
        r.append(sv.substr(w + 5));
        return r;
      }
      std::size_t g = up.find("GROUP BY");
      if (g == npos) g = up.find("ORDER BY");
      if (g != npos) {
        r.append(sv.substr(0, g)).append(" WHERE  ").append(cond).append(" ").append(sv.substr(g));
        return r;
      }
      r.append(sv).append(" WHERE ").append(cond);
      return r;
    }
    case Motor::PostgreSQL: {
      if (externo) {
        r.append("SELECT * FROM (").append(sv).append(" LIMIT ").append(n).append(") ");
        r.append(apelido);
        return r;
      }
      std::string lim = "LIMIT ";
      lim.append(n);
      if (const std::size_t w = sv.find("WHERE"); w != npos) {
        r.append(sv.substr(0, w)).append(" WHERE ").append(sv.substr(w + 5)).append(" ");
        r.append(lim);
        return r;
      }
      std::size_t g = sv.find("GROUP BY");
      if (g == npos) g = sv.find("ORDER BY");
      if (g != npos) {
        r.append(sv.substr(0, g)).append(" ").append(sv.substr(g)).append(" ").append(lim);
        return r;
      }
      r.append(sv).append(" ").append(lim);
      return r;
    }
    case Motor::Outro:
      return stmt;
  }
  return std::nullopt;
}

constexpr Construcao kList{"LIST[", ']', false, true, true, TraduzList};
constexpr Construcao kHora{"HORA[", ']', false, true, true, TraduzHora};
constexpr Construcao kWeekNumber{"WEEK_NUMBER[", ']', false, true, true, TraduzWeekNumber};
constexpr Construcao kFirst{"FIRST[", ']', false, true, true, TraduzFirst};

// ---------------------------------------------------------------------------------------
// Date literals 'mm/dd/yyyy' and 'mm/dd/yyyy hh:nn:ss'.

bool Numero(std::string_view t, int& v) {
  if (t.empty()) return false;
  v = 0;
  for (char c : t) {
    if (!EhDigito(c)) return false;
    v = v * 10 + (c - '0');
  }
  return true;
}

bool Bissexto(int a) { return (a % 4 == 0 && a % 100 != 0) || a % 400 == 0; }

// The content in the engine's form, or nullopt when it is no valid date.
std::optional<std::string> DataConvertida(std::string_view t, Motor motor) {
  const bool data = t.size() == 10, dataHora = t.size() == 19;
  if (!data && !dataHora) return std::nullopt;
  if (std::count(t.begin(), t.end(), '/') != 2) return std::nullopt;
  if (dataHora && !Contem(t, ":")) return std::nullopt;
  int mes, dia, ano, h = 0, mi = 0, se = 0;
  if (!Numero(t.substr(0, 2), mes) || !Numero(t.substr(3, 2), dia) ||
      !Numero(t.substr(6, 4), ano))
    return std::nullopt;
  if (dataHora && (!Numero(t.substr(11, 2), h) || !Numero(t.substr(14, 2), mi) ||
                   !Numero(t.substr(17, 2), se)))
    return std::nullopt;
  static constexpr int kDias[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (ano < 1 || mes < 1 || mes > 12 || dia < 1) return std::nullopt;
  if (dia > kDias[mes - 1] + (mes == 2 && Bissexto(ano) ? 1 : 0)) return std::nullopt;
  if (!((h <= 23 && mi <= 59 && se <= 59) || (h == 24 && mi == 0 && se == 0)))
    return std::nullopt;
  auto dois = [](int v) { return std::string(v < 10 ? "0" : "") + std::to_string(v); };
  std::string r;
  if (motor == Motor::Oracle)
    r = dois(dia) + "/" + dois(mes) + "/" + std::to_string(ano);
  else
    r = std::to_string(ano) + "-" + std::to_string(mes) + "-" + std::to_string(dia);
  if (dataHora)
    r += " " + std::to_string(h) + ":" + std::to_string(mi) + ":" + std::to_string(se);
  return r;
}

// Each literal's content is replaced wherever it occurs, but text once converted is never
// converted again (two literals that are each other's conversion swap correctly).
// Work on the original text: an occurrence is either untouched original text or overlaps a
// conversion, and only the former count.
void DatasLiterais(std::string& texto, Motor motor) {
  if (motor != Motor::Oracle && motor != Motor::PostgreSQL) return;
  const std::string_view s = texto;
  struct Literal {
    std::size_t pos, tam;
    std::string novo;
  };
  std::vector<Literal> literais;
  for (std::size_t i = 0;;) {
    const std::size_t q1 = s.find('\'', i);
    if (q1 == npos) break;
    const std::size_t q2 = s.find('\'', q1 + 1);
    if (q2 == npos) break;
    std::size_t ini = q1 + 1;
    while (ini < q2 && static_cast<unsigned char>(s[ini]) <= ' ') ++ini;
    if (auto novo = DataConvertida(s.substr(ini, q2 - ini), motor))
      literais.push_back({ini, q2 - ini, std::move(*novo)});
    i = q2 + 1;
  }
  if (literais.empty()) return;

  // Every place where a valid content could occur has digits in the date's fixed positions.
  std::unordered_map<std::string, std::vector<std::size_t>> ocorrencias;
  for (const auto& l : literais) ocorrencias.try_emplace(Maiusculas(s.substr(l.pos, l.tam)));
  static constexpr std::array<int, 8> kDigData = {0, 1, 3, 4, 6, 7, 8, 9};
  static constexpr std::array<int, 6> kDigHora = {11, 12, 14, 15, 17, 18};
  for (std::size_t j = 0; j + 10 <= s.size(); ++j) {
    if (!EhDigito(s[j])) continue;
    bool ok = true;
    for (int d : kDigData) ok = ok && EhDigito(s[j + d]);
    if (!ok) continue;
    if (auto it = ocorrencias.find(Maiusculas(s.substr(j, 10))); it != ocorrencias.end())
      it->second.push_back(j);
    if (j + 19 <= s.size()) {
      for (int d : kDigHora) ok = ok && EhDigito(s[j + d]);
      if (ok)
        if (auto it = ocorrencias.find(Maiusculas(s.substr(j, 19))); it != ocorrencias.end())
          it->second.push_back(j);
    }
  }

  std::vector<char> convertido(s.size(), 0);
  auto intacto = [&](std::size_t p, std::size_t n) {
    return std::none_of(convertido.begin() + p, convertido.begin() + p + n,
                        [](char c) { return c != 0; });
  };
  std::vector<Edicao> ed;
  for (const auto& l : literais) {
    if (!intacto(l.pos, l.tam)) continue;  // already converted as another literal's text
    std::size_t fimAnterior = 0;
    for (std::size_t j : ocorrencias[Maiusculas(s.substr(l.pos, l.tam))]) {
      if (j < fimAnterior || !intacto(j, l.tam)) continue;
      std::fill_n(convertido.begin() + j, l.tam, 1);
      ed.push_back({j, l.tam, l.novo});
      fimAnterior = j + l.tam;
    }
  }
  texto = AplicaEdicoes(s, ed);
}

// ---------------------------------------------------------------------------------------
// Day differences, week days and LOB reads.

std::string CastDatas(std::string_view t) {
  std::string r;
  std::size_t i = 0;
  for (;;) {
    const std::size_t q1 = t.find('\'', i);
    if (q1 == npos) break;
    const std::size_t q2 = t.find('\'', q1 + 1);
    if (q2 == npos) break;
    r.append(t, i, q1 - i).append("CAST(").append(t, q1, q2 + 1 - q1).append(" AS DATE)");
    i = q2 + 1;
  }
  r.append(t, i);
  return r;
}

std::string SemParenteses(std::string_view t) {
  std::string r;
  r.reserve(t.size());
  for (char c : t)
    if (c != '(' && c != ')') r += c;
  return r;
}

std::optional<std::string> TraduzDiferenca(std::string_view c, const Motores&) {
  std::string t = SemParenteses(c.substr(19));  // "DIFERENCAENTREDATAS"
  std::replace(t.begin(), t.end(), ',', '-');
  return "CAST(" + CastDatas(t) + " AS INTEGER)";
}

std::optional<std::string> TraduzWeekday(std::string_view c, const Motores&) {
  return "CAST(TO_CHAR(" + CastDatas(SemParenteses(c.substr(11))) + ", 'D') AS INTEGER)-1";
}

std::optional<std::string> TraduzOrvBlob(std::string_view c, const Motores& m) {
  std::string arg = SemParenteses(c.substr(8));
  if (m.motor == Motor::Oracle) return "dbms_lob.substr(" + arg + ") ";
  return arg;
}

constexpr Construcao kDiferenca{"DIFERENCAENTREDATAS", ')', true, true, false, TraduzDiferenca};
constexpr Construcao kWeekday{"UDF_WEEKDAY", ')', true, true, false, TraduzWeekday};
constexpr Construcao kOrvBlob{"ORV_BLOB", ')', false, false, false, TraduzOrvBlob};

// ---------------------------------------------------------------------------------------

std::string Traduz(std::string s, std::string_view driverId, const ConsultaMetadados& consulta,
                   bool* semMetadados, bool literal) {
  const Motores m{MotorDoDriver(driverId), Contem(driverId, "Ora"), Contem(driverId, "PG"),
                  driverId == "FB"};

  TrocaEm(s, "DESCENDING", "DESC", true);

  if (ContemCI(s, "UDF_")) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kUdf = {{
        {"udf_len", "char_length"},
        {"udf_trim", "trim"},
        {"udf_replace", "replace"},
        {"UDF_DAY(", "EXTRACT(DAY FROM "},
        {"UDF_MONTH(", "EXTRACT(MONTH FROM "},
        {"UDF_YEAR(", "EXTRACT(YEAR FROM "},
        {"UDF_TRUNC", "TRUNC"},
        {"UDF_UPPER", "UPPER"},
    }};
    for (const auto& [de, para] : kUdf) TrocaEm(s, de, para, true);
  }

  if (m.estagioOracle) {
    s = VaziosOracle(std::move(s));
    TrocaEm(s, "current_date", "sysdate", true);
    TrocaEm(s, "current_timestamp", "current_time", true);
    TrocaEm(s, "current_time", "current_timestamp", true);
    TrocaEm(s, "char_length", "length", true);
    TrocaEm(s, "coalesce", "nvl", true);
    TrocaEm(s, "ASCII_CHAR", "CHR", true);
    s = Substring(std::move(s), literal);
    if (ContemCI(s, "UDF_")) PassosUDF(s, "NVL(", "substr");
    if (ContemCI(s, "SELECT")) {
      s = RemoveAs(s);
      ExpandeEstrela(s, consulta, semMetadados);
    }
    s = Position(std::move(s), m, literal);
  }

  if (m.estagioPostgreSQL) {
    TrocaEm(s, "ASCII_CHAR", "CHR", true);
    s = Substring(std::move(s), literal);
    if (ContemCI(s, "UDF_")) PassosUDF(s, "COALESCE(", "SUBSTRING");
  }

  for (const Construcao* k : {&kList, &kHora, &kWeekNumber, &kFirst})
    s = AplicaConstrucao(std::move(s), *k, m, literal);

  if (!m.firebird) {
    DatasLiterais(s, m.motor);
    if (ContemCI(s, "UDF_")) {
      TrocaEm(s, "UDF_DAYSPAN", "DIFERENCAENTREDATAS", true);
      TrocaEm(s, "UDF_DAYSBETWEEN", "DIFERENCAENTREDATAS", true);
      s = AplicaConstrucao(std::move(s), kDiferenca, m, literal);
      s = AplicaConstrucao(std::move(s), kWeekday, m, literal);
    }
  }
  TrocaEm(s, "dbms_lob.substr", "ORV_BLOB", true);
  s = AplicaConstrucao(std::move(s), kOrvBlob, m, literal);
  return s;
}

}  // namespace

Motor MotorDoDriver(std::string_view driverId) {
  if (driverId == "FB") return Motor::Firebird;
  if (driverId == "Ora") return Motor::Oracle;
  if (driverId == "PG") return Motor::PostgreSQL;
  return Motor::Outro;
}

std::string SQLColunasTabela(std::string_view tabela) {
  std::string r = "SELECT T.COLUMN_NAME AS NmCampo FROM USER_TAB_COLUMNS t\r\n";
  r += "WHERE t.TABLE_NAME = '" + TrocaTodos(tabela, "'", "''", false) + "'\r\n";
  r += "AND Ltrim(Rtrim(T.DATA_TYPE)) NOT IN ('BLOB', 'CLOB')\r\n";
  r += "ORDER BY T.COLUMN_ID\r\n";
  return r;
}

std::string TraduzSQL(const std::string& sql, const std::string& driverId,
                      const ConsultaMetadados& consulta, bool* semMetadados) {
  return Traduz(sql, driverId, consulta, semMetadados, false);
}

namespace detail {
std::string TraduzSQLLiteral(const std::string& sql, const std::string& driverId,
                             const ConsultaMetadados& consulta, bool* semMetadados) {
  return Traduz(sql, driverId, consulta, semMetadados, true);
}
}  // namespace detail

}  // namespace orv
