#include "service/http_server.h"

#include <atomic>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <mutex>
#include <optional>
#include <thread>

namespace orv {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

struct ServidorHttp::Impl {
  ConfigServidorHttp cfg;
  Manipulador manipulador;
  AoReceberCabecalhos aoCabecalhos;
  AoErroConexao aoErro;
  AoConexaoTls aoTls;

  // Declared before the io_context: sessions destroyed with its pending handlers still count
  // themselves out.
  std::atomic<int> conexoes{0};
  std::mutex estado;
  bool iniciado = false;
  bool parado = false;
  std::unique_ptr<asio::thread_pool> trabalhadores;
  asio::io_context ioc;
  std::vector<std::shared_ptr<tcp::acceptor>> aceitadores;
  std::vector<std::thread> threads;

  void Erro(unsigned short porta, const std::string& ip, const std::string& msg) {
    if (aoErro) aoErro(porta, ip, msg);
  }
};

namespace {

constexpr auto kTempoDescarte = std::chrono::seconds(2);

template <class Stream>
class Sessao : public std::enable_shared_from_this<Sessao<Stream>> {
 public:
  static constexpr bool kTls = !std::is_same_v<Stream, beast::tcp_stream>;

  template <class... Args>
  Sessao(ServidorHttp::Impl& srv, unsigned short porta, std::string ip, Args&&... args)
      : srv_(srv), stream_(std::forward<Args>(args)...) {
    req_.portaLocal = porta;
    req_.ipCliente = std::move(ip);
    ++srv_.conexoes;
  }
  ~Sessao() { --srv_.conexoes; }

  void Inicia() {
    if constexpr (kTls) {
      if (srv_.aoTls) srv_.aoTls(req_.portaLocal);
      beast::get_lowest_layer(stream_).expires_after(srv_.cfg.tempoLeitura);
      stream_.async_handshake(asio::ssl::stream_base::server,
                              [self = this->shared_from_this()](beast::error_code ec) {
                                if (ec) return self->Falha(ec);
                                self->LeCabecalhos();
                              });
    } else {
      LeCabecalhos();
    }
  }

 private:
  void LeCabecalhos() {
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(srv_.cfg.limiteCabecalho));
    parser_->body_limit(srv_.cfg.limiteCorpo);
    beast::get_lowest_layer(stream_).expires_after(srv_.cfg.tempoLeitura);
    http::async_read_header(stream_, buffer_, *parser_,
                            [self = this->shared_from_this()](beast::error_code ec, size_t) {
                              self->AoCabecalhos(ec);
                            });
  }

  void AoCabecalhos(beast::error_code ec) {
    // A declared length over the limit already fails the header read.
    if (ec == http::error::body_limit) return CorpoGrande();
    if (ec) return Falha(ec);
    const auto& msg = parser_->get();
    req_.metodo = std::string(msg.method_string());
    req_.alvo = std::string(msg.target());
    for (const auto& campo : msg) req_.cabecalhos.emplace_back(campo.name_string(), campo.value());
    if (srv_.aoCabecalhos) srv_.aoCabecalhos(req_);
    if (auto tam = parser_->content_length(); tam && *tam > srv_.cfg.limiteCorpo)
      return CorpoGrande();
    http::async_read(stream_, buffer_, *parser_,
                     [self = this->shared_from_this()](beast::error_code ec, size_t) {
                       self->AoCorpo(ec);
                     });
  }

  void AoCorpo(beast::error_code ec) {
    if (ec == http::error::body_limit) return CorpoGrande();
    if (ec) return Falha(ec);
    req_.corpo = std::move(parser_->get().body());
    parser_.reset();
    beast::get_lowest_layer(stream_).expires_never();
    asio::post(*srv_.trabalhadores, [self = this->shared_from_this()] {
      RespostaHttp r;
      try {
        r = self->srv_.manipulador(self->req_);
      } catch (const std::exception& e) {
        r = RespostaHttp{500, {{"Content-Type", "text/plain; charset=utf-8"}}, e.what(), false};
      } catch (...) {
        r = RespostaHttp{500, {{"Content-Type", "text/plain; charset=utf-8"}}, "Erro desconhecido", false};
      }
      auto ex = self->stream_.get_executor();
      asio::post(ex, [self, r = std::move(r)]() mutable { self->Escreve(std::move(r)); });
    });
  }

  // The body is refused without reading it; the rest of it is drained after the answer so the
  // client sees the answer rather than a reset.
  void CorpoGrande() {
    descartar_ = true;
    RespostaHttp r;
    r.status = 413;
    r.cabecalhos = {{"Access-Control-Allow-Origin", "*"},
                    {"Content-Type", "application/json; charset=utf-8"}};
    r.corpo = "[{\"method-error-400\":\"Corpo da requisição excede o limite de " +
              std::to_string(srv_.cfg.limiteCorpo) + " bytes.\"}]";
    srv_.Erro(req_.portaLocal, req_.ipCliente, "corpo da requisição acima do limite");
    Escreve(std::move(r));
  }

  void Escreve(RespostaHttp r) {
    res_.version(11);
    res_.result(static_cast<http::status>(r.status));
    for (auto& [k, v] : r.cabecalhos) res_.insert(k, v);
    res_.keep_alive(false);
    if (!r.semCorpo) res_.body() = std::move(r.corpo);
    res_.prepare_payload();
    beast::get_lowest_layer(stream_).expires_after(srv_.cfg.tempoLeitura);
    http::async_write(stream_, res_, [self = this->shared_from_this()](beast::error_code ec, size_t) {
      if (ec) self->Falha(ec);
      else self->Fecha();
    });
  }

  void Fecha() {
    if constexpr (kTls) {
      beast::get_lowest_layer(stream_).expires_after(kTempoDescarte);
      stream_.async_shutdown([self = this->shared_from_this()](beast::error_code) {
        beast::error_code ignora;
        beast::get_lowest_layer(self->stream_).socket().close(ignora);
      });
    } else {
      beast::error_code ignora;
      auto& sock = stream_.socket();
      sock.shutdown(tcp::socket::shutdown_send, ignora);
      if (!descartar_) {
        sock.close(ignora);
        return;
      }
      stream_.expires_after(kTempoDescarte);
      Descarta();
    }
  }

  void Descarta() {
    stream_.async_read_some(asio::buffer(lixo_), [self = this->shared_from_this()](
                                                     beast::error_code ec, size_t) {
      if (ec) {
        beast::error_code ignora;
        self->stream_.socket().close(ignora);
        return;
      }
      self->Descarta();
    });
  }

  void Falha(beast::error_code ec) {
    if (ec == http::error::end_of_stream || ec == asio::error::operation_aborted) return;
    if (ec == http::error::header_limit && !respondeu_) {
      respondeu_ = true;
      RespostaHttp r{431, {{"Content-Type", "text/plain; charset=utf-8"}},
                     "Cabeçalhos da requisição acima do limite", false};
      srv_.Erro(req_.portaLocal, req_.ipCliente, ec.message());
      return Escreve(std::move(r));
    }
    srv_.Erro(req_.portaLocal, req_.ipCliente,
              ec == beast::error::timeout ? "tempo de leitura esgotado" : ec.message());
    beast::error_code ignora;
    beast::get_lowest_layer(stream_).socket().close(ignora);
  }

  ServidorHttp::Impl& srv_;
  Stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  http::response<http::string_body> res_;
  RequisicaoHttp req_;
  bool descartar_ = false;
  bool respondeu_ = false;
  std::array<char, 8192> lixo_{};
};

void Aceita(ServidorHttp::Impl& srv, std::shared_ptr<tcp::acceptor> aceitador,
            std::shared_ptr<asio::ssl::context> tls, unsigned short porta) {
  aceitador->async_accept(asio::make_strand(srv.ioc), [&srv, aceitador, tls, porta](
                                                         beast::error_code ec, tcp::socket sock) {
    if (ec == asio::error::operation_aborted || !aceitador->is_open()) return;
    if (ec) {
      // Out of descriptors and the like: back off a little instead of spinning.
      auto t = std::make_shared<asio::steady_timer>(srv.ioc, std::chrono::milliseconds(50));
      t->async_wait([&srv, aceitador, tls, porta, t](beast::error_code) {
        Aceita(srv, aceitador, tls, porta);
      });
      return;
    }
    beast::error_code e2;
    auto remoto = sock.remote_endpoint(e2);
    std::string ip;
    if (!e2) {
      auto a = remoto.address();
      // The listener takes both families on one socket: show IPv4 clients as IPv4.
      if (a.is_v6() && a.to_v6().is_v4_mapped())
        a = asio::ip::make_address_v4(asio::ip::v4_mapped, a.to_v6());
      ip = a.to_string();
    }
    if (srv.conexoes.load() >= srv.cfg.maxConexoes) {
      srv.Erro(porta, ip, "limite de conexões atingido");
      sock.close(e2);
    } else if (tls) {
      std::make_shared<Sessao<beast::ssl_stream<beast::tcp_stream>>>(srv, porta, ip, std::move(sock),
                                                                     *tls)
          ->Inicia();
    } else {
      std::make_shared<Sessao<beast::tcp_stream>>(srv, porta, ip, std::move(sock))->Inicia();
    }
    Aceita(srv, aceitador, tls, porta);
  });
}

}  // namespace

ServidorHttp::ServidorHttp(ConfigServidorHttp config, Manipulador manipulador,
                           AoReceberCabecalhos aoCabecalhos, AoErroConexao aoErro,
                           AoConexaoTls aoTls)
    : impl_(std::make_unique<Impl>()) {
  impl_->cfg = config;
  impl_->manipulador = std::move(manipulador);
  impl_->aoCabecalhos = std::move(aoCabecalhos);
  impl_->aoErro = std::move(aoErro);
  impl_->aoTls = std::move(aoTls);
  impl_->trabalhadores = std::make_unique<asio::thread_pool>(std::max(1, config.trabalhadores));
}

ServidorHttp::~ServidorHttp() { Para(); }

unsigned short ServidorHttp::Escuta(unsigned short porta,
                                    std::shared_ptr<asio::ssl::context> tls) {
  auto aceitador = std::make_shared<tcp::acceptor>(impl_->ioc);
  beast::error_code ec;
  tcp::endpoint ponto(tcp::v6(), porta);
  aceitador->open(ponto.protocol(), ec);
  if (!ec) {
    aceitador->set_option(asio::ip::v6_only(false), ec);  // both families on one socket
    ec = {};
  } else {
    ponto = tcp::endpoint(tcp::v4(), porta);
    aceitador->open(ponto.protocol(), ec);
  }
  if (!ec) aceitador->set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) aceitador->bind(ponto, ec);
  if (!ec) aceitador->listen(impl_->cfg.filaAceite, ec);
  if (ec)
    throw std::runtime_error("Não foi possível escutar na porta " + std::to_string(porta) + ": " +
                             ec.message());
  unsigned short real = aceitador->local_endpoint().port();
  impl_->aceitadores.push_back(aceitador);
  Aceita(*impl_, aceitador, std::move(tls), real);
  return real;
}

void ServidorHttp::Inicia() {
  std::lock_guard lock(impl_->estado);
  if (impl_->iniciado) return;
  impl_->iniciado = true;
  for (int i = 0; i < std::max(1, impl_->cfg.threadsIO); ++i)
    impl_->threads.emplace_back([this] { impl_->ioc.run(); });
}

void ServidorHttp::Para() {
  std::lock_guard lock(impl_->estado);
  if (impl_->parado) return;
  impl_->parado = true;
  for (auto& a : impl_->aceitadores)
    asio::post(impl_->ioc, [a] {
      beast::error_code ignora;
      a->close(ignora);
    });
  // Let requests in flight finish and be answered, for a while.
  auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (impl_->iniciado && impl_->conexoes.load() > 0 && std::chrono::steady_clock::now() < limite)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  impl_->ioc.stop();
  for (auto& t : impl_->threads) t.join();
  impl_->threads.clear();
  impl_->trabalhadores->stop();
  impl_->trabalhadores->join();
}

}  // namespace orv
