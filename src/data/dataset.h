#pragma once
// Rows in memory with typed columns: the common ground of query results and memory tables.
// A field reads the current row; the column text (AsString) is the form the JSON conversion
// writes: dates dd/mm/yyyy, times hh:mm:ss, decimals with ",", booleans True/False.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/field_types.h"

namespace orv {

struct TOrvFieldDef {
  std::string Name;
  TFieldType DataType = TFieldType::dtUnknown;
  int Size = 0;       // characters of strings, bytes of blobs
  int Precision = 0;  // digits of exact decimals
  int Scale = 0;      // decimals of exact decimals
};

class TOrvDataSet;

class TOrvField {
 public:
  TOrvField(TOrvDataSet& ds, int indice) : ds_(ds), indice_(indice) {}

  const TOrvFieldDef& Def() const;
  const std::string& FieldName() const { return Def().Name; }
  TFieldType DataType() const { return Def().DataType; }
  int Size() const { return Def().Size; }
  int Precision() const { return Def().Precision; }
  int Scale() const { return Def().Scale; }
  int Index() const { return indice_; }

  bool IsNull() const { return EhNulo(Value()); }
  const TOrvValor& Value() const;

  // Readers. A null reads as "", 0, false or 30/12/1899.
  std::string AsString() const;
  int32_t AsInteger() const;  // the low 32 bits of a 64-bit value
  int64_t AsLargeInt() const;
  double AsFloat() const;
  double AsCurrency() const { return AsFloat(); }
  bool AsBoolean() const;
  TDataHora AsDateTime() const;

  // Writers, for a data set in insert or edit state; the value is converted to the column
  // type (a text "12,5" into a double column reads as 12.5).
  void SetValue(const TOrvValor& v);
  void SetAsString(const std::string& v) { SetValue(v); }
  void SetAsInteger(int64_t v) { SetValue(v); }
  void SetAsLargeInt(int64_t v) { SetValue(v); }
  void SetAsFloat(double v) { SetValue(v); }
  void SetAsCurrency(double v) { SetValue(v); }
  void SetAsBoolean(bool v) { SetValue(v); }
  void SetAsDateTime(const TDataHora& v) { SetValue(v); }
  void Clear() { SetValue(std::monostate{}); }

 private:
  TOrvDataSet& ds_;
  int indice_;
};

class TOrvDataSet {
 public:
  enum class TEstado { dsInactive, dsBrowse, dsInsert, dsEdit };

  TOrvDataSet() = default;
  TOrvDataSet(const TOrvDataSet&) = delete;
  TOrvDataSet& operator=(const TOrvDataSet&) = delete;
  virtual ~TOrvDataSet() = default;

  bool Active() const { return estado_ != TEstado::dsInactive; }
  TEstado State() const { return estado_; }

  // Columns, in their order.
  int FieldCount() const { return static_cast<int>(defs_.size()); }
  const std::vector<TOrvFieldDef>& FieldDefs() const { return defs_; }
  TOrvField& Fields(int i) { return *campos_.at(i); }
  const TOrvField& Fields(int i) const { return *campos_.at(i); }
  // Without regard to case; FieldByName fails with a database error when there is none.
  TOrvField* FindField(std::string_view nome);
  TOrvField& FieldByName(std::string_view nome);

  // Navigation.
  void First();
  void Next();
  void Prior();
  void Last();
  bool Eof() const { return eof_; }
  bool Bof() const { return bof_; }
  bool IsEmpty() const { return linhas_.empty() && estado_ != TEstado::dsInsert; }
  int RecordCount() const { return static_cast<int>(linhas_.size()); }
  int RecNo() const { return linhas_.empty() ? 0 : atual_ + 1; }  // 1-based
  void SetRecNo(int n);

  const TOrvValor& Valor(int coluna) const;

 protected:
  // Replaces columns and rows; the data set becomes active on the first row.
  void Carrega(std::vector<TOrvFieldDef> defs, std::vector<std::vector<TOrvValor>> linhas);
  void Fecha();
  TOrvValor& ValorEditavel(int coluna);

  std::vector<TOrvFieldDef> defs_;
  std::vector<std::unique_ptr<TOrvField>> campos_;
  std::vector<std::vector<TOrvValor>> linhas_;
  std::vector<TOrvValor> buffer_;  // the record being inserted or edited
  int atual_ = 0;
  bool eof_ = true, bof_ = true;
  TEstado estado_ = TEstado::dsInactive;

 private:
  void CriaCampos();
  friend class TOrvField;
};

}  // namespace orv
