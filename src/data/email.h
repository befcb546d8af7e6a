#pragma once
// An outgoing message handed over to the mail sender outside this system: validated, stored
// as one EMAILS row under a number of its own, its attachments copied to a folder named after
// that number, where the sender picks them up.
//
//   TOrvEmail m;                        // one object per message
//   m.Automatico = true;                // errors to MensagemErro
//   m.Database = &dm.OrvDtERP;
//   m.CodUsuario = "50";
//   m.EMailDestinos = {"cliente@exemplo.com;rep@exemplo.com"};
//   m.Assunto = "Espelho de Pedido 00020";
//   m.Anexo = {"/caminho/00020-0001.pdf"};
//   if (!m.SalvaEMail()) ... m.MensagemErro ...
//
// SalvaEMail commits everything pending on the connection, the caller's work included.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "data/field_types.h"

namespace orv {

class TOrvDatabase;

// The sending user's mail account, from ACESSO_USUARIOS.
struct TRemetente {
  std::string Servidor;
  std::string EmailUsuario;
  std::string Senha;  // scrambled, as stored (DescodificaSenha)
  int32_t Porta = 0;
  std::string IdAutenticacao;  // at most one character
  std::string IdSeguro;        // at most one character
  std::string Usuario;
};

class TOrvEmail {
 public:
  // Create: empty lists, Automatico false, then NovoEMail.
  TOrvEmail();

  std::string IdEMail;
  TOrvDatabase* Database = nullptr;  // not owned
  std::string CodUsuario;
  std::string Assunto;
  std::vector<std::string> EMailDestinos;
  std::vector<std::string> EMailCC;
  std::vector<std::string> Corpo;
  std::vector<std::string> Anexo;  // full paths
  TDataHora DtEnvio;
  uint8_t IdStatus = 0;
  TRemetente Remetente;
  std::string MensagemErro;
  std::string PastaAnexos;  // blank: the home directory
  bool Automatico = false;  // false: errors go to the daily log

  // The time messages are numbered and stamped with; tests set it.
  std::function<TDataHora()> Relogio;
  // Key of DescodificaSenha: [HashSenha] ChaveEmail of Orv.ini, read on creation.
  std::string ChaveSenha;

  // Resets everything but IdEMail, DtEnvio, PastaAnexos, Automatico and MensagemErro.
  void NovoEMail();
  // Validates, stores and copies the attachments; true on success.
  bool SalvaEMail();
  // The sender lookup and the validation of SalvaEMail alone.
  bool ValidaEnvioEMail();
  // Reloads Anexo from the folder of stored message IdEMail (only when poAnexos has a line).
  void CarregaAnexosPath(const std::vector<std::string>& poAnexos);
  // Deletes the files of Anexo; psPastaAnexo gets the message's folder.
  bool ApagaAnexos(std::string& psPastaAnexo);
  // Symmetric scramble of a stored mail password under ChaveSenha (twelve upper-case
  // letters; std::invalid_argument otherwise).
  std::string DescodificaSenha(const std::string& psSenha) const;

  // The number of the message last stored (or of IdEMail after the attachment calls).
  const std::string& CodEMail() const { return FCodEMail; }
  // A Corpo-like list from a text: CR LF, LF or CR each end a line.
  static std::vector<std::string> Linhas(std::string_view texto);
  // Lines joined by CR, none at the end, characters outside Windows-1252 as "?".
  static std::string JuntaLinhas(const std::vector<std::string>& linhas);
  // The address check of one text (UTF-16 code units); the empty text passes.
  static bool EnderecoValido(std::string_view endereco);

 private:
  bool BuscaRemetente(std::string& erro);
  bool Valida(std::string& erro);
  bool ChecaLista(std::vector<std::string>& lista, std::string& falha);
  std::string NovoNumero();
  std::string PastaDoEMail(std::string& erro, bool cria);
  bool CopiaAnexos(std::string& erro);
  void Reporta(const std::string& erro);

  std::string FCodEMail;
};

// "YYMMDDHHMMSS" + the counter padded to four digits.
std::string NumeroEMail(const TDataHora& quando, int contador);
// A PostgreSQL, Firebird or Oracle unique-key violation, by the engine's message.
bool ChaveDuplicadaEMail(const std::string& mensagem);

}  // namespace orv
