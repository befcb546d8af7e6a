#include "data/pool.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "data/database.h"
#include "data/drivers/driver.h"
#include "data/field_types.h"

namespace orv {

namespace {
using Relogio = std::chrono::steady_clock;

struct Ociosa {
  std::unique_ptr<driver::Conexao> con;
  Relogio::time_point desde;
};

std::string Chave(TOrvDatabase& db) {
  std::string k = db.DriverID;
  for (const auto& p : db.ParametrosConexao()) {
    k += '\n';
    k += p;
  }
  return k;
}

// A connection left idle for a while may have been dropped by the server or the network.
bool Viva(driver::Conexao& con, const std::string& driverId) {
  try {
    if (!con.Conectada()) return false;
    auto cmd = con.Prepara(driverId == "FB"    ? "SELECT 1 FROM RDB$DATABASE"
                           : driverId == "Ora" ? "SELECT 1 FROM DUAL"
                                               : "SELECT 1");
    cmd->Executa({});
    std::vector<TOrvValor> linha;
    while (cmd->Busca(linha)) {
    }
    if (con.EmTransacao()) con.Rollback(false);
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

struct TPoolConexoes::Impl {
  mutable std::mutex m;
  std::condition_variable livre;
  ConfigPool cfg;
  std::map<std::string, std::deque<Ociosa>> ociosas;  // newest at the back
  // Components holding a connection of ours, with the key it was lent under: the component's
  // settings may change before it gives the connection back.
  std::map<const TOrvDatabase*, std::string> emprestadas;
  int abertas = 0;
  uint64_t esperas = 0;
  Relogio::duration tempoEspera{};

  int TotalOciosas() const {
    int n = 0;
    for (const auto& [k, d] : ociosas) n += static_cast<int>(d.size());
    return n;
  }
  // Closes idle connections past their time; returns them to be disconnected outside the lock.
  void Expira(std::vector<std::unique_ptr<driver::Conexao>>& fechar) {
    auto limite = Relogio::now() - cfg.ocioso;
    for (auto it = ociosas.begin(); it != ociosas.end();) {
      auto& d = it->second;
      while (!d.empty() && d.front().desde < limite) {
        fechar.push_back(std::move(d.front().con));
        d.pop_front();
        --abertas;
      }
      it = d.empty() ? ociosas.erase(it) : std::next(it);
    }
  }
  // The oldest idle connection of any settings, to make room for other settings.
  bool LiberaOutra(std::vector<std::unique_ptr<driver::Conexao>>& fechar) {
    auto velha = ociosas.end();
    for (auto it = ociosas.begin(); it != ociosas.end(); ++it)
      if (!it->second.empty() &&
          (velha == ociosas.end() || it->second.front().desde < velha->second.front().desde))
        velha = it;
    if (velha == ociosas.end()) return false;
    fechar.push_back(std::move(velha->second.front().con));
    velha->second.pop_front();
    if (velha->second.empty()) ociosas.erase(velha);
    --abertas;
    return true;
  }
};

namespace {
void Fecha(std::vector<std::unique_ptr<driver::Conexao>>& fechar) {
  for (auto& c : fechar) {
    try {
      if (c) c->Desconecta();
    } catch (...) {
    }
  }
  fechar.clear();
}
}  // namespace

TPoolConexoes::TPoolConexoes() : impl_(new Impl) {}
TPoolConexoes::~TPoolConexoes() {
  // At exit the client libraries may already be gone: idle connections are left to the
  // operating system. The service empties the pool on shutdown.
  for (auto& [k, d] : impl_->ociosas)
    for (auto& o : d) (void)o.con.release();
  delete impl_;
}

TPoolConexoes& TPoolConexoes::Global() {
  static TPoolConexoes pool;
  return pool;
}

void TPoolConexoes::Configura(const ConfigPool& c) {
  {
    std::lock_guard lock(impl_->m);
    impl_->cfg = c;
  }
  if (!c.ativo) Esvazia();
}

ConfigPool TPoolConexoes::Config() const {
  std::lock_guard lock(impl_->m);
  return impl_->cfg;
}

void TPoolConexoes::Abre(TOrvDatabase& db, bool aguarda) {
  ConfigPool cfg = Config();
  if (!cfg.ativo) {
    db.Open();
    return;
  }
  db.Close();
  std::string chave = Chave(db);
  std::vector<std::unique_ptr<driver::Conexao>> fechar;
  std::unique_ptr<driver::Conexao> con;
  bool verificar = false, fora = false;
  {
    std::unique_lock lock(impl_->m);
    impl_->Expira(fechar);
    auto prazo = Relogio::now() + cfg.espera;
    std::optional<Relogio::time_point> esperou;
    // Counted under the lock it already holds: only waits pay for it.
    auto fimEspera = [&] {
      if (esperou) impl_->tempoEspera += Relogio::now() - *esperou;
    };
    while (true) {
      auto it = impl_->ociosas.find(chave);
      if (it != impl_->ociosas.end() && !it->second.empty()) {
        // The most recently used one is the likeliest to be alive and warm.
        Ociosa o = std::move(it->second.back());
        it->second.pop_back();
        if (it->second.empty()) impl_->ociosas.erase(it);
        verificar = Relogio::now() - o.desde > cfg.verificaApos;
        con = std::move(o.con);
        fimEspera();
        break;
      }
      if (impl_->abertas < cfg.maximo || impl_->LiberaOutra(fechar)) {
        ++impl_->abertas;  // reserved; connected below, outside the lock
        fimEspera();
        break;
      }
      if (!aguarda) {
        fora = true;
        break;
      }
      if (!esperou) {
        esperou = Relogio::now();
        ++impl_->esperas;
      }
      if (impl_->livre.wait_until(lock, prazo) == std::cv_status::timeout) {
        fimEspera();
        throw EDatabaseError("Tempo esgotado aguardando uma conexão livre com a base de dados.");
      }
    }
  }
  Fecha(fechar);
  if (fora) {  // not lent: Devolve closes it
    db.Open();
    return;
  }
  if (con) {
    // The reset its last borrower sent: by now its outcome has usually arrived.
    try {
      con->ConcluiReinicio();
    } catch (...) {
      try {
        con->Desconecta();
      } catch (...) {
      }
      con.reset();
    }
  }
  if (con && (verificar || !con->SessaoViva()) && !Viva(*con, db.DriverID)) {
    try {
      con->Desconecta();
    } catch (...) {
    }
    con.reset();  // replaced below by a new one, keeping its place in the count
  }
  if (!con) {
    try {
      con = driver::CriaConexao(db.DriverID);
      con->Conecta(db.ParametrosConexao());
    } catch (...) {
      std::lock_guard lock(impl_->m);
      --impl_->abertas;
      impl_->livre.notify_one();
      throw;
    }
  }
  db.AdotaConexao(std::move(con));
  std::lock_guard lock(impl_->m);
  impl_->emprestadas[&db] = chave;
}

void TPoolConexoes::Devolve(TOrvDatabase& db) {
  ConfigPool cfg = Config();
  bool nossa = false;
  std::string chave;
  {
    std::lock_guard lock(impl_->m);
    if (auto it = impl_->emprestadas.find(&db); it != impl_->emprestadas.end()) {
      nossa = true;
      chave = std::move(it->second);
      impl_->emprestadas.erase(it);
    }
  }
  if (nossa && !db.Connected()) {  // closed by its user meanwhile
    std::lock_guard lock(impl_->m);
    --impl_->abertas;
    impl_->livre.notify_one();
    return;
  }
  if (!nossa || !cfg.ativo) {
    if (nossa) {
      std::lock_guard lock(impl_->m);
      --impl_->abertas;
      impl_->livre.notify_one();
    }
    db.Close();
    return;
  }
  // Outside SQL may have changed the session; an engine that cannot reset it closes it.
  const bool alterada = db.SessaoAlterada();
  std::unique_ptr<driver::Conexao> con = db.ExtraiConexao(false);
  bool limpa = false, falhou = false;
  try {
    limpa = con && con->IniciaReinicio();
  } catch (...) {
    falhou = true;  // the rollback or the reset failed: the connection is not fit to keep
  }
  // A session lost during the request would fail every borrower that comes before the idle
  // check: it is dropped here.
  bool guarda = con && !falhou && con->Saudavel() && !con->EmTransacao() && (limpa || !alterada);
  {
    std::lock_guard lock(impl_->m);
    if (guarda) {
      impl_->ociosas[chave].push_back({std::move(con), Relogio::now()});
    } else {
      --impl_->abertas;
    }
  }
  impl_->livre.notify_one();
  if (con) {
    try {
      con->Desconecta();
    } catch (...) {
    }
  }
}

void TPoolConexoes::Esvazia() {
  std::vector<std::unique_ptr<driver::Conexao>> fechar;
  {
    std::lock_guard lock(impl_->m);
    for (auto& [k, d] : impl_->ociosas)
      for (auto& o : d) {
        fechar.push_back(std::move(o.con));
        --impl_->abertas;
      }
    impl_->ociosas.clear();
  }
  impl_->livre.notify_all();
  Fecha(fechar);
}

int TPoolConexoes::Abertas() const {
  std::lock_guard lock(impl_->m);
  return impl_->abertas;
}

TPoolConexoes::Estatisticas TPoolConexoes::Le() const {
  std::lock_guard lock(impl_->m);
  Estatisticas e;
  e.abertas = impl_->abertas;
  e.ociosas = impl_->TotalOciosas();
  e.emprestadas = static_cast<int>(impl_->emprestadas.size());
  e.esperas = impl_->esperas;
  e.tempoEspera = std::chrono::duration_cast<std::chrono::nanoseconds>(impl_->tempoEspera);
  return e;
}

int TPoolConexoes::Ociosas() const {
  std::lock_guard lock(impl_->m);
  return impl_->TotalOciosas();
}

}  // namespace orv
