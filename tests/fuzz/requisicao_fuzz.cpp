// The request head and its query string: the bytes a client sends, read by the HTTP parser
// with the server's limits, then the target, headers and query as the pipeline reads them.
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "api/query_params.h"
#include "service/http_types.h"

namespace http = boost::beast::http;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tam) {
  const std::string_view entrada(reinterpret_cast<const char*>(dados), tam);

  http::request_parser<http::string_body> parser;
  parser.header_limit(16 * 1024);
  parser.body_limit(64 * 1024);
  parser.eager(true);
  boost::beast::error_code ec;
  size_t lidos = 0;
  while (!ec && lidos < entrada.size() && !parser.is_done()) {
    const size_t n = parser.put(boost::asio::buffer(entrada.data() + lidos, entrada.size() - lidos), ec);
    if (ec == http::error::need_more) break;
    if (n == 0) break;
    lidos += n;
  }

  orv::RequisicaoHttp req;
  if (parser.is_header_done()) {
    const auto& msg = parser.get();
    req.metodo = std::string(msg.method_string());
    req.alvo = std::string(msg.target());
    for (const auto& campo : msg) req.cabecalhos.emplace_back(campo.name_string(), campo.value());
    req.corpo = msg.body();
  } else {
    // What the parser refuses still reaches the target readers through a plain split.
    const size_t espaco = entrada.find(' ');
    req.alvo = std::string(espaco == std::string_view::npos ? entrada : entrada.substr(espaco + 1));
  }

  const std::string caminho = req.Caminho();
  const std::string query = req.Query();
  const bool temQuery = req.alvo.find('?') != std::string::npos;
  if ((temQuery ? caminho + "?" + query : caminho) != req.alvo) std::abort();
  static const char* const kCharsets[] = {"", "utf-8", "iso-8859-1", "windows-1252", "latin1"};
  for (const char* cs : kCharsets) {
    const auto linhas = orv::DecodificaQuery(query, cs);
    orv::ValorFiltro(orv::MontaFiltros(linhas), "empresa");
  }
  orv::DecodificaQuery(query, req.Cabecalho("content-type"));
  orv::SeparaListaVirgulas(entrada);
  return 0;
}
