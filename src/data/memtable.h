#pragma once
// An in-memory record set with typed columns: carries body rows into the writers and
// report data into the order report.
//
//   orv::TOrvMemTable t;
//   t.AddField("CODIGO", orv::TFieldType::dtWideString, 10);
//   t.AddField("QTDE", orv::TFieldType::dtDouble);
//   t.CreateDataSet();
//   t.Append(); t.FieldByName("CODIGO").SetAsString("A1"); t.Post();
//   t.SetIndexFieldNames("QTDE:D;CODIGO");   // sorted, descending on QTDE
#include <string>

#include "data/dataset.h"

namespace orv {

class TOrvMemTable : public TOrvDataSet {
 public:
  // Structure: columns are added while the table is inactive, then CreateDataSet.
  void AddField(const std::string& nome, TFieldType tipo, int tamanho = 0, int precisao = 0,
                int escala = 0);
  // The columns (names, types, sizes) of another data set, e.g. an open query.
  void CopyStructure(const TOrvDataSet& origem);
  void CreateDataSet();
  void Close() { Fecha(); }
  void EmptyDataSet();

  // Editing: Append (a new record, all null) or Edit (the current one), set the fields,
  // then Post or Cancel.
  void Append();
  void Edit();
  void Post();
  void Cancel();
  void Delete();

  // Sort order: field names separated by ";", each optionally followed by ":D" (descending).
  // Kept while records are posted. Empty: insertion order.
  void SetIndexFieldNames(const std::string& campos);
  const std::string& IndexFieldNames() const { return indice_; }

 private:
  struct Chave {
    int coluna;
    bool desc;
  };
  bool Menor(const std::vector<TOrvValor>& a, const std::vector<TOrvValor>& b) const;
  void Ordena();

  std::string indice_;
  std::vector<Chave> chaves_;
};

// Orders two values of one column: null first, then by value.
int ComparaValores(const TOrvValor& a, const TOrvValor& b);

}  // namespace orv
