#pragma once

namespace orv {

// The per-request data module. It owns the request's ERP and configuration connections;
// the pipeline closes them when the request ends, whatever happened.
class TDM {
 public:
  TDM();
  virtual ~TDM();
  TDM(const TDM&) = delete;
  TDM& operator=(const TDM&) = delete;

  // Closes the configuration connection, then the ERP connection; uncommitted work rolls back.
  void FechaConexoes();
};

}  // namespace orv
