// The order-row lock under which terminals change what an order holds (boxes, places).
#include <chrono>
#include <thread>

#include "common/texto.h"
#include "data/ponto_salvamento.h"
#include "data/query.h"
#include "dm/dm.h"

namespace orv {

namespace {

bool ConflitoDeBloqueio(const std::string& erro) {
  const std::string m = MaiusculasAscii(erro);
  return m.find("DEADLOCK") != std::string::npos || m.find("CONFLICT") != std::string::npos ||
         m.find("TIMEOUT EXPIRED") != std::string::npos;
}

}  // namespace

bool TDM::TravaPedido(const std::string& pNumero, const std::string& pEmpresa) {
  // A lock by SELECT, not by a dummy UPDATE: the ERP's triggers on PEDIDO must not fire.
  const std::string trava = OrvDtERP.DriverID == "FB" ? "FOR UPDATE WITH LOCK" : "FOR UPDATE";
  TOrvQuery q(&OrvDtERP);
  q.SQL.Add("SELECT NUMERO FROM " + DBLocal("PEDIDO", pEmpresa));
  q.SQL.Add("WHERE NUMERO = " + QuotedStr(pNumero));
  q.SQL.Add(trava);
  // Firebird waits for the holder and then reports an update conflict when it committed:
  // the next try reads the committed row and takes the lock.
  for (int tentativa = 1;; ++tentativa) {
    TPontoSalvamento ponto(OrvDtERP);
    try {
      q.Close();
      q.Open();
      ponto.Confirma();
      return !q.IsEmpty();
    } catch (const std::exception& e) {
      if (tentativa >= 10 || !ConflitoDeBloqueio(e.what())) throw;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20 * tentativa));
  }
}

}  // namespace orv
