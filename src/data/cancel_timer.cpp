#include "data/cancel_timer.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "data/drivers/driver.h"

namespace orv {

using Relogio = std::chrono::steady_clock;

struct TVigiaTempo::Entrada {
  driver::Conexao* con;
  bool disparou = false;
  bool cancelando = false;  // sent to a helper, not yet back
};

namespace {

// Cancels run here, never on the timer thread: a cancel that hangs (a server that takes the
// request and never answers) would take every other statement's time limit with it. Each
// driver bounds its own cancel in time; the helpers grow with the cancels in flight, up to a
// few, so one slow cancel delays no other.
class Ajudantes {
 public:
  static Ajudantes& Instancia() {
    static Ajudantes a;
    return a;
  }

  void Envia(std::function<void()> tarefa) {
    std::lock_guard lock(m_);
    fila_.push_back(std::move(tarefa));
    if (livres_ == 0 && static_cast<int>(threads_.size()) < kMaximo)
      threads_.emplace_back([this] { Laco(); });
    cv_.notify_one();
  }

  ~Ajudantes() {
    {
      std::lock_guard lock(m_);
      fim_ = true;
      cv_.notify_all();
    }
    for (auto& t : threads_) t.join();
  }

 private:
  static constexpr int kMaximo = 8;
  void Laco() {
    std::unique_lock lock(m_);
    while (true) {
      ++livres_;
      cv_.wait(lock, [&] { return fim_ || !fila_.empty(); });
      --livres_;
      if (fila_.empty()) return;  // ending
      auto tarefa = std::move(fila_.front());
      fila_.pop_front();
      lock.unlock();
      tarefa();
      lock.lock();
    }
  }

  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> fila_;
  std::vector<std::thread> threads_;
  int livres_ = 0;
  bool fim_ = false;
};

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

  // Waits for this entry's cancel in flight, if any (the connection must outlive it); the
  // driver bounds that in time.
  void Remove(const std::shared_ptr<TVigiaTempo::Entrada>& e) {
    std::unique_lock lock(mutex_);
    for (auto it = fila_.begin(); it != fila_.end(); ++it)
      if (it->second == e) {
        fila_.erase(it);
        break;
      }
    fim_cancelamento_.wait(lock, [&] { return !e->cancelando; });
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
      if (!e->cancelando) {  // one cancel in flight per statement
        e->cancelando = true;
        Ajudantes::Instancia().Envia([this, e] {
          try {
            e->con->Cancela();
          } catch (...) {
          }
          std::lock_guard l(mutex_);
          e->cancelando = false;
          fim_cancelamento_.notify_all();
        });
      }
      fila_.emplace(Relogio::now() + std::chrono::milliseconds(250), e);
    }
  }

  std::mutex mutex_;
  std::condition_variable cv_, fim_cancelamento_;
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
