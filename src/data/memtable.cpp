#include "data/memtable.h"

#include <algorithm>

namespace orv {

int ComparaValores(const TOrvValor& a, const TOrvValor& b) {
  bool na = EhNulo(a), nb = EhNulo(b);
  if (na || nb) return na == nb ? 0 : (na ? -1 : 1);
  auto num = [](const TOrvValor& v, double& d) {
    if (auto* i = std::get_if<int64_t>(&v)) return d = static_cast<double>(*i), true;
    if (auto* f = std::get_if<double>(&v)) return d = *f, true;
    if (auto* x = std::get_if<TDecimal>(&v)) return d = DecimalParaDouble(*x), true;
    if (auto* b = std::get_if<bool>(&v)) return d = *b, true;
    return false;
  };
  double x, y;
  if (num(a, x) && num(b, y)) return x < y ? -1 : (y < x ? 1 : 0);
  auto* da = std::get_if<TDataHora>(&a);
  auto* db = std::get_if<TDataHora>(&b);
  if (da && db) return *da < *db ? -1 : (*db < *da ? 1 : 0);
  std::string sa = TextoDoValor(a, TFieldType::dtWideString);
  std::string sb = TextoDoValor(b, TFieldType::dtWideString);
  int c = sa.compare(sb);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

void TOrvMemTable::AddField(const std::string& nome, TFieldType tipo, int tamanho, int precisao,
                            int escala) {
  if (Active()) throw EDatabaseError("Não é possível alterar a estrutura de uma tabela aberta");
  defs_.push_back({nome, tipo, tamanho, precisao, escala});
}

void TOrvMemTable::CopyStructure(const TOrvDataSet& origem) {
  if (Active()) Fecha();
  defs_ = origem.FieldDefs();
}

void TOrvMemTable::CreateDataSet() { Carrega(defs_, {}); }

void TOrvMemTable::EmptyDataSet() {
  linhas_.clear();
  buffer_.clear();
  if (Active()) estado_ = TEstado::dsBrowse;
  First();
}

void TOrvMemTable::Append() {
  if (!Active()) CreateDataSet();
  if (estado_ != TEstado::dsBrowse) Post();
  buffer_.assign(defs_.size(), TOrvValor{});
  estado_ = TEstado::dsInsert;
}

void TOrvMemTable::Edit() {
  if (estado_ == TEstado::dsInsert || estado_ == TEstado::dsEdit) return;
  if (linhas_.empty()) throw EDatabaseError("Nenhum registro para editar");
  buffer_ = linhas_[atual_];
  estado_ = TEstado::dsEdit;
}

void TOrvMemTable::Post() {
  if (estado_ == TEstado::dsInsert) {
    linhas_.push_back(std::move(buffer_));
    atual_ = static_cast<int>(linhas_.size()) - 1;
  } else if (estado_ == TEstado::dsEdit) {
    linhas_[atual_] = std::move(buffer_);
  } else {
    return;
  }
  buffer_.clear();
  estado_ = TEstado::dsBrowse;
  eof_ = bof_ = false;
  if (!chaves_.empty()) {  // keep the order and stay on the posted record
    auto linha = linhas_[atual_];
    linhas_.erase(linhas_.begin() + atual_);
    auto pos = std::upper_bound(linhas_.begin(), linhas_.end(), linha,
                                [this](const auto& a, const auto& b) { return Menor(a, b); });
    atual_ = static_cast<int>(pos - linhas_.begin());
    linhas_.insert(pos, std::move(linha));
  }
}

void TOrvMemTable::Cancel() {
  if (estado_ != TEstado::dsInsert && estado_ != TEstado::dsEdit) return;
  buffer_.clear();
  estado_ = TEstado::dsBrowse;
}

void TOrvMemTable::Delete() {
  if (estado_ == TEstado::dsInsert || estado_ == TEstado::dsEdit) {
    Cancel();
    return;
  }
  if (linhas_.empty()) return;
  linhas_.erase(linhas_.begin() + atual_);
  if (atual_ >= static_cast<int>(linhas_.size())) {
    atual_ = linhas_.empty() ? 0 : static_cast<int>(linhas_.size()) - 1;
    eof_ = linhas_.empty();
  }
}

void TOrvMemTable::SetIndexFieldNames(const std::string& campos) {
  std::vector<Chave> chaves;
  size_t i = 0;
  while (i <= campos.size()) {
    size_t f = campos.find(';', i);
    if (f == std::string::npos) f = campos.size();
    std::string parte = campos.substr(i, f - i);
    i = f + 1;
    bool desc = false;
    auto dois = parte.find(':');
    if (dois != std::string::npos) {
      std::string op = parte.substr(dois + 1);
      desc = op.find_first_of("Dd") != std::string::npos;
      parte = parte.substr(0, dois);
    }
    auto ini = parte.find_first_not_of(' ');
    if (ini == std::string::npos) continue;
    parte = parte.substr(ini, parte.find_last_not_of(' ') - ini + 1);
    chaves.push_back({FieldByName(parte).Index(), desc});
  }
  indice_ = campos;
  chaves_ = std::move(chaves);
  Ordena();
}

bool TOrvMemTable::Menor(const std::vector<TOrvValor>& a, const std::vector<TOrvValor>& b) const {
  for (const auto& k : chaves_) {
    int c = ComparaValores(a[k.coluna], b[k.coluna]);
    if (c != 0) return k.desc ? c > 0 : c < 0;
  }
  return false;
}

void TOrvMemTable::Ordena() {
  if (chaves_.empty()) return;
  std::stable_sort(linhas_.begin(), linhas_.end(),
                   [this](const auto& a, const auto& b) { return Menor(a, b); });
  First();
}

}  // namespace orv
