#pragma once
// Command time limits. Firebird 3 has no statement time-out, so one timer thread per process
// cancels the running operation of a connection once its limit passes (the same path serves
// PostgreSQL, whose cancel request needs no server setting).
#include <memory>

namespace orv {

namespace driver {
class Conexao;
}

// While alive, cancels `con`'s running operation after `ms` milliseconds, and again every
// 250 ms while the operation still runs (a cancel that arrives before the operation starts
// is lost on some engines). Cancels run on helper threads, so a slow one holds up no other
// limit; the destructor waits only for this entry's own cancel, which the driver bounds.
class TVigiaTempo {
 public:
  TVigiaTempo(driver::Conexao& con, int ms);
  ~TVigiaTempo();
  TVigiaTempo(const TVigiaTempo&) = delete;
  TVigiaTempo& operator=(const TVigiaTempo&) = delete;

  bool Disparou() const;

  struct Entrada;

 private:
  std::shared_ptr<Entrada> entrada_;
};

}  // namespace orv
