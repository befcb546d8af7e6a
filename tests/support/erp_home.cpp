#include "support/erp_home.h"

namespace orv::teste {

std::string SecaoBanco(const BaseTeste& base) {
  TOrvDatabase db;
  base.Configura(db);
  std::string servidor = db.HostName;
  if (db.DriverID == "PG") servidor += ":" + std::to_string(db.Port);
  return "[Banco]\nBanco=" + std::string(db.DriverID == "PG" ? "POSTGRES" : "FIREBIRD") +
         "\nServidor=" + servidor + "\nBase=" + db.Database + "\nusuario=" + db.User +
         "\nsenha=" + db.Password + "\n";
}

}  // namespace orv::teste
