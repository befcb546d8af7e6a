#include "api/result_helpers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ctime>
#include <stdexcept>

#include "api/query_params.h"
#include "common/texto.h"
#include "data/database.h"
#include "data/query.h"
#include "dm/dm.h"

namespace orv {

namespace {

std::string Minusculas(std::string_view s) {
  std::string r(s);
  for (auto& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return r;
}

// Stock balances go to the clients as 0 when negative.
bool ColunaDeSaldo(const std::string& chave) {
  return chave == "saldo_estoque" || chave == "estoque";
}

// LimpaTextoJSON's rule on s[ini, fim), written to the front of `s`, which keeps only that.
void LimpaNoLugar(std::string& s, size_t ini, size_t fim) {
  size_t o = 0;
  for (size_t k = ini; k < fim; ++k) {
    char c = s[k];
    if (c == '\r') c = ' ';
    if (c != '\0') s[o++] = c;
  }
  s.resize(o);
}

// Apara then LimpaTextoJSON, in place: most of an answer is column text.
std::string TextoLimpo(std::string s) {
  size_t i = 0, j = s.size();
  while (i < j && static_cast<unsigned char>(s[i]) <= ' ') ++i;
  while (j > i && static_cast<unsigned char>(s[j - 1]) <= ' ') --j;
  LimpaNoLugar(s, i, j);
  return s;
}

json::Value ValorDaColuna(const TOrvField& campo, const std::string& chave) {
  const TFieldType tipo = campo.DataType();
  if (tipo == TFieldType::dtInt32 || tipo == TFieldType::dtInt64)
    // The full value, also beyond 32 bits: a truncated code would point at another record.
    return json::Value::Int(campo.IsNull() ? 0 : campo.AsLargeInt());
  if (EhPontoFlutuante(tipo)) {
    double v = campo.IsNull() ? 0.0 : campo.AsFloat();
    if (v < 0 && ColunaDeSaldo(chave)) return json::Value::Int(0);
    return json::Value::Double(v);
  }
  if (chave == "xml") return json::Value::String(CodificaBase64(campo.AsString()));
  return json::Value::String(TextoLimpo(campo.AsString()));
}

// Local time now.
std::tm Agora() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

TDataHora HoraAtual() {
  std::tm tm = Agora();
  return TDataHora::Hora(tm.tm_hour, tm.tm_min, tm.tm_sec);
}

// Digits at `i`, at most `max`; how many were read.
int LeDigitos(std::string_view s, size_t& i, int max, int& valor) {
  int n = 0;
  valor = 0;
  while (i < s.size() && n < max && s[i] >= '0' && s[i] <= '9') {
    valor = valor * 10 + (s[i++] - '0');
    ++n;
  }
  return n;
}

bool DataExiste(int a, int m, int d) {
  static const int dias[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (a < 1 || a > 9999 || m < 1 || m > 12 || d < 1) return false;
  bool bissexto = (a % 4 == 0 && a % 100 != 0) || a % 400 == 0;
  return d <= (m == 2 && !bissexto ? 28 : dias[m - 1]);
}

// The short date form "dd/mm/yyyy" as the process-wide setting reads it: day and month of
// one or two digits, a year of up to four (two digits in a window of 50 years around now,
// none for the current year). Nothing else may follow, so a time part makes it unreadable.
bool LeDataCurta(std::string_view texto, TDataHora& out) {
  std::string s = Apara(texto);
  size_t i = 0;
  int d = 0, m = 0, a = 0;
  if (!LeDigitos(s, i, 2, d) || i >= s.size() || s[i++] != '/') return false;
  if (!LeDigitos(s, i, 2, m)) return false;
  std::tm agora = Agora();
  const int anoAtual = agora.tm_year + 1900;
  if (i == s.size()) {
    a = anoAtual;
  } else {
    if (s[i++] != '/') return false;
    int digitos = LeDigitos(s, i, 4, a);
    if (!digitos || i != s.size()) return false;
    if (digitos <= 2) {
      int base = anoAtual - 50;
      a += base / 100 * 100;
      if (a < base) a += 100;
    }
  }
  if (!DataExiste(a, m, d)) return false;
  out = TDataHora::Data(a, m, d);
  return true;
}

// "h:mm[:ss[.zzz]]".
bool LeHoraCurta(std::string_view texto, TDataHora& out) {
  std::string s = Apara(texto);
  size_t i = 0;
  int h = 0, m = 0, seg = 0, ms = 0;
  if (!LeDigitos(s, i, 2, h) || i >= s.size() || s[i++] != ':') return false;
  if (!LeDigitos(s, i, 2, m)) return false;
  if (i < s.size()) {
    if (s[i++] != ':' || !LeDigitos(s, i, 2, seg)) return false;
    if (i < s.size()) {
      if (s[i++] != '.') return false;
      int n = LeDigitos(s, i, 3, ms);
      if (!n || i != s.size()) return false;
      while (n++ < 3) ms *= 10;
    }
  }
  if (h > 23 || m > 59 || seg > 59) return false;
  out = TDataHora::Hora(h, m, seg, ms);
  return true;
}

// Next code point of UTF-8 text; an invalid byte counts as one character of its own.
char32_t ProximoCaractere(std::string_view s, size_t& i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) {
    ++i;
    return c;
  }
  int n = (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
  if (n < 0 || i + n >= s.size()) {
    ++i;
    return 0xFFFD;
  }
  char32_t cp = c & (0x3F >> n);
  for (int k = 1; k <= n; ++k) {
    unsigned char d = static_cast<unsigned char>(s[i + k]);
    if ((d & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (d & 0x3F);
  }
  i += n + 1;
  return cp;
}

}  // namespace

// The rows the standard conversion writes: `linha(n)` opens row n, then `coluna(chave, valor)`
// comes for each of its columns.
template <class Linha, class Coluna>
void PercorreConsulta(TOrvDataSet& consulta, int limite, Linha&& linha, Coluna&& coluna) {
  std::vector<std::string> chaves;
  for (const auto& def : consulta.FieldDefs()) chaves.push_back(Minusculas(def.Name));
  int n = 0;
  for (consulta.First(); !consulta.Eof() && (limite <= 0 || n < limite); consulta.Next(), ++n) {
    linha(n);
    for (int i = 0; i < consulta.FieldCount(); ++i) {
      // the row number that Oracle paging adds
      if (chaves[i] == "recno") continue;
      coluna(chaves[i], ValorDaColuna(consulta.Fields(i), chaves[i]));
    }
  }
}

json::Value MontaJSONConsulta(TOrvDataSet& consulta, int limite) {
  json::Value linhas = json::Value::Array();
  if (!consulta.Active() || consulta.IsEmpty()) return linhas;
  int total = consulta.RecordCount();
  linhas.Reserve(limite > 0 ? std::min(limite, total) : total);
  json::Value* atual = nullptr;
  PercorreConsulta(
      consulta, limite,
      [&](int) {
        atual = &linhas.Push(json::Value::Object());
        atual->Reserve(consulta.FieldCount());
      },
      [&](const std::string& chave, json::Value valor) { atual->Add(chave, std::move(valor)); });
  return linhas;
}

json::Value MontaJSONConsultaEscrita(TOrvDataSet& consulta) {
  std::string out = "[";
  if (consulta.Active() && !consulta.IsEmpty()) {
    bool primeira = true;
    PercorreConsulta(
        consulta, 0,
        [&](int n) {
          out += n ? "},{" : "{";
          primeira = true;
        },
        [&](const std::string& chave, const json::Value& valor) {
          if (!primeira) out += ',';
          primeira = false;
          json::WriteStringTo(chave, out);
          out += ':';
          json::WriteTo(valor, out);
        });
    out += '}';
  }
  out += ']';
  return json::Value::Written(std::move(out));
}

namespace {

json::Value ObjetoOrdemCompra(TOrvDataSet& linha) {
  json::Value o = json::Value::Object();
  for (int i = 0; i < linha.FieldCount(); ++i) {
    const TOrvField& f = linha.Fields(i);
    const TFieldType tipo = f.DataType();
    json::Value v;
    if (tipo == TFieldType::dtInt32)
      v = json::Value::Int(f.IsNull() ? 0 : f.AsInteger());
    else if (EhPontoFlutuante(tipo))
      v = json::Value::Double(f.IsNull() ? 0.0 : f.AsFloat());
    else
      v = json::Value::String(TextoLimpo(f.AsString()));
    o.Add(Minusculas(linha.FieldDefs()[static_cast<size_t>(i)].Name), std::move(v));
  }
  return o;
}

}  // namespace

json::Value MontaJSONOrdemCompra(TOrvDataSet& ordem, TOrvDataSet& itens) {
  ordem.First();
  json::Value o = ObjetoOrdemCompra(ordem);
  json::Value lista = json::Value::Array();
  for (itens.First(); !itens.Eof(); itens.Next()) lista.Push(ObjetoOrdemCompra(itens));
  o.Add("itens", std::move(lista));
  json::Value r = json::Value::Array();
  r.Push(std::move(o));
  return r;
}

std::string LimpaTextoJSON(std::string_view texto) {
  std::string r(texto);
  LimpaNoLugar(r, 0, r.size());
  return r;
}

std::string TiraAspas(std::string_view texto) {
  if (!texto.empty() && texto.front() == '"') texto.remove_prefix(1);
  if (!texto.empty() && texto.back() == '"') texto.remove_suffix(1);
  return std::string(texto);
}

std::string ValorJSONTexto(std::string_view textoJSON, bool maiusculas) {
  // Only the bare word: a JSON string "null" keeps its text.
  if (MaiusculasAscii(textoJSON) == "NULL") return {};
  std::string r = TiraAspas(textoJSON);
  return maiusculas ? MaiusculasAscii(r) : r;
}

double TextoParaNumero(std::string_view texto) {
  std::string s(texto);
  if (auto p = s.find('.'); p != std::string::npos) s[p] = ',';
  if (!s.empty() && s.back() == ',') s.pop_back();
  // Blanks around, an optional sign, digits with one optional ",", an optional exponent.
  size_t i = 0, f = s.size();
  while (i < f && s[i] == ' ') ++i;
  while (f > i && s[f - 1] == ' ') --f;
  std::string numero;
  if (i < f && (s[i] == '+' || s[i] == '-')) {
    if (s[i] == '-') numero += '-';
    ++i;
  }
  size_t digitos = 0;
  bool virgula = false;
  for (; i < f; ++i) {
    char c = s[i];
    if (c >= '0' && c <= '9') {
      numero += c;
      ++digitos;
    } else if (c == ',' && !virgula) {
      numero += '.';
      virgula = true;
    } else {
      break;
    }
  }
  if (digitos == 0) return 0;
  if (numero.back() == '.') numero += '0';
  if (i < f && (s[i] == 'E' || s[i] == 'e')) {
    numero += 'e';
    ++i;
    if (i < f && (s[i] == '+' || s[i] == '-')) numero += s[i++];
    size_t inicio = i;
    while (i < f && s[i] >= '0' && s[i] <= '9') numero += s[i++];
    if (i == inicio) return 0;
  }
  if (i != f) return 0;
  double v = 0;
  auto [p, ec] = std::from_chars(numero.data(), numero.data() + numero.size(), v);
  if (ec != std::errc() || p != numero.data() + numero.size() || !std::isfinite(v)) return 0;
  return v;
}

TOrvValor ValorJSONCampo(TFieldType tipo, std::string_view textoJSON) {
  std::string texto = ValorJSONTexto(textoJSON, true);
  using T = TFieldType;
  switch (tipo) {
    case T::dtInt16:
    case T::dtInt32:
    case T::dtUInt16: {
      double v = std::trunc(TextoParaNumero(texto));
      // Beyond 64 bits the value means nothing; the column would refuse it anyway.
      if (!(v > -9.2e18 && v < 9.2e18)) v = 0;
      return static_cast<int64_t>(v);
    }
    case T::dtSingle:
    case T::dtDouble:
    case T::dtCurrency:
    case T::dtBCD:
    case T::dtFmtBCD:
      return TextoParaNumero(texto);
    case T::dtDate:
    case T::dtDateTime:
    case T::dtDateTimeStamp: {
      if (Apara(texto).empty()) return TDataHora::Data(1899, 12, 30);
      TDataHora d;
      return LeDataCurta(texto, d) ? d : TDataHora::Hoje();
    }
    case T::dtTime: {
      TDataHora h;
      return LeHoraCurta(texto, h) ? h : HoraAtual();
    }
    default:
      return texto;
  }
}

std::string LimpaSQLJSON(std::string_view textoJSON) {
  std::string r;
  for (char c : ValorJSONTexto(textoJSON, false)) {
    if (c == '\\') continue;
    r += c == '"' ? '\'' : (c == '\r' || c == '\n') ? ' ' : c;
  }
  return r;
}

json::Value LinhaTipada(TOrvDataSet& linha, std::initializer_list<std::string_view> fora,
                        const std::function<bool(std::string_view)>& soPreenchida) {
  auto o = json::Value::Object();
  for (int i = 0; i < linha.FieldCount(); ++i) {
    const TOrvField& f = linha.Fields(i);
    const std::string chave = Minusculas(f.FieldName());
    if (std::find(fora.begin(), fora.end(), chave) != fora.end()) continue;
    const TFieldType tipo = f.DataType();
    json::Value v;
    if (EhInteiro(tipo)) {
      v = json::Value::Int(f.IsNull() ? 0 : f.AsLargeInt());
    } else if (EhPontoFlutuante(tipo) || EhDecimalExato(tipo)) {
      v = json::Value::Double(f.IsNull() ? 0.0 : f.AsFloat());
    } else {
      std::string texto = LimpaTextoJSON(Apara(f.AsString()));
      if (soPreenchida && texto.empty() && soPreenchida(chave)) continue;
      v = json::Value::String(std::move(texto));
    }
    o.Add(chave, std::move(v));
  }
  return o;
}

json::Value LinhaComoTexto(TOrvDataSet& linha) {
  auto o = json::Value::Object();
  for (int i = 0; i < linha.FieldCount(); ++i)
    o.Set(MinusculasAscii(linha.Fields(i).FieldName()),
          json::Value::String(LimpaTextoJSON(Apara(linha.Fields(i).AsString()))));
  return o;
}

std::unique_ptr<TOrvMemTable> EstruturaTabela(TOrvDatabase& conexao, const std::string& tabela) {
  ExigeIdentificador(tabela, "Nome de tabela");
  TOrvQuery q(&conexao);
  q.SQL.Add("SELECT * FROM " + tabela + " WHERE 1 = 2");
  q.Open();
  auto tb = std::make_unique<TOrvMemTable>();
  tb->CopyStructure(q);
  tb->CreateDataSet();
  return tb;
}

void ObjetoParaTabela(const json::Value& objeto, TOrvMemTable& tabela) {
  if (!objeto.IsObject()) throw std::runtime_error("Invalid class typecast");
  tabela.Append();
  try {
    for (int i = 0; i < tabela.FieldCount(); ++i) {
      TOrvField& campo = tabela.Fields(i);
      const json::Value* v = objeto.Find(Minusculas(campo.FieldName()));
      if (!v) continue;
      std::string texto = json::TextForm(*v);
      if (Apara(texto) == "\"\"") continue;
      campo.SetValue(ValorJSONCampo(campo.DataType(), texto));
    }
    tabela.Post();
  } catch (...) {
    tabela.Cancel();
    throw;
  }
}

void CorpoParaTabela(const json::Node& corpo, TOrvMemTable& tabela, int maximo) {
  int n = 0;
  for (json::Node item : corpo.Items()) {
    if (maximo > 0 && n++ >= maximo) break;
    ObjetoParaTabela(item.ToValue(), tabela);
  }
}

json::Value ListaJSON(std::string_view texto) {
  std::vector<std::string> partes = SeparaListaVirgulas(LimpaTextoJSON(Apara(texto)));
  if (!partes.empty() && Apara(partes.back()).empty()) partes.pop_back();
  json::Value a = json::Value::Array();
  for (auto& p : partes) a.Push(json::Value::String(std::move(p)));
  return a;
}

std::string LimpaItemLista(std::string_view texto) {
  std::string r;
  for (char c : texto)
    if (c != '[' && c != ']' && c != '"') r += c;
  return r;
}

std::vector<std::string> SeparaLista(std::string_view texto, std::string_view separador) {
  std::vector<std::string> itens;
  if (!separador.empty()) {
    for (size_t p; (p = texto.find(separador)) != std::string_view::npos;) {
      itens.push_back(LimpaItemLista(texto.substr(0, p)));
      texto.remove_prefix(p + separador.size());
    }
  }
  std::string resto = LimpaItemLista(texto);
  if (!resto.empty()) itens.push_back(std::move(resto));
  return itens;
}

std::string Base64Bytes(std::string_view bytes) {
  static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string r;
  r.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    uint32_t v = (static_cast<unsigned char>(bytes[i]) << 16) |
                 (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                 static_cast<unsigned char>(bytes[i + 2]);
    r += abc[v >> 18];
    r += abc[(v >> 12) & 63];
    r += abc[(v >> 6) & 63];
    r += abc[v & 63];
  }
  if (i < bytes.size()) {
    uint32_t v = static_cast<unsigned char>(bytes[i]) << 16;
    bool dois = i + 1 < bytes.size();
    if (dois) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    r += abc[v >> 18];
    r += abc[(v >> 12) & 63];
    r += dois ? abc[(v >> 6) & 63] : '=';
    r += '=';
  }
  return r;
}

std::string DecodificaBase64MIME(std::string_view texto) {
  auto valor = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::string r;
  r.reserve(texto.size() / 4 * 3);
  uint32_t grupo = 0;
  int lidos = 0, iguais = 0;
  for (char c : texto) {
    if (c == '\r' || c == '\n' || c == ' ' || c == '\t') continue;
    if (c == '=') {
      // Padding only closes the last group, after two or three characters of it.
      if (lidos + iguais < 2) throw std::runtime_error("Base64 inválido: preenchimento fora do lugar");
      if (++iguais + lidos > 4) throw std::runtime_error("Base64 inválido: preenchimento fora do lugar");
      continue;
    }
    const int v = valor(c);
    if (v < 0) throw std::runtime_error(std::string("Base64 inválido: caractere \"") + c + "\"");
    if (iguais > 0) throw std::runtime_error("Base64 inválido: dados após o preenchimento");
    grupo = (grupo << 6) | static_cast<uint32_t>(v);
    if (++lidos == 4) {
      r += static_cast<char>(grupo >> 16);
      r += static_cast<char>((grupo >> 8) & 0xFF);
      r += static_cast<char>(grupo & 0xFF);
      grupo = 0;
      lidos = 0;
    }
  }
  if (iguais > 0 && lidos + iguais != 4) throw std::runtime_error("Base64 inválido: preenchimento incompleto");
  if (lidos == 1) throw std::runtime_error("Base64 inválido: grupo incompleto");
  if (lidos == 2) {
    r += static_cast<char>(grupo >> 4);
  } else if (lidos == 3) {
    r += static_cast<char>(grupo >> 10);
    r += static_cast<char>((grupo >> 2) & 0xFF);
  }
  return r;
}

std::string CodificaBase64(std::string_view texto) {
  std::string ascii;
  ascii.reserve(texto.size());
  for (size_t i = 0; i < texto.size();) {
    char32_t cp = ProximoCaractere(texto, i);
    if (cp < 0x80) ascii += static_cast<char>(cp);
    // The text was UTF-16 where this encoding came from: outside the BMP, two characters.
    else
      ascii += cp > 0xFFFF ? "??" : "?";
  }
  return Base64Bytes(ascii);
}

// Body text as ASCII: each character outside it becomes "?".
std::string ParaAscii(const std::string& s) {
  std::string r;
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      r += static_cast<char>(c);
    } else if ((c & 0xC0) != 0x80) {
      r += '?';
    }
  }
  return r;
}

json::Value ParaAscii(const json::Value& v) {
  if (v.IsString()) return json::Value::String(ParaAscii(v.text()));
  if (v.IsArray()) {
    auto a = json::Value::Array();
    for (const auto& x : v.items()) a.Push(ParaAscii(x));
    return a;
  }
  if (v.IsObject()) {
    auto o = json::Value::Object();
    for (const auto& [k, x] : v.members()) o.Add(ParaAscii(k), ParaAscii(x));
    return o;
  }
  return v;
}


json::Value ValorDadosEmpresa(const TOrvField& f) {
  if (f.IsNull()) return json::Value::Null();
  const TFieldType t = f.DataType();
  switch (t) {
    case TFieldType::dtInt16:
    case TFieldType::dtInt32:
    case TFieldType::dtUInt16: return json::Value::Int(f.AsInteger());
    case TFieldType::dtDate:
    case TFieldType::dtDateTime:
    case TFieldType::dtDateTimeStamp: return json::Value::String(TextoDaData(f.AsDateTime()));
    default: break;
  }
  if (EhPontoFlutuante(t)) return json::Value::Double(f.AsFloat());
  if (EhDecimalExato(t)) {
    if (const auto* d = std::get_if<TDecimal>(&f.Value())) return json::Value::RawNumber(d->texto);
    return json::Value::Double(f.AsFloat());
  }
  return json::Value::String(LimpaTextoJSON(f.AsString()));
}

}  // namespace orv
