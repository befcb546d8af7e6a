// Product engineering: registering a product with its colours, or changing its descriptive
// data; product and print pictures.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "api/endpoints/registro.h"
#include "api/result_helpers.h"
#include "api/server_methods.h"
#include "common/arquivo.h"
#include "common/ini.h"
#include "common/miniatura.h"
#include "common/paths.h"
#include "common/texto.h"
#include "data/memtable.h"
#include "data/query.h"
#include "dm/dm.h"

namespace orv {
namespace {

size_t Caracteres(const std::string& s) {
  size_t n = 0;
  for (char c : s)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

json::Value Produto(TParametros& p) {
  TDM& dm = *p.oDM;
  try {
    if (!dm.ConectaBaseERP() || p.oPostJSON.size() == 0) return json::Value::Array();
    const json::Value corpo = p.oPostJSON[0].ToValue();
    if (!corpo.IsObject()) throw std::runtime_error("Invalid class typecast");
    // Refused before the table is even read: the column holds 15 characters.
    if (const json::Value* c = corpo.Find("codigo"); c && Caracteres(ValorJSONTexto(*c, true)) > 15)
      return ErroCliente("Erro ao inserir Produto: codigo inválido.");

    auto produto = EstruturaTabela(dm.OrvDtERP, dm.DBLocal("PRODUTO"));
    produto->Append();
    for (int i = 0; i < produto->FieldCount(); ++i) {
      TOrvField& campo = produto->Fields(i);
      const std::string chave = MinusculasAscii(campo.FieldName());
      const json::Value* v = corpo.Find(chave);
      if (!v) continue;
      const std::string texto = json::TextForm(*v);
      if (Apara(texto) == "\"\"") continue;
      // The situation is looked up by its description, which keeps its case.
      if (chave == "status")
        campo.SetAsString(ValorJSONTexto(texto, false));
      else
        campo.SetValue(ValorJSONCampo(campo.DataType(), texto));
    }
    produto->Post();

    std::string cores;
    if (const json::Value* lista = corpo.Find("cor"); lista && lista->IsArray())
      for (const json::Value& c : lista->items())
        cores += (cores.empty() ? "" : ",") + json::TextForm(c);

    bool inclusao = false;
    const std::string erro = dm.Produto(*produto, cores, inclusao);
    if (!Apara(erro).empty())
      return ErroCliente(LimpaTextoJSON("Erro ao inserir Produto: " + erro));
    produto->First();
    auto o = json::Value::Object();
    o.Set("resultado", json::Value::String(inclusao ? "Produto cadastrado com sucesso."
                                                    : "Produto alterado com sucesso."));
    o.Set("produto",
          json::Value::String(LimpaTextoJSON(produto->FieldByName("CODIGO").AsString())));
    auto r = json::Value::Array();
    r.Push(std::move(o));
    return r;
  } catch (const std::exception& e) {
    dm.GeraLog(std::string("Erro ao processar produto: ") + e.what());
    return ErroCliente(LimpaTextoJSON(std::string("Erro ao processar produto: ") + e.what()));
  }
}

// Product and print pictures, defined at the end of the file.
json::Value ImagemProduto(TParametros& p);
json::Value EstampaImagem(TParametros& p);
json::Value CarregaImagemProduto(TParametros& p);

}  // namespace

void RegistraOperacoesEngenharia(TabelaOperacoes& t) {
  t.Registra("Produto", Produto);

  t.Registra("ImagemProduto", ImagemProduto);
  t.Registra("EstampaImagem", EstampaImagem);
  t.Registra("CarregaImagemProduto", CarregaImagemProduto);
}

// --- Product and print pictures -------------------------------------------------------
// Files below `arquivos` in the home directory, not rows: uploads check the code in the ERP
// and write the decoded bytes as they came; the download re-encodes each picture small.

namespace {

namespace fs = std::filesystem;

// A body value as text: absent and empty strings count as not given.
bool TextoDoCorpo(const json::Value& corpo, const char* chave, bool campo, std::string& valor) {
  const json::Value* v = corpo.Find(chave);
  if (!v) return false;
  if (campo) {
    const TOrvValor t = ValorJSONCampo(TFieldType::dtWideString, json::TextForm(*v));
    valor = std::holds_alternative<std::string>(t) ? std::get<std::string>(t) : std::string();
  } else {
    valor = TiraAspas(json::TextForm(*v));
  }
  return !valor.empty();
}

bool ExisteCodigo(TDM& dm, const char* tabela, const std::string& codigo) {
  TOrvQuery q(&dm.OrvDtERP);
  q.SQL.Add("SELECT CODIGO");
  q.SQL.Add("FROM " + dm.DBLocal(tabela));
  q.SQL.Add("WHERE CODIGO = " + QuotedStr(codigo));
  q.Open();
  return !q.Eof();
}

// The folder below the home, each level made when missing (found in any letter case).
fs::path PastaDaHome(const std::string& relativa) {
  const fs::path pasta = CaminhoHome(relativa);
  fs::create_directories(pasta);
  return pasta;
}

struct TextosUpload {
  const char* prefixo;
  const char* tabela;
};

// Both uploads: the code (pattern first, so nothing odd reaches SQL or a path; then the
// table), the picture, then the file.
json::Value GravaImagem(TParametros& p, const TextosUpload& textos, bool codigoComoCampo,
                        const std::function<void(const std::string&, const std::string&)>& grava) {
  TDM& dm = *p.oDM;
  const std::string prefixo = textos.prefixo;
  try {
    if (!dm.ConectaBaseERP() || p.oPostJSON.size() == 0) return json::Value::Array();
    const json::Value corpo = p.oPostJSON[0].ToValue();
    if (!corpo.IsObject()) throw std::runtime_error("Invalid class typecast");
    std::string codigo, imagem;
    if (!TextoDoCorpo(corpo, "codigo", codigoComoCampo, codigo) || !CodigoArquivoSeguro(codigo) ||
        !ExisteCodigo(dm, textos.tabela, codigo))
      return ErroCliente(prefixo + "codigo inválido.");
    if (!TextoDoCorpo(corpo, "imagem", false, imagem))
      return ErroCliente(prefixo + "imagem inválida.");
    grava(codigo, DecodificaBase64MIME(imagem));
    return Resultado("Imagem gravada com sucesso.");
  } catch (const std::exception& e) {
    dm.GeraLog(prefixo + e.what());
    return ErroCliente(LimpaTextoJSON(prefixo + e.what()));
  }
}

json::Value ImagemProduto(TParametros& p) {
  std::string padrao;
  if (p.oPostJSON.size() > 0 && p.oPostJSON[0].IsObject())
    TextoDoCorpo(p.oPostJSON[0].ToValue(), "padrao", true, padrao);
  return GravaImagem(p, {"Erro ao processar imagem do produto: ", "PRODUTO"}, true,
                     [&](const std::string& codigo, const std::string& bytes) {
                       if (padrao == "S") {
                         GravaArquivoSubstituindo(
                             PastaDaHome("arquivos/imagens/produto") / (codigo + ".jpg"), bytes);
                         return;
                       }
                       GravaArquivoNovo(
                           PastaDaHome("arquivos/documentos/produto/" + codigo),
                           [&](int n) {
                             return n == 0 ? codigo + ".jpg"
                                           : codigo + "(" + std::to_string(n) + ").jpg";
                           },
                           bytes);
                     });
}

json::Value EstampaImagem(TParametros& p) {
  return GravaImagem(p, {"Não foi possível processar imagem estampa: ", "ESTAMPA"}, false,
                     [](const std::string& codigo, const std::string& bytes) {
                       GravaArquivoSubstituindo(
                           PastaDaHome("arquivos/imagens/estampa") / (codigo + ".jpg"), bytes);
                     });
}

// Where downloads read: [Caminho] path, relative to the home when not absolute; the home
// itself, where uploads write, when it is empty.
fs::path RaizImagens() {
  const fs::path orv = CaminhoHome("Orv.ini");
  const auto ini = IniEmCache(fs::exists(orv) ? orv : CaminhoHome("brisca.ini"));
  const std::string raiz = Apara(ini->ReadString("Caminho", "path", ""));
  return raiz.empty() ? HomeDir() : HomeDir() / raiz;
}

std::string LeArquivo(const fs::path& arquivo) {
  std::ifstream f(arquivo, std::ios::binary);
  if (!f) throw std::runtime_error("Não foi possível abrir " + arquivo.string());
  std::ostringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Client text and file names in a log line: one line, bounded.
std::string ParaLog(std::string_view texto) {
  std::string r(texto.substr(0, 400));
  for (char& c : r)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return r;
}

// The picture as the download sends it; null (logged) when it cannot be read.
json::Value ImagemCodificada(TDM& dm, const fs::path& arquivo) {
  try {
    return json::Value::String(Base64Bytes(MiniaturaJPEG(LeArquivo(arquivo))));
  } catch (const std::exception& e) {
    dm.GeraLog("Erro ao carregar imagem " + ParaLog(arquivo.string()) + ": " + ParaLog(e.what()));
    return json::Value::Null();
  }
}

json::Value EntradaImagem(json::Value imagem, const std::string& arquivo) {
  auto o = json::Value::Object();
  o.Add("imagem", std::move(imagem));
  o.Add("arquivo", json::Value::String(LimpaTextoJSON(arquivo)));
  return o;
}

bool NomeDeImagem(const std::string& nome) {
  const std::string m = MaiusculasAscii(nome);
  return m.find(".JPEG") != std::string::npos || m.find(".JPG") != std::string::npos ||
         m.find(".PNG") != std::string::npos;
}

json::Value CarregaImagemProduto(TParametros& p) {
  TDM& dm = *p.oDM;
  const std::string codigo = p.Filtro("codigo");
  const bool produto = p.Filtro("tipo_item") == "P";
  const bool soPadrao = MaiusculasAscii(p.Filtro("img_padrao")) == "S";
  auto imagens = json::Value::Array();
  // The code becomes part of a path: one that could leave its folder reads as a product
  // without pictures.
  const bool seguro = CodigoArquivoSeguro(codigo);
  if (!seguro) dm.GeraLog("Código de imagem inválido: " + ParaLog(codigo));
  const fs::path raiz = RaizImagens();

  json::Value principal = json::Value::Null();
  if (seguro) {
    const fs::path arquivo = AchaCaminho(
        raiz, std::string(produto ? "arquivos/imagens/produto/" : "arquivos/imagens/material/") +
                  codigo + ".jpg");
    std::error_code ec;
    if (fs::is_regular_file(arquivo, ec)) principal = ImagemCodificada(dm, arquivo);
  }
  imagens.Push(EntradaImagem(std::move(principal), codigo + ".jpg"));

  if (seguro && produto && !soPadrao) {
    std::vector<std::pair<std::string, fs::path>> documentos;  // upper-case name, file
    std::error_code ec;
    const fs::path pasta = AchaCaminho(raiz, "arquivos/documentos/produto/" + codigo);
    for (fs::directory_iterator it(pasta, ec), fim; !ec && it != fim; it.increment(ec)) {
      std::error_code ecTipo;
      const std::string nome = it->path().filename().string();
      if (it->is_regular_file(ecTipo) && NomeDeImagem(nome))
        documentos.emplace_back(MaiusculasAscii(nome), it->path());
    }
    // As a file system that ignores case lists them.
    std::sort(documentos.begin(), documentos.end());
    for (const auto& [chave, arquivo] : documentos) {
      json::Value imagem = ImagemCodificada(dm, arquivo);
      if (imagem.IsNull()) continue;
      imagens.Push(EntradaImagem(std::move(imagem), arquivo.filename().string()));
    }
  }

  auto o = json::Value::Object();
  o.Add("codigo", json::Value::String(LimpaTextoJSON(codigo)));
  o.Add("imagens", std::move(imagens));
  auto r = json::Value::Array();
  r.Push(std::move(o));
  return r;
}

}  // namespace

}  // namespace orv
