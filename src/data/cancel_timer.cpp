#include "data/cancel_timer.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "data/drivers/driver.h"

namespace orv {

using Relogio = std::chrono::steady_clock;

struct TVigiaTempo::Entrada {
  driver::Conexao* con;
  bool disparou = false;
  bool cancelando = false;
};

namespace {

class Temporizador {
 public:
  static Temporizador& Instancia() {
    static Temporizador t;
    return t;
  }

  void Registra(const std::shared_ptr<TVigiaTempo::Entrada>& e, Relogio::time_point quando) {
    std::lock_guard lock(mutex_);
    if (!thread_.joinable()) thread_ = std::thread([this] { Laco(); });
    fila_.emplace(quando, e);
    cv_.notify_all();
  }

  void Remove(const std::shared_ptr<TVigiaTempo::Entrada>& e) {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return !e->cancelando; });
    for (auto it = fila_.begin(); it != fila_.end(); ++it)
      if (it->second == e) {
        fila_.erase(it);
        break;
      }
  }

  bool Disparou(const std::shared_ptr<TVigiaTempo::Entrada>& e) {
    std::lock_guard lock(mutex_);
    return e->disparou;
  }

  ~Temporizador() {
    {
      std::lock_guard lock(mutex_);
      fim_ = true;
      cv_.notify_all();
    }
    if (thread_.joinable()) thread_.join();
  }

 private:
  void Laco() {
    std::unique_lock lock(mutex_);
    while (!fim_) {
      if (fila_.empty()) {
        cv_.wait(lock);
        continue;
      }
      auto it = fila_.begin();
      const Relogio::time_point quando = it->first;  // the entry may go while we wait
      if (Relogio::now() < quando) {
        cv_.wait_until(lock, quando);
        continue;
      }
      auto e = it->second;
      fila_.erase(it);
      e->disparou = true;
      e->cancelando = true;
      lock.unlock();
      e->con->Cancela();
      lock.lock();
      e->cancelando = false;
      fila_.emplace(Relogio::now() + std::chrono::milliseconds(250), e);
      cv_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  std::multimap<Relogio::time_point, std::shared_ptr<TVigiaTempo::Entrada>> fila_;
  std::thread thread_;
  bool fim_ = false;
};

}  // namespace

TVigiaTempo::TVigiaTempo(driver::Conexao& con, int ms) : entrada_(std::make_shared<Entrada>()) {
  entrada_->con = &con;
  Temporizador::Instancia().Registra(entrada_, Relogio::now() + std::chrono::milliseconds(ms));
}

TVigiaTempo::~TVigiaTempo() { Temporizador::Instancia().Remove(entrada_); }

bool TVigiaTempo::Disparou() const { return Temporizador::Instancia().Disparou(entrada_); }

}  // namespace orv
