#pragma once
// Named parameters of a statement (:NAME) and the scanner that finds them.
#include <string>
#include <string_view>
#include <vector>

#include "data/field_types.h"

namespace orv {

// One named parameter. With array execution it holds one value per row (ArraySize of its
// list); the setters take the row index, 0 by default.
class TOrvParam {
 public:
  explicit TOrvParam(std::string nome, int linhas = 1) : nome_(std::move(nome)), valores_(linhas) {}

  const std::string& Name() const { return nome_; }
  TFieldType DataType() const { return tipo_; }
  void SetDataType(TFieldType t) { tipo_ = t; }

  bool IsNull(int linha = 0) const { return EhNulo(valores_.at(linha)); }
  const TOrvValor& Value(int linha = 0) const { return valores_.at(linha); }
  std::string AsString(int linha = 0) const { return TextoDoValor(Value(linha), tipo_); }

  void SetValue(const TOrvValor& v, TFieldType t, int linha = 0);
  void SetAsString(const std::string& v, int linha = 0) { SetValue(v, TFieldType::dtWideString, linha); }
  void SetAsMemo(const std::string& v, int linha = 0) { SetValue(v, TFieldType::dtMemo, linha); }
  void SetAsBlob(const std::string& bytes, int linha = 0) { SetValue(bytes, TFieldType::dtBlob, linha); }
  void SetAsInteger(int64_t v, int linha = 0) { SetValue(v, TFieldType::dtInt32, linha); }
  void SetAsLargeInt(int64_t v, int linha = 0) { SetValue(v, TFieldType::dtInt64, linha); }
  void SetAsFloat(double v, int linha = 0) { SetValue(v, TFieldType::dtDouble, linha); }
  void SetAsCurrency(double v, int linha = 0) { SetValue(v, TFieldType::dtCurrency, linha); }
  void SetAsBCD(const TDecimal& v, int linha = 0) { SetValue(v, TFieldType::dtBCD, linha); }
  void SetAsBoolean(bool v, int linha = 0) { SetValue(v, TFieldType::dtBoolean, linha); }
  void SetAsDate(const TDataHora& v, int linha = 0) { SetValue(v.SoData(), TFieldType::dtDate, linha); }
  void SetAsTime(const TDataHora& v, int linha = 0) { SetValue(v.SoHora(), TFieldType::dtTime, linha); }
  void SetAsDateTime(const TDataHora& v, int linha = 0) { SetValue(v, TFieldType::dtDateTime, linha); }
  // Null, keeping the type.
  void Clear(int linha = 0) { valores_.at(linha) = std::monostate{}; }

 private:
  friend class TOrvParams;
  std::string nome_;
  TFieldType tipo_ = TFieldType::dtUnknown;
  std::vector<TOrvValor> valores_;
};

class TOrvParams {
 public:
  int Count() const { return static_cast<int>(itens_.size()); }
  TOrvParam& operator[](int i) { return itens_.at(i); }
  const TOrvParam& operator[](int i) const { return itens_.at(i); }
  // Without regard to case; ParamByName fails with a database error when there is none.
  TOrvParam* FindParam(std::string_view nome);
  TOrvParam& ParamByName(std::string_view nome);

  // Rows of array execution (1 = a plain execution). Resizing keeps the values that fit.
  int ArraySize() const { return linhas_; }
  void SetArraySize(int n);

  // Rebuilds the list for these names (first occurrence order), keeping the type and
  // values of names that stay.
  void Sincroniza(const std::vector<std::string>& nomes);
  void Clear() { itens_.clear(); }

 private:
  std::vector<TOrvParam> itens_;
  int linhas_ = 1;
};

// Where the :NAME markers of a statement are. A marker inside a string literal, a quoted
// identifier or a comment is not one, nor is a "::" cast.
struct TMarcadores {
  struct Ocorrencia {
    size_t inicio, fim;  // [inicio, fim) covers ":NAME"
    std::string nome;    // upper case
  };
  std::vector<Ocorrencia> ocorrencias;
  std::vector<std::string> nomes;  // distinct, in first occurrence order
};
TMarcadores AchaMarcadores(std::string_view sql);

// The statement with its markers replaced for the driver: "?" per occurrence or "$n" per
// distinct name. `ordem` receives, per driver position, the index into `m.nomes`.
std::string TextoParaDriver(std::string_view sql, const TMarcadores& m, bool numerados,
                            std::vector<int>& ordem);

}  // namespace orv
