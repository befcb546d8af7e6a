#include "data/params.h"

#include <strings.h>

namespace orv {

void TOrvParam::SetValue(const TOrvValor& v, TFieldType t, int linha) {
  valores_.at(linha) = v;
  tipo_ = t;
}

TOrvParam* TOrvParams::FindParam(std::string_view nome) {
  for (auto& p : itens_)
    if (p.nome_.size() == nome.size() && strncasecmp(p.nome_.data(), nome.data(), nome.size()) == 0)
      return &p;
  return nullptr;
}

TOrvParam& TOrvParams::ParamByName(std::string_view nome) {
  if (auto* p = FindParam(nome)) return *p;
  throw EDatabaseError("Parâmetro '" + std::string(nome) + "' não encontrado");
}

void TOrvParams::SetArraySize(int n) {
  if (n < 1) n = 1;
  linhas_ = n;
  for (auto& p : itens_) p.valores_.resize(n);
}

void TOrvParams::Sincroniza(const std::vector<std::string>& nomes) {
  std::vector<TOrvParam> novos;
  novos.reserve(nomes.size());
  for (const auto& n : nomes) {
    if (auto* velho = FindParam(n)) novos.push_back(std::move(*velho));
    else novos.emplace_back(n, linhas_);
  }
  itens_ = std::move(novos);
}

namespace {
bool InicioNome(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool ParteNome(char c) { return InicioNome(c) || (c >= '0' && c <= '9') || c == '$'; }
}  // namespace

TMarcadores AchaMarcadores(std::string_view s) {
  TMarcadores m;
  size_t i = 0, n = s.size();
  while (i < n) {
    char c = s[i];
    if (c == '\'' || c == '"') {  // literal or quoted identifier; doubled quote escapes
      ++i;
      while (i < n) {
        if (s[i] == c) {
          if (i + 1 < n && s[i + 1] == c) {
            i += 2;
            continue;
          }
          break;
        }
        ++i;
      }
      ++i;
    } else if (c == '-' && i + 1 < n && s[i + 1] == '-') {
      while (i < n && s[i] != '\n') ++i;
    } else if (c == '/' && i + 1 < n && s[i + 1] == '*') {
      auto fim = s.find("*/", i + 2);
      i = fim == std::string_view::npos ? n : fim + 2;
    } else if (c == ':' && i + 1 < n && s[i + 1] == ':') {
      i += 2;
    } else if (c == ':' && i + 1 < n && InicioNome(s[i + 1])) {
      size_t j = i + 1;
      while (j < n && ParteNome(s[j])) ++j;
      std::string nome(s.substr(i + 1, j - i - 1));
      for (auto& ch : nome)
        if (ch >= 'a' && ch <= 'z') ch -= 32;
      bool novo = true;
      for (const auto& x : m.nomes)
        if (x == nome) novo = false;
      if (novo) m.nomes.push_back(nome);
      m.ocorrencias.push_back({i, j, std::move(nome)});
      i = j;
    } else {
      ++i;
    }
  }
  return m;
}

std::string TextoParaDriver(std::string_view sql, const TMarcadores& m, bool numerados,
                            std::vector<int>& ordem) {
  ordem.clear();
  std::string r;
  r.reserve(sql.size());
  size_t pos = 0;
  for (const auto& oc : m.ocorrencias) {
    r.append(sql.substr(pos, oc.inicio - pos));
    int idx = 0;
    while (m.nomes[idx] != oc.nome) ++idx;
    if (numerados) {
      r += "$" + std::to_string(idx + 1);
    } else {
      r += "?";
      ordem.push_back(idx);
    }
    pos = oc.fim;
  }
  r.append(sql.substr(pos));
  if (numerados)
    for (size_t i = 0; i < m.nomes.size(); ++i) ordem.push_back(static_cast<int>(i));
  return r;
}

}  // namespace orv
