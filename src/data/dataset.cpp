#include "data/dataset.h"

#include <strings.h>

namespace orv {

namespace {
const TOrvValor kNulo{};
}

const TOrvFieldDef& TOrvField::Def() const { return ds_.defs_[indice_]; }
const TOrvValor& TOrvField::Value() const { return ds_.Valor(indice_); }

std::string TOrvField::AsString() const { return TextoDoValor(Value(), DataType()); }

int64_t TOrvField::AsLargeInt() const {
  const TOrvValor& v = Value();
  if (EhNulo(v)) return 0;
  if (auto* i = std::get_if<int64_t>(&v)) return *i;
  return std::get<int64_t>(ConverteValor(v, TFieldType::dtInt64));
}

int32_t TOrvField::AsInteger() const { return static_cast<int32_t>(AsLargeInt()); }

double TOrvField::AsFloat() const {
  const TOrvValor& v = Value();
  if (EhNulo(v)) return 0;
  if (auto* d = std::get_if<double>(&v)) return *d;
  return std::get<double>(ConverteValor(v, TFieldType::dtDouble));
}

bool TOrvField::AsBoolean() const {
  const TOrvValor& v = Value();
  if (EhNulo(v)) return false;
  return std::get<bool>(ConverteValor(v, TFieldType::dtBoolean));
}

TDataHora TOrvField::AsDateTime() const {
  const TOrvValor& v = Value();
  if (EhNulo(v)) return {};
  return std::get<TDataHora>(ConverteValor(v, TFieldType::dtDateTime));
}

void TOrvField::SetValue(const TOrvValor& v) {
  ds_.ValorEditavel(indice_) = ConverteValor(v, DataType(), Scale());
}

TOrvField* TOrvDataSet::FindField(std::string_view nome) {
  // A memory table's definitions grow (AddField) before its fields exist (CreateDataSet).
  for (size_t i = 0; i < defs_.size() && i < campos_.size(); ++i)
    if (defs_[i].Name.size() == nome.size() &&
        strncasecmp(defs_[i].Name.data(), nome.data(), nome.size()) == 0)
      return campos_[i].get();
  return nullptr;
}

TOrvField& TOrvDataSet::FieldByName(std::string_view nome) {
  if (auto* f = FindField(nome)) return *f;
  throw EDatabaseError("Campo '" + std::string(nome) + "' não encontrado");
}

void TOrvDataSet::First() {
  atual_ = 0;
  bof_ = true;
  eof_ = linhas_.empty();
}

void TOrvDataSet::Next() {
  if (atual_ + 1 < static_cast<int>(linhas_.size())) {
    ++atual_;
    bof_ = false;
  } else {
    eof_ = true;
  }
}

void TOrvDataSet::Prior() {
  if (atual_ > 0) {
    --atual_;
    eof_ = false;
  } else {
    bof_ = true;
  }
}

void TOrvDataSet::Last() {
  atual_ = linhas_.empty() ? 0 : static_cast<int>(linhas_.size()) - 1;
  eof_ = true;
  bof_ = linhas_.empty();
}

void TOrvDataSet::SetRecNo(int n) {
  if (n < 1 || n > RecordCount()) return;
  atual_ = n - 1;
  eof_ = bof_ = false;
}

const TOrvValor& TOrvDataSet::Valor(int coluna) const {
  if (estado_ == TEstado::dsInsert || estado_ == TEstado::dsEdit) return buffer_.at(coluna);
  if (linhas_.empty() || atual_ >= static_cast<int>(linhas_.size())) return kNulo;
  return linhas_[atual_].at(coluna);
}

TOrvValor& TOrvDataSet::ValorEditavel(int coluna) {
  if (estado_ != TEstado::dsInsert && estado_ != TEstado::dsEdit)
    throw EDatabaseError("O conjunto de dados não está em modo de inserção ou edição");
  return buffer_.at(coluna);
}

void TOrvDataSet::Carrega(std::vector<TOrvFieldDef> defs, std::vector<std::vector<TOrvValor>> linhas) {
  defs_ = std::move(defs);
  linhas_ = std::move(linhas);
  CriaCampos();
  estado_ = TEstado::dsBrowse;
  First();
}

void TOrvDataSet::Fecha() {
  linhas_.clear();
  buffer_.clear();
  estado_ = TEstado::dsInactive;
  atual_ = 0;
  eof_ = bof_ = true;
}

void TOrvDataSet::CriaCampos() {
  campos_.clear();
  for (size_t i = 0; i < defs_.size(); ++i)
    campos_.push_back(std::make_unique<TOrvField>(*this, static_cast<int>(i)));
}

}  // namespace orv
