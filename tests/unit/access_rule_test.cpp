// The access rule as one table: token list x port x operation x token, running and stopping.
#include <gtest/gtest.h>

#include "service/quillon.h"

namespace {

TEST(RegraAcesso, Table) {
  const orv::ListaTokens vazia;
  const orv::ListaTokens tokens({"Tok-Aurora-001", "ÁGUA-02"});
  struct Caso {
    const orv::ListaTokens* lista;
    bool https;
    const char* op;
    const char* token;
    bool parando;
    bool permitido;
  } casos[] = {
      // Tokens loaded.
      {&tokens, false, "CorLista", "Tok-Aurora-001", false, true},
      {&tokens, false, "CorLista", "tok-aurora-001", false, true},
      {&tokens, false, "CorLista", "água-02", false, true},
      {&tokens, false, "CorLista", "Tok-Aurora-00", false, false},
      {&tokens, false, "CorLista", "", false, false},
      {&tokens, false, "TesteConexao", "", false, true},
      {&tokens, false, "getversaoserv", "", false, true},
      {&tokens, false, "AlterarStatusFinanceiro", "", false, false},
      {&tokens, true, "AlterarStatusFinanceiro", "", false, true},
      {&tokens, false, "AlterarStatusFinanceiro", "TOK-AURORA-001", false, true},
      // Empty list: everything open but the bank's operation, which only HTTPS opens.
      {&vazia, false, "CorLista", "", false, true},
      {&vazia, false, "CorLista", "qualquer", false, true},
      {&vazia, false, "AlterarStatusFinanceiro", "", false, false},
      {&vazia, false, "alterarstatusfinanceiro", "x", false, false},
      {&vazia, true, "AlterarStatusFinanceiro", "", false, true},
      // Stopping: nothing that needs a token passes, whatever the list.
      {&vazia, false, "CorLista", "", true, false},
      {&tokens, false, "CorLista", "Tok-Aurora-001", true, false},
      {&tokens, false, "TesteConexao", "", true, true},
      {&vazia, false, "GetVersaoServ", "", true, true},
      {&vazia, true, "AlterarStatusFinanceiro", "", true, true},
  };
  for (const auto& c : casos)
    EXPECT_EQ(orv::RegraAcesso(*c.lista, c.op, c.token, c.https, c.parando), c.permitido)
        << (c.lista->empty() ? "vazia" : "tokens") << " https=" << c.https << " " << c.op << " '"
        << c.token << "' parando=" << c.parando;
}

}  // namespace
