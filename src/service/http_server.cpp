#include "service/http_server.h"

#include <atomic>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

#include "common/texto.h"

namespace orv {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// Workers started when requests queue and none is idle, up to a cap; a worker idle for a
// while ends. Database calls block, so the cap is far above the core count. The threads are
// detached and keep the pool alive themselves, so stopping can wait for them with a bound.
class PoolTrabalho : public std::enable_shared_from_this<PoolTrabalho> {
 public:
  PoolTrabalho(int maximo, std::chrono::seconds ocioso)
      : maximo_(std::max(1, maximo)), ocioso_(ocioso) {}

  void Posta(std::function<void()> tarefa) {
    std::unique_lock lk(m_);
    if (parando_) return;
    fila_.push_back(std::move(tarefa));
    if (static_cast<int>(fila_.size()) > ociosos_ && vivos_ < maximo_) {
      try {
        std::thread([self = shared_from_this()] { self->Laco(); }).detach();
        ++vivos_;
        return;
      } catch (const std::system_error&) {
        // No thread to be had: a running worker takes it, or the wait limit answers it.
      }
    }
    cv_.notify_one();
  }

  // Tasks waiting for a worker, and tasks finished since the start.
  std::pair<size_t, uint64_t> Andamento() {
    std::lock_guard lk(m_);
    return {fila_.size(), feitas_};
  }

  // Drops what waits and waits up to `limite` for the running tasks. False when some still run.
  bool Para(std::chrono::steady_clock::time_point limite) {
    std::deque<std::function<void()>> descartadas;
    std::unique_lock lk(m_);
    parando_ = true;
    descartadas.swap(fila_);
    cv_.notify_all();
    lk.unlock();
    descartadas.clear();
    lk.lock();
    return fim_.wait_until(lk, limite, [this] { return vivos_ == 0; });
  }

 private:
  void Laco() {
    std::unique_lock lk(m_);
    for (;;) {
      if (fila_.empty() && !parando_) {
        ++ociosos_;
        bool chegou = cv_.wait_for(lk, ocioso_, [this] { return !fila_.empty() || parando_; });
        --ociosos_;
        if (!chegou) break;
      }
      if (fila_.empty()) break;
      auto tarefa = std::move(fila_.front());
      fila_.pop_front();
      lk.unlock();
      tarefa();
      tarefa = nullptr;  // the session goes before the lock is taken again
      lk.lock();
      ++feitas_;
    }
    --vivos_;
    fim_.notify_all();
  }

  const int maximo_;
  const std::chrono::seconds ocioso_;
  std::mutex m_;
  std::condition_variable cv_, fim_;
  std::deque<std::function<void()>> fila_;
  int vivos_ = 0, ociosos_ = 0;
  uint64_t feitas_ = 0;
  bool parando_ = false;
};

}  // namespace

class SessaoEmCabecalho {
 public:
  virtual ~SessaoEmCabecalho() = default;
  // Closes the connection on its own executor if it is still reading its head.
  virtual void Expulsa() = 0;

  struct Entrada {
    SessaoEmCabecalho* sessao;
    std::weak_ptr<SessaoEmCabecalho> viva;
  };
  // Under Impl::mCabecalho: whether the session is in the list, and where.
  bool naLista = false;
  std::list<Entrada>::iterator posicao;
};

struct ServidorHttp::Impl {
  ConfigServidorHttp cfg;
  Manipulador manipulador;
  AoReceberCabecalhos aoCabecalhos;
  AoErroConexao aoErro;
  AoConexaoTls aoTls;
  SemTrabalhador semTrabalhador;
  AoResponder aoResponder;

  std::atomic<int> emAndamento{0};
  std::atomic<uint64_t> handshakesRecusados{0}, corposGrandes{0}, cabecalhosGrandes{0};

  // Declared before the io_context: sessions destroyed with its pending handlers still count
  // themselves out.
  std::atomic<int> conexoes{0};
  std::mutex mPorIP;
  std::unordered_map<std::string, int> porIP;
  std::mutex estado;
  bool iniciado = false;
  bool parado = false;
  asio::io_context ioc;
  // Once the listeners close, a request on a worker leaves the io_context nothing to wait
  // for: without this it would return, and the worker's answer would never be written.
  asio::executor_work_guard<asio::io_context::executor_type> trabalho{ioc.get_executor()};
  std::vector<std::shared_ptr<tcp::acceptor>> aceitadores;
  std::vector<std::thread> threads;
  // Declared after the io_context so they go first: their pending tasks hold sessions whose
  // sockets belong to it.
  asio::thread_pool sondas{1};
  std::shared_ptr<PoolTrabalho> trabalhadores;
  std::atomic<uint64_t> feitasNaPulsacao{0};
  // Connections still reading their request head, oldest first: at the connection cap the
  // oldest of them makes room, so clients that trickle a head cannot keep everyone out.
  std::mutex mCabecalho;
  std::list<SessaoEmCabecalho::Entrada> emCabecalho;

  void Erro(unsigned short porta, const std::string& ip, const std::string& msg) {
    if (aoErro) aoErro(porta, ip, msg);
  }
  bool Entra(const std::string& ip) {
    std::lock_guard lk(mPorIP);
    int& n = porIP[ip];
    if (n >= cfg.maxConexoesPorIP) {
      if (n == 0) porIP.erase(ip);
      return false;
    }
    ++n;
    return true;
  }
  void Sai(const std::string& ip) {
    std::lock_guard lk(mPorIP);
    auto it = porIP.find(ip);
    if (it != porIP.end() && --it->second <= 0) porIP.erase(it);
  }
  // Closes the oldest connection still reading its head; false when there is none.
  bool ExpulsaMaisAntiga() {
    std::shared_ptr<SessaoEmCabecalho> alvo;
    {
      std::lock_guard lk(mCabecalho);
      // An entry whose session is already ending is dropped here; that session's destructor
      // then finds itself out of the list.
      while (!alvo && !emCabecalho.empty()) {
        emCabecalho.front().sessao->naLista = false;
        alvo = emCabecalho.front().viva.lock();
        emCabecalho.pop_front();
      }
    }
    if (!alvo) return false;
    alvo->Expulsa();
    return true;
  }
};

namespace {

constexpr auto kTempoDescarte = std::chrono::seconds(2);
constexpr std::string_view kContinua = "HTTP/1.1 100 Continue\r\n\r\n";

// Errors of a request that is not HTTP as it should be: the client gets a 400.
bool Malformada(const beast::error_code& ec) {
  if (ec.category() != http::make_error_code(http::error::bad_method).category()) return false;
  switch (static_cast<http::error>(ec.value())) {
    case http::error::end_of_stream:
    case http::error::partial_message:
    case http::error::need_more:
    case http::error::need_buffer:
    case http::error::end_of_chunk:
    case http::error::header_limit:
    case http::error::body_limit:
    case http::error::stale_parser:
    case http::error::short_read:
      return false;
    default:
      return true;
  }
}

// An absolute-form target ("http://host/path?q") names the same operation as its path.
std::string AlvoOrigem(std::string alvo) {
  std::string inicio = MaiusculasAscii(alvo.substr(0, 8));
  size_t esquema = inicio.rfind("HTTP://", 0) == 0 ? 7 : inicio.rfind("HTTPS://", 0) == 0 ? 8 : 0;
  if (!esquema) return alvo;
  size_t barra = alvo.find_first_of("/?", esquema);
  if (barra == std::string::npos) return "/";
  std::string resto = alvo.substr(barra);
  return resto[0] == '?' ? "/" + resto : resto;
}

RespostaHttp Ocupado() {
  RespostaHttp r;
  r.status = 503;
  r.cabecalhos = {{"Access-Control-Allow-Origin", "*"},
                  {"Content-Type", "application/json; charset=utf-8"},
                  {"Retry-After", "5"}};
  r.corpo = "[{\"method-error-500\":\"Servidor ocupado. Tente novamente em instantes.\"}]";
  return r;
}

template <class Stream>
class Sessao : public std::enable_shared_from_this<Sessao<Stream>>, public SessaoEmCabecalho {
 public:
  static constexpr bool kTls = !std::is_same_v<Stream, beast::tcp_stream>;

  template <class... Args>
  Sessao(ServidorHttp::Impl& srv, unsigned short porta, std::string ip, Args&&... args)
      : srv_(srv),
        stream_(std::forward<Args>(args)...),
        // A chunk-size line or trailer never ending must not grow the buffer without end.
        buffer_(std::max<size_t>(srv.cfg.limiteCabecalho, 64 * 1024) + 16 * 1024),
        espera_(stream_.get_executor()),
        inicio_(std::chrono::steady_clock::now()) {
    req_.portaLocal = porta;
    req_.ipCliente = std::move(ip);
    ++srv_.conexoes;
  }
  ~Sessao() {
    if (emAndamento_) --srv_.emAndamento;
    SaiDoCabecalho();
    srv_.Sai(req_.ipCliente);
    --srv_.conexoes;
  }

  void Inicia() {
    {
      std::lock_guard lk(srv_.mCabecalho);
      posicao = srv_.emCabecalho.insert(srv_.emCabecalho.end(), {this, this->weak_from_this()});
      naLista = true;
    }
    if constexpr (kTls) {
      if (srv_.aoTls) srv_.aoTls(req_.portaLocal);
      beast::get_lowest_layer(stream_).expires_after(TempoCabecalho());
      stream_.async_handshake(asio::ssl::stream_base::server,
                              [self = this->shared_from_this()](beast::error_code ec) {
                                if (ec) {
                                  self->srv_.handshakesRecusados.fetch_add(1, std::memory_order_relaxed);
                                  return self->Falha(ec);
                                }
                                self->LeCabecalhos();
                              });
    } else {
      LeCabecalhos();
    }
  }

 private:
  std::chrono::seconds TempoCabecalho() const {
    return std::min(srv_.cfg.tempoCabecalho, srv_.cfg.tempoLeitura);
  }

  void LeCabecalhos() {
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(srv_.cfg.limiteCabecalho));
    parser_->body_limit(srv_.cfg.limiteCorpo);
    beast::get_lowest_layer(stream_).expires_after(TempoCabecalho());
    http::async_read_header(stream_, buffer_, *parser_,
                            [self = this->shared_from_this()](beast::error_code ec, size_t) {
                              self->AoCabecalhos(ec);
                            });
  }

  void Expulsa() override {
    asio::post(stream_.get_executor(), [self = this->shared_from_this()] {
      if (!self->lendoCabecalho_) return;
      beast::error_code ignora;
      beast::get_lowest_layer(self->stream_).socket().close(ignora);
    });
  }

  void SaiDoCabecalho() {
    std::lock_guard lk(srv_.mCabecalho);
    if (naLista) srv_.emCabecalho.erase(posicao);
    naLista = false;
  }

  void AoCabecalhos(beast::error_code ec) {
    lendoCabecalho_ = false;
    SaiDoCabecalho();
    // A declared length over the limit already fails the header read.
    if (ec == http::error::body_limit) return CorpoGrande();
    if (ec) return Falha(ec);
    inicio_ = std::chrono::steady_clock::now();
    const auto& msg = parser_->get();
    req_.metodo = std::string(msg.method_string());
    req_.alvo = AlvoOrigem(std::string(msg.target()));
    for (const auto& campo : msg) req_.cabecalhos.emplace_back(campo.name_string(), campo.value());
    if (auto tam = parser_->content_length(); tam && *tam > srv_.cfg.limiteCorpo)
      return CorpoGrande();
    beast::get_lowest_layer(stream_).expires_after(srv_.cfg.tempoLeitura);
    if (IguaisSemCaixaAscii(Apara(std::string(msg[http::field::expect])), "100-continue") &&
        !parser_->is_done()) {
      asio::async_write(stream_, asio::buffer(kContinua.data(), kContinua.size()),
                        [self = this->shared_from_this()](beast::error_code ec, size_t) {
                          if (ec) return self->Falha(ec);
                          self->LeCorpo();
                        });
      return;
    }
    LeCorpo();
  }

  void LeCorpo() {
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
    emAndamento_ = true;
    srv_.emAndamento.fetch_add(1, std::memory_order_relaxed);
    auto self = this->shared_from_this();
    if (srv_.semTrabalhador && srv_.semTrabalhador(req_)) {
      asio::post(srv_.sondas, [self] { self->Atende(); });
      return;
    }
    // Whichever comes first takes the request: a worker, or the wait limit with a 503.
    espera_.expires_after(srv_.cfg.esperaMaxima);
    espera_.async_wait([self](beast::error_code ec) {
      if (ec || self->tomada_.exchange(true)) return;
      self->srv_.Erro(self->req_.portaLocal, self->req_.ipCliente,
                      "sem trabalhador livre: requisição recusada (503)");
      self->Escreve(Ocupado());
    });
    srv_.trabalhadores->Posta([self] {
      if (self->tomada_.exchange(true)) return;
      self->Atende();
    });
  }

  // Runs on a worker or the probe thread.
  void Atende() {
    RespostaHttp r;
    try {
      if (srv_.aoCabecalhos) srv_.aoCabecalhos(req_);
      r = srv_.manipulador(req_);
    } catch (const std::exception& e) {
      r = RespostaHttp{500, {{"Content-Type", "text/plain; charset=utf-8"}}, e.what(), false};
    } catch (...) {
      r = RespostaHttp{500, {{"Content-Type", "text/plain; charset=utf-8"}}, "Erro desconhecido", false};
    }
    asio::post(stream_.get_executor(),
               [self = this->shared_from_this(), r = std::move(r)]() mutable {
                 self->Escreve(std::move(r));
               });
  }

  // The body is refused without reading it; the rest of it is drained after the answer so the
  // client sees the answer rather than a reset.
  void CorpoGrande() {
    descartar_ = true;
    srv_.corposGrandes.fetch_add(1, std::memory_order_relaxed);
    // A declared length over the limit fails the head's read, after its request line: the
    // target is known, and names the operation in the metrics.
    if (req_.alvo.empty() && parser_) req_.alvo = AlvoOrigem(std::string(parser_->get().target()));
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
    espera_.cancel();
    if (emAndamento_) {
      emAndamento_ = false;
      srv_.emAndamento.fetch_sub(1, std::memory_order_relaxed);
    }
    if (srv_.aoResponder)
      srv_.aoResponder(req_, r.status, std::chrono::steady_clock::now() - inicio_);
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
    if (!respondeu_ && (ec == http::error::header_limit || Malformada(ec))) {
      respondeu_ = true;
      if (ec == http::error::header_limit)
        srv_.cabecalhosGrandes.fetch_add(1, std::memory_order_relaxed);
      srv_.Erro(req_.portaLocal, req_.ipCliente, ec.message());
      RespostaHttp r = ec == http::error::header_limit
                           ? RespostaHttp{431, {{"Content-Type", "text/plain; charset=utf-8"}},
                                          "Cabeçalhos da requisição acima do limite", false}
                           : RespostaHttp{400, {{"Content-Type", "text/plain; charset=utf-8"}},
                                          "Requisição malformada: " + ec.message(), false};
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
  asio::steady_timer espera_;
  std::atomic<bool> tomada_{false};
  std::chrono::steady_clock::time_point inicio_;  // the head's arrival
  bool emAndamento_ = false;  // counted in srv_.emAndamento until answered
  bool descartar_ = false;
  bool respondeu_ = false;
  bool lendoCabecalho_ = true;  // touched on the session's executor only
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
    // The address's own cap first: a refused client must not cost another its connection.
    if (srv.cfg.soLoopback && !EhLoopback(ip)) {
      srv.Erro(porta, ip, "conexão de fora da máquina recusada");
      sock.close(e2);
    } else if (!srv.Entra(ip)) {
      srv.Erro(porta, ip, "limite de conexões por IP atingido");
      sock.close(e2);
    } else if (srv.conexoes.load() >= srv.cfg.maxConexoes && !srv.ExpulsaMaisAntiga()) {
      srv.Sai(ip);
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
                           AoConexaoTls aoTls, SemTrabalhador semTrabalhador)
    : impl_(std::make_unique<Impl>()) {
  impl_->cfg = config;
  impl_->manipulador = std::move(manipulador);
  impl_->aoCabecalhos = std::move(aoCabecalhos);
  impl_->aoErro = std::move(aoErro);
  impl_->aoTls = std::move(aoTls);
  impl_->semTrabalhador = std::move(semTrabalhador);
  impl_->trabalhadores =
      std::make_shared<PoolTrabalho>(config.trabalhadores, config.ociosoTrabalhador);
}

ServidorHttp::~ServidorHttp() { Para(); }

namespace {
void BindEscuta(tcp::acceptor& aceitador, const tcp::endpoint& ponto, int fila,
                beast::error_code& ec) {
  aceitador.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) aceitador.bind(ponto, ec);
  if (!ec) aceitador.listen(fila, ec);
}
}  // namespace

bool EhLoopback(const std::string& ip) {
  beast::error_code ec;
  auto a = asio::ip::make_address(ip, ec);
  if (ec) return false;
  if (a.is_v4()) return a.to_v4().is_loopback();
  auto v6 = a.to_v6();
  if (v6.is_v4_mapped()) return asio::ip::make_address_v4(asio::ip::v4_mapped, v6).is_loopback();
  return v6.is_loopback();
}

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
  if (!ec) BindEscuta(*aceitador, ponto, impl_->cfg.filaAceite, ec);
  if (ec)
    throw std::runtime_error("Não foi possível escutar na porta " + std::to_string(porta) + ": " +
                             ec.message());
  unsigned short real = aceitador->local_endpoint().port();
  impl_->aceitadores.push_back(aceitador);
  Aceita(*impl_, aceitador, std::move(tls), real);
  return real;
}

unsigned short ServidorHttp::EscutaLocal(unsigned short porta) {
  auto v4 = std::make_shared<tcp::acceptor>(impl_->ioc);
  beast::error_code ec;
  tcp::endpoint ponto(asio::ip::address_v4::loopback(), porta);
  v4->open(ponto.protocol(), ec);
  if (!ec) BindEscuta(*v4, ponto, impl_->cfg.filaAceite, ec);
  if (ec)
    throw std::runtime_error("Não foi possível escutar em 127.0.0.1:" + std::to_string(porta) +
                             ": " + ec.message());
  unsigned short real = v4->local_endpoint().port();
  impl_->aceitadores.push_back(v4);
  Aceita(*impl_, v4, nullptr, real);
  // A host without IPv6 (or with ::1 taken) still answers on 127.0.0.1.
  auto v6 = std::make_shared<tcp::acceptor>(impl_->ioc);
  tcp::endpoint ponto6(asio::ip::address_v6::loopback(), real);
  v6->open(ponto6.protocol(), ec);
  if (!ec) v6->set_option(asio::ip::v6_only(true), ec);
  if (!ec) BindEscuta(*v6, ponto6, impl_->cfg.filaAceite, ec);
  if (!ec) {
    impl_->aceitadores.push_back(v6);
    Aceita(*impl_, v6, nullptr, real);
  }
  return real;
}

void ServidorHttp::DefineAoResponder(AoResponder aoResponder) {
  impl_->aoResponder = std::move(aoResponder);
}

void ServidorHttp::Inicia() {
  std::lock_guard lock(impl_->estado);
  if (impl_->iniciado) return;
  impl_->iniciado = true;
  for (int i = 0; i < std::max(1, impl_->cfg.threadsIO); ++i)
    impl_->threads.emplace_back([this] { impl_->ioc.run(); });
}

bool ServidorHttp::Para() {
  if (!impl_) return limpo_;
  std::lock_guard lock(impl_->estado);
  if (impl_->parado) return limpo_;
  impl_->parado = true;
  for (auto& a : impl_->aceitadores)
    asio::post(impl_->ioc, [a] {
      beast::error_code ignora;
      a->close(ignora);
    });
  // The I/O threads keep running meanwhile, so what finishes is answered.
  auto limite = std::chrono::steady_clock::now() + impl_->cfg.tempoParada;
  while (impl_->iniciado && impl_->conexoes.load() > 0 && std::chrono::steady_clock::now() < limite)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Workers before the io_context: a worker that ends posts its answer to it.
  limpo_ = impl_->trabalhadores->Para(std::chrono::steady_clock::now() + impl_->cfg.tempoFimTrabalho);
  impl_->sondas.join();
  impl_->trabalho.reset();
  impl_->ioc.stop();
  for (auto& t : impl_->threads) t.join();
  impl_->threads.clear();
  if (!limpo_) {
    // A worker still blocked in a call uses this state: it stays allocated for the little
    // while until the process ends.
    static_cast<void>(impl_.release());
  }
  return limpo_;
}

ServidorHttp::Estatisticas ServidorHttp::Le() const {
  Estatisticas e;
  e.conexoes = impl_->conexoes.load(std::memory_order_relaxed);
  e.emAndamento = impl_->emAndamento.load(std::memory_order_relaxed);
  e.aguardando = impl_->trabalhadores->Andamento().first;
  e.handshakesRecusados = impl_->handshakesRecusados.load(std::memory_order_relaxed);
  e.corposGrandes = impl_->corposGrandes.load(std::memory_order_relaxed);
  e.cabecalhosGrandes = impl_->cabecalhosGrandes.load(std::memory_order_relaxed);
  return e;
}

bool ServidorHttp::Pulsa(std::chrono::milliseconds limite) {
  // The I/O threads must never block: a task posted to them runs at once.
  struct Sinal {
    std::mutex m;
    std::condition_variable cv;
    bool feito = false;
  };
  auto sinal = std::make_shared<Sinal>();
  asio::post(impl_->ioc, [sinal] {
    std::lock_guard lk(sinal->m);
    sinal->feito = true;
    sinal->cv.notify_all();
  });
  {
    std::unique_lock lk(sinal->m);
    if (!sinal->cv.wait_for(lk, limite, [&] { return sinal->feito; })) return false;
  }
  // Workers may all be busy under load, which is no fault; stuck is work waiting while none
  // has finished since the last beat.
  auto [espera, feitas] = impl_->trabalhadores->Andamento();
  const uint64_t antes = impl_->feitasNaPulsacao.exchange(feitas);
  return espera == 0 || feitas != antes;
}

}  // namespace orv
